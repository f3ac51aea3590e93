// lodrepack.exe: the repacking run behind a window with one button, for Windows. Plain Win32:
// the main window holds the start button; the run's boxes and the open-archive dialog are modal
// over it. A click starts the run on a thread of its own, so that the window keeps answering its
// messages; the run's thread has every box shown on the window's thread and waits for it. While
// a step of the run works, the button, the title and the taskbar button show how far it has come.
// As it starts, the window settles what a killed run left in its folder (start_recovery.h) on a
// thread of its own too; no run starts until that has ended.
//   lodrepack.exe [ARCHIVE]         given an archive (a file dropped on the program's icon, or
//                                   "Open with"), a run on it starts as soon as the window shows;
//                                   a .lod file dropped on the window starts one too
//   lodrepack.exe --help | --version   a box with the help or the version, and no window
// A wrong command line says in a box what is wrong, with the usage, as the console says it, and
// exits 2. The window exits 1 when its last run ended with an error, 0 otherwise. The help's box
// keeps the help's lines as they are (text_box_win32.h).
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/close_policy.h"
#include "app/dpi_win32.h"
#include "app/message_boxes_win32.h"
#include "app/run_thread_dialogue.h"
#include "app/start_recovery.h"
#include "app/taskbar_button_win32.h"
#include "app/text_box_win32.h"
#include "app/window_progress.h"
#include "app/window_start.h"
#include "base/text.h"
#include "run/dialogue.h"

