// lodrepack: the repacking run behind a window with one button, for Linux desktops.
#include <QApplication>

#include "app/form1_qt.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  lodrepack::Form1 form1;
  form1.show();
  return application.exec();
}
