// lodrepack: the repacking run behind a window with one button, for Linux desktops.
// `lodrepack --version` prints "lodrepack VERSION" on stdout and ends, with no window and no
// display needed.
#include <QApplication>
#include <cstring>
#include <string>

#include "app/main_window_qt.h"
#include "base/text.h"
#include "base/version.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    lodrepack::TakeBrokenPipesAsErrors();
    lodrepack::PrintLine(stdout, std::string("lodrepack ") + lodrepack::Version);
    return lodrepack::CheckedExit(0);
  }
  QApplication application(argc, argv);
  lodrepack::MainWindow main_window;
  main_window.show();
  return application.exec();
}