namespace lodrepack {
namespace {

// Sizes in pixels at 96 DPI, scaled for the monitor the window is on.
constexpr int ClientWidth = 67, ClientHeight = 52;
constexpr int ButtonWidth = 65, ButtonHeight = 49;
constexpr int ButtonFontPoints = 9;
constexpr DWORD MainWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr int StartButtonId = 1;
constexpr int IconId = 1;  // in lodrepack.rc

// Messages from the run's thread: show something on the window's thread (lparam points to what
// to do), the run has ended (wparam true when with an error), and the run has come further (wparam
// the RunStep, lparam the whole percent done, or -1 when it cannot be told); from the recovery's:
// it has ended.
constexpr UINT ShowMessage = WM_APP + 1;
constexpr UINT RunEndedMessage = WM_APP + 2;
constexpr UINT ProgressMessage = WM_APP + 3;
constexpr UINT RecoveryEndedMessage = WM_APP + 4;

struct MainWindow {
  HWND window = nullptr;
  HWND start_button = nullptr;
  SIZE size{};  // of the whole window, frame included
  HFONT font = nullptr;
  Win32Dialogue dialogue;
  TaskbarButton taskbar;
  ClosePolicy close_policy;
  // Each box is sent to the window's thread, which shows it while the run's thread waits;
  // progress is posted. Only a run that fails warns: the taskbar button turns red under its box.
  RunThreadDialogue run_dialogue{
      dialogue,
      close_policy,
      {.run_and_wait =
           [this](const std::function<void()>& show) {
             SendMessageW(window, ShowMessage, 0, reinterpret_cast<LPARAM>(&show));
           },
       .post_progress =
           [this](const WindowProgress& progress) {
             PostMessageW(window, ProgressMessage, static_cast<WPARAM>(progress.step),
                          progress.percent);
           },
       .before_warning = [this] { taskbar.Show(window, TBPF_ERROR); }}};
  // The recovery's boxes are shown the same way; it tells no progress, and its warnings are no
  // failed run's.
  RunThreadDialogue recovery_dialogue{dialogue,
                                      close_policy,
                                      {.run_and_wait =
                                           [this](const std::function<void()>& show) {
                                             SendMessageW(window, ShowMessage, 0,
                                                          reinterpret_cast<LPARAM>(&show));
                                           },
                                       .post_progress = [](const WindowProgress&) {}}};
  std::thread run;               // joinable while a run or the recovery works
  HWND stop_question = nullptr;  // the box that asks whether to stop the run, while it shows
  bool recovering = false;
  bool last_run_failed = false;           // the exit status says so
  std::filesystem::path waiting_archive;  // given while recovering: its run starts after
} main_window;

// Sizes the window and its button for `dpi` and gives the button the message font.
void FitToDpi(HWND window, UINT dpi, const RECT* suggested) {
  static const auto adjust_for_dpi =
      User32<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  RECT frame{0, 0, Scale(ClientWidth, dpi), Scale(ClientHeight, dpi)};
  if (adjust_for_dpi != nullptr)
    adjust_for_dpi(&frame, MainWindowStyle, FALSE, 0, dpi);
  else
    AdjustWindowRectEx(&frame, MainWindowStyle, FALSE, 0);
  main_window.size = {frame.right - frame.left, frame.bottom - frame.top};
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (suggested ? 0 : SWP_NOMOVE);
  SetWindowPos(window, nullptr, suggested ? suggested->left : 0, suggested ? suggested->top : 0,
               main_window.size.cx, main_window.size.cy, flags);
  MoveWindow(main_window.start_button, 0, 0, Scale(ButtonWidth, dpi), Scale(ButtonHeight, dpi),
             TRUE);

  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0);
  metrics.lfMessageFont.lfHeight = -MulDiv(ButtonFontPoints, static_cast<int>(dpi), 72);
  HFONT old_font = main_window.font;
  main_window.font = CreateFontIndirectW(&metrics.lfMessageFont);
  SendMessageW(main_window.start_button, WM_SETFONT, reinterpret_cast<WPARAM>(main_window.font),
               TRUE);
  if (old_font != nullptr) DeleteObject(old_font);
}

// Windows gives a window created at CW_USEDEFAULT the place it gives new windows; wine puts each
// such window in the work area's top-left corner. There, and only there, the main window goes to
// the middle of the work area instead. A position the program was started with
// (STARTF_USEPOSITION) is kept wherever it is.
void PlaceOutOfTheCorner(HWND window) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  if (startup.dwFlags & STARTF_USEPOSITION) return;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT frame{};
  if (!GetWindowRect(window, &frame) ||
      !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
    return;
  const RECT& work = monitor.rcWork;
  if (frame.left != work.left || frame.top != work.top) return;
  const int left = work.left + (work.right - work.left - (frame.right - frame.left)) / 2;
  const int top = work.top + (work.bottom - work.top - (frame.bottom - frame.top)) / 2;
  SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
}

// The button and the title as they are between runs, or as they show a run's progress. The
// button is drawn at once, as the title is: left to wait for the message queue to empty, it can
// lag behind the title by a whole step while the run's progress keeps coming.
void ShowTexts(HWND window, const ProgressTexts& texts) {
  SetWindowTextW(main_window.start_button, Wide(texts.button).c_str());
  UpdateWindow(main_window.start_button);
  SetWindowTextW(window, Wide(texts.title).c_str());
}

void ShowRunProgress(HWND window, const WindowProgress& progress) {
  ShowTexts(window, progress.Texts());
  if (progress.percent < 0)
    main_window.taskbar.Show(window, TBPF_INDETERMINATE);
  else
    main_window.taskbar.Show(window, TBPF_NORMAL, progress.percent);
}

// Starts a run unless one works; with an archive given, the run takes it instead of asking.
void StartRun(HWND window, const std::filesystem::path& archive = {}) {
  // One run at a time, none while asking, none while recovering.
  if (!main_window.close_policy.CanStartRun()) return;
  main_window.close_policy.RunStarted();
  main_window.run_dialogue.Begin();
  // An archive given is looked at first: one that is none is refused before the notice.
  main_window.run = std::thread([window, archive] {
    const bool failed = RunFailed(main_window.run_dialogue, archive);
    PostMessageW(window, RunEndedMessage, failed, 0);
  });
}

// A run on an archive given on the command line or dropped on the window: now, or once the
// recovery has ended if it works (the first archive given meanwhile).
void OpenArchive(HWND window, const std::filesystem::path& archive) {
  if (!main_window.recovering)
    StartRun(window, archive);
  else if (main_window.waiting_archive.empty())
    main_window.waiting_archive = archive;
}

// What a killed run left is settled before any run starts, on a thread of its own: it may read a
// whole archive, and a window that does not answer meanwhile invites the very kill it recovers
// from. Its boxes show once the message loop runs.
void StartRecovery(HWND window) {
  main_window.close_policy.RecoveryStarted();
  main_window.recovering = true;
  EnableWindow(main_window.start_button, FALSE);
  ShowTexts(window, {RecoveryButtonText, RecoveryTitle});
  main_window.recovery_dialogue.Begin();
  main_window.run = std::thread([window] {
    // What it could not settle, it has said in its box; the window goes on either way.
    static_cast<void>(RecoverAtStart(main_window.recovery_dialogue));
    PostMessageW(window, RecoveryEndedMessage, 0, 0);
  });
}

// The button and the title between runs; the button takes clicks before the title says so, so
// that whoever waits for the title may click.
void ShowIdle(HWND window) {
  if (!IsWindowEnabled(main_window.start_button)) {
    EnableWindow(main_window.start_button, TRUE);
    if (GetActiveWindow() == window) SetFocus(main_window.start_button);
  }
  ShowTexts(window, {StartButtonText, WindowTitle});
}

// The archive dropped on the window: one file whose name ends with .lod; empty otherwise.
std::filesystem::path DroppedArchive(HDROP drop) {
  if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) != 1) return {};
  const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  std::wstring name(length + 1, L'\0');
  if (DragQueryFileW(drop, 0, name.data(), length + 1) != length) return {};
  name.resize(length);
  const std::filesystem::path file(name);
  return IsArchiveName(file) ? file : std::filesystem::path();
}

