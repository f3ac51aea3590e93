// window_watch: watches lodrepack.exe's main window from outside, for the wine test of the
// window. Once the window has shown and taken its first message, it tells the window that its
// taskbar button exists, and then every 100 ms it sends the window WM_NULL and asks for the
// start button's caption and the window's title, each with SendMessageTimeoutW. It waits for
// each answer as long as it takes: what the test asks is that the window answers while its run
// works, and shows the run's progress as it goes, not how fast (a machine under load answers
// late). Only a window that has not answered for a minute is taken as one that hangs, so that
// the watch ends rather than waiting forever. It prints a line whenever what it sees changes,
// one for each message that got no answer, and a last one once the window is gone:
//
//   MS<tab>CAPTION<tab>TITLE     what shows, MS milliseconds after the watch began
//   MS<tab>unanswered<tab>WHAT   no answer: the window hangs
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
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/text.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Every limit only ends a watch that would otherwise wait forever: none is a claim of speed.
constexpr milliseconds Interval{100};
constexpr UINT HangLimitMs = 60000;
constexpr auto FindLimit = std::chrono::seconds(60);
constexpr auto WatchLimit = std::chrono::seconds(240);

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
        SendMessageTimeoutW(window, message, wparam, reinterpret_cast<LPARAM>(lparam), SMTO_NORMAL,
                            HangLimitMs, &result);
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

// What the watch is asked to do.
struct Orders {
  std::wstring close_prefix;  // close the window once its title starts so; empty: never
  bool answer_yes = false;    // and answer Yes to the question its closing asks
};

// Reads the command line; nothing when it is not understood.
std::optional<Orders> ReadOrders(int argc, wchar_t** argv) {
  Orders orders;
  if (argc >= 3 && std::wstring_view(argv[1]) == L"--close-when-title") {
    orders.close_prefix = argv[2];
    orders.answer_yes = argc == 4 && std::wstring_view(argv[3]) == L"--answer-yes";
    if (argc > 3 && !orders.answer_yes) return std::nullopt;
  } else if (argc != 1) {
    return std::nullopt;
  }
  return orders;
}

// The program's window once it has shown and taken its first message, when the program has
// started; nothing if that does not come in time.
HWND StartedWindow() {
  const Clock::time_point asked = Clock::now();
  HWND window = nullptr;
  while ((window = FindWindowW(L"lodrepackMainWindow", nullptr)) == nullptr) {
    if (Clock::now() - asked > FindLimit) return nullptr;
    std::this_thread::sleep_for(Interval);
  }
  DWORD_PTR ignored = 0;
  while (!IsWindowVisible(window) ||
         SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &ignored) == 0) {
    if (!IsWindow(window) || Clock::now() - asked > FindLimit) return nullptr;
    std::this_thread::sleep_for(Interval);
  }
  return window;
}

// Watches the window, printing what it shows as it changes, closing it as ordered, until it is
// gone (0) or something is wrong (1).
class WindowWatch {
 public:
  WindowWatch(HWND window, const Orders& orders)
      : window_(window), orders_(orders), start_(Clock::now()), watch_(window, start_) {}

  int Run() {
    while (Clock::now() - start_ < WatchLimit) {
      const Clock::time_point next = Clock::now() + Interval;
      const bool seen = watch_.Look(caption_, title_);
      if (!IsWindow(window_)) {
        watch_.PrintSummary();
        if (closing_ != Closed || !orders_.answer_yes) return 0;
        Print(start_, "gone before the last close");
        return 1;
      }
      if (seen) ShowChange();
      if (const std::optional<int> end = Close(seen)) return *end;
      // Till the next look; while the question is awaited, it is answered as soon as it shows.
      while (Clock::now() < next && !(AwaitingQuestion() && QuestionOf(window_)))
        std::this_thread::sleep_for(milliseconds(10));
    }
    lodrepack::PrintLine(stdout, "the window stays");
    watch_.PrintSummary();
    return 1;
  }

 private:
  enum Closing { Watching, Closed, ClosedAgain };

  bool AwaitingQuestion() const { return closing_ == Closed && orders_.answer_yes; }

  void ShowChange() {
    if (shown_ && caption_ == shown_caption_ && title_ == shown_title_) return;
    shown_ = true;
    shown_caption_ = caption_;
    shown_title_ = title_;
    Print(start_, Utf8(caption_) + "\t" + Utf8(title_));
  }

  // Closes the window as a user can, while no box of its is up, and answers its question as
  // ordered; the watch's end when that goes wrong.
  std::optional<int> Close(bool seen) {
    if (closing_ == Watching && seen && !orders_.close_prefix.empty() &&
        title_.starts_with(orders_.close_prefix) && IsWindowEnabled(window_)) {
      closing_ = Closed;
      if (!PostClose(window_, start_) || !PostClose(window_, start_)) {
        Print(start_, "gone before it was closed");
        return 1;
      }
    }
    if (AwaitingQuestion()) {
      // The question stays until it is answered: it is looked for until it shows.
      if (HWND question = QuestionOf(window_)) {
        PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(question, IDYES)));
        answered_ = question;
        Print(start_, "answered\tYes");
        if (!PostClose(window_, start_)) {
          Print(start_, "gone before the last close");
          return 1;
        }
        closing_ = ClosedAgain;
      }
    } else if (HWND asked = closing_ == ClosedAgain ? QuestionOf(window_) : nullptr;
               asked != nullptr && asked != answered_) {
      // A question after Yes waits for an answer that never comes: the run would never end. The
      // box answered may still show for a moment, until it has taken its answer: it is no new
      // question.
      Print(start_, "asked\tagain");
      watch_.PrintSummary();
      return 1;
    }
    return std::nullopt;
  }

  HWND window_;
  Orders orders_;
  Clock::time_point start_;
  Watch watch_;
  std::wstring caption_, title_, shown_caption_, shown_title_;
  bool shown_ = false;
  Closing closing_ = Watching;
  HWND answered_ = nullptr;  // the question answered Yes
};

int Main(int argc, wchar_t** argv) {
  const std::optional<Orders> orders = ReadOrders(argc, argv);
  if (!orders) return 2;
  HWND window = StartedWindow();
  if (window == nullptr) {
    lodrepack::PrintLine(stdout, "no window");
    return 1;
  }
  // What the shell does once it has made the window's taskbar button, which wine's never does:
  // so that the window's taskbar progress runs under wine too, on what wine has of it.
  PostMessageW(window, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
  return WindowWatch(window, *orders).Run();
}

}  // namespace

int wmain(int argc, wchar_t** argv) { return Main(argc, argv); }
