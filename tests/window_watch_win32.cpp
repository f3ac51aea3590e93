// window_watch: watches lodrepack.exe's main window from outside, for the wine test of the
// window. Once the window has shown and taken its first message, it tells the window that its
// taskbar button exists, and then every 100 ms it sends the window WM_NULL and asks for the
// start button's caption and the window's title, each with SendMessageTimeoutW and a limit of
// 250 ms, as the system does to tell a window that hangs. It prints a line whenever what it
// sees changes, one for each message that got no answer in time, and a last one once the window
// is gone:
//
//   MS<tab>CAPTION<tab>TITLE     what shows, MS milliseconds after the watch began
//   MS<tab>unanswered<tab>WHAT   no answer within the limit
//   MS<tab>sent<tab>WM_CLOSE     closed, as asked below
//   MS<tab>disabled<tab>again    the window took no input after the last WM_CLOSE (--again)
//   calls N, unanswered K, slowest M ms at MS
//
//   window_watch [--close-when-title PREFIX [--again]]
//
// With --close-when-title it posts WM_CLOSE to the window twice in a row, as an impatient user
// clicks the close button, the first time the title begins with PREFIX; with --again once more
// when the window takes input again (the question it asked has been answered), and says so if
// the window then stops taking input, as under a box of its own, again. Exit status: 0
// once the window has gone, 1 when it never showed or stayed past the time limit, 2 a wrong
// command line.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "base/text.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds Interval{100};
constexpr UINT AnswerLimitMs = 250;
constexpr auto FindLimit = std::chrono::seconds(60);
constexpr auto WatchLimit = std::chrono::seconds(180);

std::string Utf8(const std::wstring& text) {
  return lodrepack::PathToUtf8(std::filesystem::path(text));
}

long long Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

void PostClose(HWND window, Clock::time_point start) {
  PostMessageW(window, WM_CLOSE, 0, 0);
  lodrepack::PrintLine(stdout, std::to_string(Since(start)) + "\tsent\tWM_CLOSE");
}

class Watch {
 public:
  Watch(HWND window, Clock::time_point start) : window_(window), start_(start) {}

  // WM_NULL, then the caption and the title; false when one got no answer or the window has
  // gone meanwhile. The window may change both between two questions, so the title is asked
  // before and after the caption until it stays the same.
  bool Look(std::wstring& caption, std::wstring& title) {
    DWORD_PTR ignored = 0;
    if (!Send(window_, WM_NULL, 0, nullptr, ignored, "WM_NULL")) return false;
    HWND button = FindWindowExW(window_, nullptr, L"Button", nullptr);
    std::wstring title_after;
    if (!Text(window_, title_after, "the title")) return false;
    do {
      title = title_after;
      if (!Text(button, caption, "the caption") || !Text(window_, title_after, "the title"))
        return false;
    } while (title_after != title);
    return true;
  }

  void PrintSummary() const {
    lodrepack::PrintLine(stdout, "calls " + std::to_string(calls_) + ", unanswered " +
                                     std::to_string(unanswered_) + ", slowest " +
                                     std::to_string(slowest_ms_) + " ms at " +
                                     std::to_string(slowest_at_));
  }

 private:
  // WM_GETTEXT, within the limit.
  bool Text(HWND window, std::wstring& text, const char* what) {
    wchar_t buffer[256] = {};
    DWORD_PTR length = 0;
    if (window == nullptr || !Send(window, WM_GETTEXT, _countof(buffer), buffer, length, what))
      return false;
    text.assign(buffer, length < _countof(buffer) ? length : 0);
    return true;
  }