// Does what the close policy answers.
void Act(HWND window, ClosePolicy::Action action);

// Notes the box that asks whether to stop the run, so that it can be taken away should the run
// end meanwhile.
LRESULT CALLBACK NoteStopQuestion(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE && main_window.stop_question == nullptr &&
      GetWindow(reinterpret_cast<HWND>(wparam), GW_OWNER) == main_window.window)
    main_window.stop_question = reinterpret_cast<HWND>(wparam);
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Asks whether to stop the run; the start button takes no click meanwhile.
void AskToStopRun(HWND window) {
  EnableWindow(main_window.start_button, FALSE);
  HHOOK hook = SetWindowsHookExW(WH_CBT, NoteStopQuestion, nullptr, GetCurrentThreadId());
  const Answer answer = main_window.dialogue.AskYesNo(StopQuestion, StopQuestionTitle);
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  main_window.stop_question = nullptr;
  EnableWindow(main_window.start_button, TRUE);
  Act(window, main_window.close_policy.Answered(answer));
}

void Act(HWND window, ClosePolicy::Action action) {
  switch (action) {
    case ClosePolicy::Action::None:
      return;
    case ClosePolicy::Action::CloseWindow:
      DestroyWindow(window);
      return;
    case ClosePolicy::Action::AskToStop:
      AskToStopRun(window);
      return;
    case ClosePolicy::Action::TakeQuestionAway:
      if (main_window.stop_question != nullptr) EndDialog(main_window.stop_question, IDNO);
      return;
  }
}

// A file dropped on the window: a run on it, when it is an archive.
void TakeDroppedFiles(HWND window, HDROP drop) {
  const std::filesystem::path archive = DroppedArchive(drop);
  DragFinish(drop);
  if (!archive.empty()) OpenArchive(window, archive);
}

// The run's thread has ended: the window is idle again, and a close asked for meanwhile is done.
void EndRun(HWND window, bool failed) {
  main_window.run.join();
  main_window.last_run_failed = failed;
  ShowIdle(window);
  main_window.taskbar.Show(window, TBPF_NOPROGRESS);
  Act(window, main_window.close_policy.RunEnded());
}

// The recovery's thread has ended: a close asked for meanwhile is done, or else the run on an
// archive given meanwhile starts.
void EndRecovery(HWND window) {
  main_window.run.join();
  main_window.recovering = false;
  ShowIdle(window);
  const ClosePolicy::Action action = main_window.close_policy.RecoveryEnded();
  if (action != ClosePolicy::Action::None) {
    Act(window, action);  // a close came meanwhile: no run starts
    return;
  }
  if (!main_window.waiting_archive.empty())
    StartRun(window, std::exchange(main_window.waiting_archive, {}));
}

// Windows keeps a captioned window wider than the main window is unless told otherwise.
void KeepSize(MINMAXINFO* limits) {
  if (main_window.size.cx <= 0) return;
  limits->ptMinTrackSize = limits->ptMaxTrackSize = {main_window.size.cx, main_window.size.cy};
}

