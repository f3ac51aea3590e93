// open_dialog_field: looks into the open-archive dialog of lodrepack.exe from outside, for the wine
// test of the window, which types the archive's path into the dialog's name field with xdotool
// and cannot see into a window from X: keys typed before the dialog has the focus go elsewhere,
// or only the last of them reach the field.
//
//   open_dialog_field where      waits until the dialog shows its name field, and prints the
//                                field's middle on the screen: X Y
//   open_dialog_field focused    waits until the dialog is the foreground window and its name
//                                field has the keyboard focus
//   open_dialog_field holds TEXT waits until the name field holds TEXT, as typed
//
// Each wait is bounded, generously: a machine under load answers late, and the bound only ends a
// wait that would otherwise never end. Exit status: 0 once it is so, 1 when it did not come (and
// what was there instead is printed), 2 a wrong command line.
#include <windows.h>

#include <dlgs.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "base/text.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto Interval = std::chrono::milliseconds(50);
constexpr auto Limit = std::chrono::seconds(30);

std::string Utf8(const std::wstring& text) {
  return lodrepack::PathToUtf8(std::filesystem::path(text));
}

// A window's text, asked of its own thread; empty when it does not answer.
std::wstring TextOf(HWND window) {
  wchar_t buffer[1024] = {};
  DWORD_PTR length = 0;
  if (window == nullptr ||
      !SendMessageTimeoutW(window, WM_GETTEXT, _countof(buffer), reinterpret_cast<LPARAM>(buffer),
                           SMTO_NORMAL, 5000, &length))
    return {};
  return std::wstring(buffer, length < _countof(buffer) ? length : 0);
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  if (window != nullptr) GetClassNameW(window, name, _countof(name));
  return name;
}

// The open dialog over the program's main window, while it shows; null otherwise.
HWND OpenDialog() {
  HWND main_window = FindWindowW(L"lodrepackMainWindow", nullptr);
  if (main_window == nullptr) return nullptr;
  for (HWND dialog = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); dialog != nullptr;
       dialog = FindWindowExW(nullptr, dialog, L"#32770", nullptr)) {
    if (IsWindowVisible(dialog) && GetWindow(dialog, GW_OWNER) == main_window &&
        TextOf(dialog) == L"Open")
      return dialog;
  }
  return nullptr;
}

// Its name field: the edit within its name's combo box (a ComboBoxEx32, the edit a grandchild),
// or an edit of its own where the dialog has no such box.
HWND NameField(HWND dialog) {
  HWND combo = GetDlgItem(dialog, cmb13);
  if (combo == nullptr || !IsWindowVisible(combo)) return GetDlgItem(dialog, edt1);
  HWND edit = nullptr;
  EnumChildWindows(
      combo,
      [](HWND child, LPARAM found) -> BOOL {
        if (ClassOf(child) != L"Edit") return TRUE;
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&edit));
  return edit;
}

// Where the name field's middle is on the screen, once it shows.
bool Where(std::string& middle) {
  HWND dialog = OpenDialog();
  HWND field = dialog != nullptr ? NameField(dialog) : nullptr;
  RECT rect{};
  if (field == nullptr || !IsWindowVisible(field) || !GetWindowRect(field, &rect)) {
    middle = dialog == nullptr ? "no open dialog" : "no name field in the dialog";
    return false;
  }
  middle = std::to_string((rect.left + rect.right) / 2) + " " +
           std::to_string((rect.top + rect.bottom) / 2);
  return true;
}

// Whether the dialog takes keys in its name field now; otherwise, what does.
bool Focused(std::string& instead) {
  HWND dialog = OpenDialog();
  if (dialog == nullptr) {
    instead = "no open dialog";
    return false;
  }
  HWND field = NameField(dialog);
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  if (field == nullptr || !GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &thread)) {
    instead = "no name field in the dialog";
    return false;
  }
  HWND foreground = GetForegroundWindow();
  if (foreground == dialog && thread.hwndFocus == field) return true;
  instead = "the foreground window is «" + Utf8(TextOf(foreground)) + "», the focus in a " +
            Utf8(ClassOf(thread.hwndFocus)) + " (id " +
            std::to_string(thread.hwndFocus ? GetDlgCtrlID(thread.hwndFocus) : 0) + ")";
  return false;
}

bool Holds(const std::wstring& expected, std::string& instead) {
  HWND dialog = OpenDialog();
  if (dialog == nullptr) {
    instead = "no open dialog";
    return false;
  }
  const std::wstring text = TextOf(NameField(dialog));
  if (text == expected) return true;
  instead = "the name field holds «" + Utf8(text) + "»";
  return false;
}

template <typename Condition>
int WaitFor(const char* what, Condition condition) {
  const Clock::time_point start = Clock::now();
  std::string instead;
  while (!condition(instead)) {
    if (Clock::now() - start > Limit) {
      lodrepack::PrintLine(
          stdout,
          std::string("open_dialog_field: waited ") +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Limit).count()) +
              " s for " + what + "; " + instead);
      return 1;
    }
    std::this_thread::sleep_for(Interval);
  }
  return 0;
}

int Main(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring_view(argv[1]) == L"where") {
    std::string middle;
    const int status = WaitFor("the name field", [&middle](std::string& instead) {
      const bool shown = Where(instead);
      if (shown) middle = instead;
      return shown;
    });
    if (status == 0) lodrepack::PrintLine(stdout, middle);
    return status;
  }
  if (argc == 2 && std::wstring_view(argv[1]) == L"focused")
    return WaitFor("the focus in the name field", Focused);
  if (argc == 3 && std::wstring_view(argv[1]) == L"holds") {
    const std::wstring expected = argv[2];
    return WaitFor("the name typed in the name field",
                   [&expected](std::string& instead) { return Holds(expected, instead); });
  }
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) { return Main(argc, argv); }
