// lodrepack: the repacking run behind a window with one button, for Linux desktops.
//   lodrepack [ARCHIVE]            the window; given an archive, a run on it starts at once
//   lodrepack --help | --version   printed on stdout, with no window and no display needed
// A wrong command line says on stderr what is wrong, then the usage, as the console does, and
// exits 2, with no display needed either. Qt's own options (-style and the like) are Qt's: the
// command line is read without them, and Qt takes them.
#include <QApplication>
#include <QLocale>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

#include "app/main_window_qt.h"
#include "app/window_start.h"
#include "base/text.h"

namespace {

using lodrepack::WindowCommandLine;

// The options Qt takes for itself (the application, its X11 platform, the widgets), each with one
// dash or two; those that take the next word as their value, and those that take none.
constexpr std::string_view QtOptionsWithValue[] = {"-platform",
                                                   "-platformpluginpath",
                                                   "-platformtheme",
                                                   "-plugin",
                                                   "-qwindowgeometry",
                                                   "-geometry",
                                                   "-qwindowtitle",
                                                   "-title",
                                                   "-qwindowicon",
                                                   "-icon",
                                                   "-session",
                                                   "-style",
                                                   "-stylesheet",
                                                   "-display",
                                                   "-name",
                                                   "-visual"};
constexpr std::string_view QtOptionsAlone[] = {"-reverse", "-nograb", "-dograb", "-widgetcount"};
constexpr std::string_view QtOptionsJoined[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};

// The words after the program's name but Qt's options and their values.
std::vector<std::filesystem::path> WordsWithoutQtOptions(int argc, char** argv) {
  std::vector<std::filesystem::path> words;
  for (int i = 1; i < argc; ++i) {
    std::string_view option = argv[i];
    if (option.starts_with("--") && option.size() > 2) option.remove_prefix(1);
    const auto is = [option](std::string_view qt) { return option == qt; };
    const auto starts = [option](std::string_view qt) { return option.starts_with(qt); };
    if (std::ranges::any_of(QtOptionsWithValue, is)) {
      ++i;  // and its value
    } else if (!std::ranges::any_of(QtOptionsAlone, is) &&
               !std::ranges::any_of(QtOptionsJoined, starts)) {
      words.emplace_back(argv[i]);
    }
  }
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  lodrepack::UseUserLanguage();
  lodrepack::TakeBrokenPipesAsErrors();
  // Before Qt, which would need a display: help, the version and a wrong command line need none.
  const WindowCommandLine command =
      lodrepack::ParseWindowCommandLine(WordsWithoutQtOptions(argc, argv));
  switch (command.action) {
    case WindowCommandLine::Action::ShowHelp:
      lodrepack::PrintLine(stdout, lodrepack::WindowHelp);
      return lodrepack::CheckedExit(0);
    case WindowCommandLine::Action::ShowVersion:
      lodrepack::PrintLine(stdout, lodrepack::WindowVersion());
      return lodrepack::CheckedExit(0);
    case WindowCommandLine::Action::Wrong:
      lodrepack::PrintLine(stderr, lodrepack::WindowWrongCommandLine(command));
      return lodrepack::CheckedExit(2);
    case WindowCommandLine::Action::ShowWindow:
      break;
  }
  QApplication application(argc, argv);
  lodrepack::InstallQtTranslations(application, QLocale::system());
  lodrepack::MainWindow main_window;
  main_window.show();
  if (!command.archive.empty()) main_window.OpenArchive(command.archive);
  return application.exec();
}