LRESULT CALLBACK MainWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == main_window.taskbar.created_message && message != 0) {
    main_window.taskbar.Connect();
    return 0;
  }
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == StartButtonId && HIWORD(wparam) == BN_CLICKED) StartRun(window);
      return 0;
    case WM_DROPFILES:
      TakeDroppedFiles(window, reinterpret_cast<HDROP>(wparam));
      return 0;
    case ShowMessage:
      (*reinterpret_cast<const std::function<void()>*>(lparam))();
      return 0;
    case ProgressMessage:
      // Posted by the run before it posts its end, so never seen after RunEndedMessage.
      ShowRunProgress(window, {static_cast<RunStep>(wparam), static_cast<int>(lparam)});
      return 0;
    case RunEndedMessage:
      EndRun(window, wparam != 0);
      return 0;
    case RecoveryEndedMessage:
      EndRecovery(window);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) SetFocus(main_window.start_button);
      return 0;
    case WM_GETMINMAXINFO:
      KeepSize(reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    case WM_DPICHANGED:
      FitToDpi(window, HIWORD(wparam), reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_CLOSE:
      Act(window, main_window.close_policy.CloseAsked());
      return 0;
    case WM_DESTROY:
      PostQuitMessage(WindowExitStatus(main_window.last_run_failed));
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The words after the program's name.
std::vector<std::filesystem::path> CommandLineWords() {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return {};
  std::vector<std::filesystem::path> after_name(words + (count > 0 ? 1 : 0), words + count);
  LocalFree(words);
  return after_name;
}

// What the version's box says under the version. A box is as wide as its text, and one of the
// version alone leaves its title no room (wine cuts it to "LO… ack").
constexpr const char* VersionBoxLine = "Пересборка LOD-архива";

// A program with no console says its help and version in a box.
int ShowWithoutWindow(const std::string& text, UINT icon, int status) {
  MessageBoxW(nullptr, Wide(text).c_str(), Wide(WindowTitle).c_str(), MB_OK | icon);
  return status;
}

// What a command line that asks for no window shows: the help, the version, or what is wrong
// with it. Its exit status; nothing when it asks for the window.
std::optional<int> AnsweredWithoutWindow(const WindowCommandLine& command) {
  switch (command.action) {
    case WindowCommandLine::Action::ShowHelp:
      ShowTextBox(WindowTitle, WindowHelp, IDI_INFORMATION);
      return 0;
    case WindowCommandLine::Action::ShowVersion:
      return ShowWithoutWindow(WindowVersion() + "\n" + VersionBoxLine, MB_ICONINFORMATION, 0);
    case WindowCommandLine::Action::Wrong:
      ShowTextBox(WindowTitle, WindowWrongCommandLine(command), IDI_WARNING);
      return 2;
    case WindowCommandLine::Action::ShowWindow:
      break;
  }
  return std::nullopt;
}

// Registers the main window's class and makes the window with its button, sized for its monitor
// and out of the corner; null when Windows refuses either.
HWND CreateMainWindow(HINSTANCE instance) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = MainWindowProcedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IconId));
  window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IconId),
                                                       IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                       GetSystemMetrics(SM_CYSMICON), 0));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = L"lodrepackMainWindow";
  if (RegisterClassExW(&window_class) == 0) return nullptr;

  HWND window = CreateWindowExW(0, window_class.lpszClassName, Wide(WindowTitle).c_str(),
                                MainWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return nullptr;
  main_window.window = window;
  main_window.dialogue.owner = window;
  std::error_code no_folder;  // the first dialog starts where Windows would have it start
  main_window.dialogue.first_folder = std::filesystem::current_path(no_folder).native();
  main_window.start_button =
      CreateWindowExW(0, L"BUTTON", Wide(StartButtonText).c_str(),
                      WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, window,
                      reinterpret_cast<HMENU>(INT_PTR{StartButtonId}), instance, nullptr);
  FitToDpi(window, DpiOf(window), nullptr);
  PlaceOutOfTheCorner(window);
  return window;
}

// Runs the window's messages until it has gone; the status it quit with.
int RunMessages() {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

int Main(HINSTANCE instance, int show) {
  const WindowCommandLine command = ParseWindowCommandLine(CommandLineWords());
  if (const std::optional<int> status = AnsweredWithoutWindow(command)) return *status;
  HWND window = CreateMainWindow(instance);
  if (window == nullptr) return 1;
  // For the taskbar button, whose message comes once the window shows; without COM the window
  // works all the same.
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  // The recovery's first box, and then the run on an archive given, wait for the message loop
  // (RunMessages).
  StartRecovery(window);
  if (!command.archive.empty()) OpenArchive(window, command.archive);
  ShowWindow(window, show);
  UpdateWindow(window);
  DragAcceptFiles(window, TRUE);

  const int status = RunMessages();
  if (main_window.font != nullptr) DeleteObject(main_window.font);
  main_window.taskbar.Disconnect();
  if (com) CoUninitialize();
  return status;
}

}  // namespace
}  // namespace lodrepack

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  return lodrepack::Main(instance, show);
}
