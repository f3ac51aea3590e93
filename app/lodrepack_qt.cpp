// lodrepack: the repacking run behind a window with one button, for Linux desktops.
//   lodrepack [ARCHIVE]            the window; given an archive, a run on it starts at once
//   lodrepack --help | --version   printed on stdout, with no window and no display needed
// A wrong command line prints the usage on stderr and exits 2. Qt takes its own options (-style
// and the like) before the rest is read.
#include <QApplication>
#include <QLocale>

#include <filesystem>
#include <vector>

#include "app/main_window_qt.h"
#include "app/window_start.h"
#include "base/text.h"

namespace {

using lodrepack::WindowCommandLine;

WindowCommandLine Parse(int argc, char** argv) {
  return lodrepack::ParseWindowCommandLine(
      std::vector<std::filesystem::path>(argv + 1, argv + argc));
}

// Prints the help or the version when the command line asks for it; whether it did.
bool Printed(const WindowCommandLine& command) {
  if (command.action == WindowCommandLine::Action::ShowHelp)
    lodrepack::PrintLine(stdout, lodrepack::WindowHelp);
  else if (command.action == WindowCommandLine::Action::ShowVersion)
    lodrepack::PrintLine(stdout, lodrepack::WindowVersion());
  else
    return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  lodrepack::UseUserLanguage();
  lodrepack::TakeBrokenPipesAsErrors();
  // Before Qt, which would need a display.
  if (Printed(Parse(argc, argv))) return lodrepack::CheckedExit(0);
  QApplication application(argc, argv);
  const WindowCommandLine command = Parse(argc, argv);  // what Qt has left of it
  if (Printed(command)) return lodrepack::CheckedExit(0);
  if (command.action == WindowCommandLine::Action::Wrong) {
    lodrepack::PrintLine(stderr, lodrepack::WindowUsage);
    return 2;
  }
  lodrepack::InstallQtTranslations(application, QLocale::system());
  lodrepack::MainWindow main_window;
  main_window.show();
  if (!command.archive.empty()) main_window.OpenArchive(command.archive);
  return application.exec();
}