  bool Send(HWND window, UINT message, WPARAM wparam, void* lparam, DWORD_PTR& result,
            const char* what) {
    ++calls_;
    const Clock::time_point sent = Clock::now();
    const LRESULT answered =
        SendMessageTimeoutW(window, message, wparam, reinterpret_cast<LPARAM>(lparam),
                            SMTO_ABORTIFHUNG, AnswerLimitMs, &result);
    const long long took = Since(sent);
    if (took > slowest_ms_) {
      slowest_ms_ = took;
      slowest_at_ = Since(start_);
    }
    if (answered != 0) return true;
    if (!IsWindow(window)) return false;  // gone meanwhile: nothing to answer
    ++unanswered_;
    lodrepack::PrintLine(stdout, std::to_string(Since(start_)) + "\tunanswered\t" + what);
    return false;
  }

  HWND window_;
  Clock::time_point start_;
  long long calls_ = 0, unanswered_ = 0, slowest_ms_ = 0, slowest_at_ = 0;
};

int Main(int argc, wchar_t** argv) {
  std::wstring close_prefix;
  bool close_again = false;
  if (argc >= 3 && std::wstring_view(argv[1]) == L"--close-when-title") {
    close_prefix = argv[2];
    close_again = argc == 4 && std::wstring_view(argv[3]) == L"--again";
    if (argc > 3 && !close_again) return 2;
  } else if (argc != 1) {
    return 2;
  }

  const Clock::time_point asked = Clock::now();
  HWND window = nullptr;
  while ((window = FindWindowW(L"lodrepackMainWindow", nullptr)) == nullptr) {
    if (Clock::now() - asked > FindLimit) {
      lodrepack::PrintLine(stdout, "no window");
      return 1;
    }
    std::this_thread::sleep_for(Interval);
  }

  // The watch begins once the window has shown and taken its first message, when the program
  // has started.
  DWORD_PTR ignored = 0;
  while (!IsWindowVisible(window) ||
         SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &ignored) == 0) {
    if (!IsWindow(window) || Clock::now() - asked > FindLimit) {
      lodrepack::PrintLine(stdout, "no window");
      return 1;
    }
    std::this_thread::sleep_for(Interval);
  }

  // What the shell does once it has made the window's taskbar button, which wine's never does:
  // so that the window's taskbar progress runs under wine too, on what wine has of it.
  PostMessageW(window, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);

  const Clock::time_point start = Clock::now();
  Watch watch(window, start);
  std::wstring caption, title, shown_caption, shown_title;
  bool shown = false;
  enum { Watching, Closed, Asked, ClosedAgain, DisabledAgain } closing = Watching;
  while (Clock::now() - start < WatchLimit) {
    const Clock::time_point next = Clock::now() + Interval;
    const bool seen = watch.Look(caption, title);
    if (!IsWindow(window)) {
      watch.PrintSummary();
      return 0;
    }
    if (seen && (!shown || caption != shown_caption || title != shown_title)) {
      shown = true;
      shown_caption = caption;
      shown_title = title;
      lodrepack::PrintLine(
          stdout, std::to_string(Since(start)) + "\t" + Utf8(caption) + "\t" + Utf8(title));
    }
    if (closing == Watching && seen && !close_prefix.empty() && title.starts_with(close_prefix)) {
      closing = Closed;
      PostClose(window, start);
      PostClose(window, start);
    } else if (closing == Closed && close_again && !IsWindowEnabled(window)) {
      closing = Asked;
    } else if (closing == Asked && IsWindowEnabled(window)) {
      closing = ClosedAgain;
      PostClose(window, start);
    }
    // Till the next look; after the last WM_CLOSE, watching closely for a box the window shows.
    do {
      if (closing == ClosedAgain && IsWindow(window) && !IsWindowEnabled(window)) {
        closing = DisabledAgain;
        lodrepack::PrintLine(stdout, std::to_string(Since(start)) + "\tdisabled\tagain");
      }
      std::this_thread::sleep_for(milliseconds(10));
    } while (Clock::now() < next);
  }
  lodrepack::PrintLine(stdout, "the window stays");
  watch.PrintSummary();
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) { return Main(argc, argv); }
