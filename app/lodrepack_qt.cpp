// lodrepack: the repacking run behind a window with one button, for Linux desktops.
//   lodrepack [ARCHIVE]            the window; given an archive, a run on it starts at once
//   lodrepack --help | --version   printed on stdout, with no window and no display needed
// A wrong command line says on stderr what is wrong, then the usage, as the console does, and
// exits 2, with no display needed either. Qt's own options (-style and the like) are Qt's: the
// command line is read without them, and Qt takes them. The window exits 1 when its last run
// ended with an error, 0 otherwise. With no display to show the window on, it says so on stderr
// and exits 1.
#include <QApplication>
#include <QLocale>

#include <algorithm>
#include <cstdlib>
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

// What the window says with no display to show itself on; the first line is `make run`'s.
constexpr const char* NoDisplay =
    "Окну нужен экран, а он не задан (нет ни DISPLAY, ни WAYLAND_DISPLAY).\n"
    "Без экрана архив пересоберёт консольная программа: lodrepack-cli АРХИВ";

// Whether Qt has a display to show the window on, or is told to show it on a platform that needs
// none (offscreen, in QT_QPA_PLATFORM or with -platform; a list "a;b" when one of them does):
// without either, Qt would end the program with an abort and a word on reinstalling it.
bool HasDisplay(int argc, char** argv) {
  const auto set = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
  std::string_view platforms = set("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "-platform" || std::string_view(argv[i]) == "--platform")
      platforms = argv[i + 1];
  while (!platforms.empty()) {
    const std::string_view platform = platforms.substr(0, platforms.find(';'));
    if (!platform.empty() && !platform.starts_with("xcb") && !platform.starts_with("wayland"))
      return true;
    platforms.remove_prefix(std::min(platforms.size(), platform.size() + 1));
  }
  return false;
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
  if (!HasDisplay(argc, argv)) {
    lodrepack::PrintLine(stderr, NoDisplay);
    return lodrepack::CheckedExit(1);
  }
  QApplication application(argc, argv);
  // Qt's words and figures (the dialog's sizes and dates) in Russian, as the window's own.
  const QLocale locale = lodrepack::WindowLocale(QLocale::system());
  QLocale::setDefault(locale);
  lodrepack::InstallQtTranslations(application, locale);
  lodrepack::MainWindow main_window;
  main_window.show();
  if (!command.archive.empty()) main_window.OpenArchive(command.archive);
  const int status = application.exec();
  return status != 0 ? status : lodrepack::WindowExitStatus(main_window.last_run_failed());
}
