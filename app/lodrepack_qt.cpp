// lodrepack: the repacking run behind a window with one button, for Linux desktops.
#include <QApplication>

#include "app/main_window_qt.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  lodrepack::MainWindow main_window;
  main_window.show();
  return application.exec();
}
