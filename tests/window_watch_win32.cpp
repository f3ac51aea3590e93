// window_watch: watches lodrepack.exe's main window from outside, for the wine test of the
// window. Once the window has shown and taken its first message, it tells the window that its
// taskbar button exists, and then every 100 ms it sends the window WM_NULL and asks for the
// start button's caption and the window's title, each with SendMessageTimeoutW and a limit of
// 2 s, far above what a window that answers at once needs even on a loaded machine, and far
// below how long a window held by its run would take. It prints a line whenever what it sees
// changes, one for each message that got no answer in time, and a last one once the window is
// gone:
//
//   MS<tab>CAPTION<tab>TITLE     what shows, MS milliseconds after the watch began
//   MS<tab>unanswered<tab>WHAT   no answer within the limit
//   MS<tab>sent<tab>WM_CLOSE     closed, as asked below
//   MS<tab>answered<tab>Yes      the question whether to stop answered (--answer-yes)
//   MS<tab>asked<tab>again       a question shown after the last WM_CLOSE (--answer-yes)
//   calls N, unanswered K, slowest M ms at MS
//
//   window_watch [--close-when-title PREFIX [--answer-yes]]
//
// With --close-when-title it posts WM_CLOSE to the window twice in a row, as an impatient user
// clicks the close button, the first time the title begins with PREFIX while the window takes
// input (no box of its own is up). With --answer-yes it
// then waits for the question the window asks, answers it Yes and posts WM_CLOSE once more right
// behind the answer, so that the close reaches the window after Yes and before it can go; a
// question shown after that is an error. Exit status: 0 once the window has gone as asked, 1
// when it never showed, stayed past the time limit, asked again, or went before the last close
// reached it, 2 a wrong command line.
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
constexpr UINT AnswerLimitMs = 2000;
constexpr auto FindLimit = std::chrono::seconds(60);
constexpr auto WatchLimit = std::chrono::seconds(180);

std::string Utf8(const std::wstring& text) {
  return lodrepack::PathToUtf8(std::filesystem::path(text));
}

long long Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

void Print(Clock::time_point start, const std::string& what) {
  lodrepack::PrintLine(stdout, std::to_string(Since(start)) + "\t" + what);
}

// False when the window has gone.
bool PostClose(HWND window, Clock::time_point start) {
  if (!PostMessageW(window, WM_CLOSE, 0, 0)) return false;
  Print(start, "sent\tWM_CLOSE");
  return true;
}

// The question box the window shows, or null: a dialog of the window's own.
HWND QuestionOf(HWND window) {
  struct Search {
    HWND owner, found;
  } search{window, nullptr};
  DWORD thread = GetWindowThreadProcessId(window, nullptr);
  EnumThreadWindows(
      thread,
      [](HWND candidate, LPARAM found) -> BOOL {
        auto* asked = reinterpret_cast<Search*>(found);
        wchar_t class_name[16] = {};
        GetClassNameW(candidate, class_name, _countof(class_name));
        if (std::wstring_view(class_name) != L"#32770" || !IsWindowVisible(candidate) ||
            GetWindow(candidate, GW_OWNER) != asked->owner)
          return TRUE;
        asked->found = candidate;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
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
  bool answer_yes = false;
  if (argc >= 3 && std::wstring_view(argv[1]) == L"--close-when-title") {
    close_prefix = argv[2];
    answer_yes = argc == 4 && std::wstring_view(argv[3]) == L"--answer-yes";
    if (argc > 3 && !answer_yes) return 2;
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
  enum { Watching, Closed, ClosedAgain } closing = Watching;
  while (Clock::now() - start < WatchLimit) {
    const Clock::time_point next = Clock::now() + Interval;
    const bool seen = watch.Look(caption, title);
    if (!IsWindow(window)) {
      watch.PrintSummary();
      if (closing != Closed || !answer_yes) return 0;
      Print(start, "gone before the last close");
      return 1;
    }
    if (seen && (!shown || caption != shown_caption || title != shown_title)) {
      shown = true;
      shown_caption = caption;
      shown_title = title;
      Print(start, Utf8(caption) + "\t" + Utf8(title));
    }
    // Closed as a user can: while no box of the window's is up.
    if (closing == Watching && seen && !close_prefix.empty() && title.starts_with(close_prefix) &&
        IsWindowEnabled(window)) {
      closing = Closed;
      if (!PostClose(window, start) || !PostClose(window, start)) {
        Print(start, "gone before it was closed");
        return 1;
      }
    }
    if (closing == Closed && answer_yes) {
      // The question stays until it is answered: it is looked for until it shows.
      if (HWND question = QuestionOf(window)) {
        PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(question, IDYES)));
        Print(start, "answered\tYes");
        if (!PostClose(window, start)) {
          Print(start, "gone before the last close");
          return 1;
        }
        closing = ClosedAgain;
      }
    } else if (closing == ClosedAgain && QuestionOf(window) != nullptr) {
      // A question after Yes waits for an answer that never comes: the run would never end.
      Print(start, "asked\tagain");
      watch.PrintSummary();
      return 1;
    }
    // Till the next look; while the question is awaited, it is answered as soon as it shows.
    while (Clock::now() < next && !(closing == Closed && answer_yes && QuestionOf(window)))
      std::this_thread::sleep_for(milliseconds(10));
  }
  lodrepack::PrintLine(stdout, "the window stays");
  watch.PrintSummary();
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) { return Main(argc, argv); }
