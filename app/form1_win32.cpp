// lodrepack.exe: the repacking run behind a window with one button, for Windows. Plain Win32:
// Form1 is the top-level window, Command1 its button, CommonDialog1 the file-open dialog. A
// click runs the whole run on the window's thread; the run's boxes are modal over Form1.
#include <windows.h>

#include <commdlg.h>

#include <cstdlib>

#include "run/dialogue.h"
#include "app/process.h"
#include "base/fault.h"
#include "run/repack_run.h"

namespace lodrepack {
namespace {

// Sizes in pixels at 96 DPI, scaled for the monitor the window is on.
constexpr int ClientWidth = 67, ClientHeight = 52;
constexpr int ButtonWidth = 65, ButtonHeight = 49;
constexpr int ButtonFontPoints = 9;
constexpr DWORD FormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr int Command1Id = 1;
constexpr int IconId = 1;  // in lodrepack.rc

std::wstring Wide(const std::string& utf8) { return PathFromUtf8(utf8).native(); }

// A user32 function that older Windows lacks, or null.
template <typename Function>
Function User32(const char* name) {
  FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

UINT DpiOf(HWND window) {
  static const auto get_dpi_for_window = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  if (get_dpi_for_window != nullptr) return get_dpi_for_window(window);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return static_cast<UINT>(dpi);
}

int Scale(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), 96); }

class Win32Dialogue : public Dialogue {
 public:
  HWND owner = nullptr;

  Answer AskYesNo(const std::string& text, const std::string& title) override {
    return Box(text, title, MB_YESNO | MB_ICONQUESTION) == IDYES ? Answer::Yes : Answer::No;
  }
  void Tell(const std::string& text, const std::string& title) override {
    Box(text, title, MB_OK | MB_ICONQUESTION);
  }
  void Warn(const std::string& text, const std::string& title) override {
    Box(text, title, MB_OK | MB_ICONEXCLAMATION);
  }

  std::filesystem::path ChooseArchive(const std::string& filter) override {
    // "description|pattern" becomes "description\0pattern\0\0": the bars turn into NULs, one
    // more ends the list, and the string's own terminator ends it twice.
    std::wstring api_filter = Wide(filter);
    for (wchar_t& c : api_filter)
      if (c == L'|') c = L'\0';
    api_filter += L'\0';
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = api_filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file_name_;  // kept, so the next dialog starts at the last choice
    dialog.nMaxFile = _countof(file_name_);
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&dialog)) return {};  // cancelled, or no dialog could be shown
    return std::filesystem::path(file_name_);
  }

  std::unique_ptr<ChildProcess> LaunchMinimized(const Launch& launch) override {
    return StartProcess(launch, ConsoleWindow::NewMinimized);
  }

 private:
  int Box(const std::string& text, const std::string& title, UINT style) {
    return MessageBoxW(owner, Wide(text).c_str(), Wide(title).c_str(), style);
  }

  wchar_t file_name_[32768] = {};
};

struct Form1 {
  HWND command1 = nullptr;
  SIZE size{};  // of the whole window, frame included
  HFONT font = nullptr;
  bool running = false;
  Win32Dialogue dialogue;
} form1;

// Sizes the window and its button for `dpi` and gives the button the message font.
void FitToDpi(HWND window, UINT dpi, const RECT* suggested) {
  static const auto adjust_for_dpi =
      User32<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  RECT frame{0, 0, Scale(ClientWidth, dpi), Scale(ClientHeight, dpi)};
  if (adjust_for_dpi != nullptr)
    adjust_for_dpi(&frame, FormStyle, FALSE, 0, dpi);
  else
    AdjustWindowRectEx(&frame, FormStyle, FALSE, 0);
  form1.size = {frame.right - frame.left, frame.bottom - frame.top};
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (suggested ? 0 : SWP_NOMOVE);
  SetWindowPos(window, nullptr, suggested ? suggested->left : 0, suggested ? suggested->top : 0,
               form1.size.cx, form1.size.cy, flags);
  MoveWindow(form1.command1, 0, 0, Scale(ButtonWidth, dpi), Scale(ButtonHeight, dpi), TRUE);

  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0);
  metrics.lfMessageFont.lfHeight = -MulDiv(ButtonFontPoints, static_cast<int>(dpi), 72);
  HFONT old_font = form1.font;
  form1.font = CreateFontIndirectW(&metrics.lfMessageFont);
  SendMessageW(form1.command1, WM_SETFONT, reinterpret_cast<WPARAM>(form1.font), TRUE);
  if (old_font != nullptr) DeleteObject(old_font);
}

LRESULT CALLBACK Form1Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == Command1Id && HIWORD(wparam) == BN_CLICKED && !form1.running) {
        form1.running = true;
        RepackRun(form1.dialogue);
        form1.running = false;
      }
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) SetFocus(form1.command1);
      return 0;
    case WM_GETMINMAXINFO:
      // Windows keeps a captioned window wider than Form1 is unless told otherwise.
      if (form1.size.cx > 0) {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        limits->ptMinTrackSize = limits->ptMaxTrackSize = {form1.size.cx, form1.size.cy};
      }
      return 0;
    case WM_DPICHANGED:
      FitToDpi(window, HIWORD(wparam), reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_CLOSE:
      if (form1.running) return 0;  // the run ends first, through its own boxes
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int Main(HINSTANCE instance, int show) {
  WNDCLASSEXW form_class{};
  form_class.cbSize = sizeof form_class;
  form_class.lpfnWndProc = Form1Procedure;
  form_class.hInstance = instance;
  form_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IconId));
  form_class.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IconId), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON),
                                                     GetSystemMetrics(SM_CYSMICON), 0));
  form_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  form_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form_class.lpszClassName = L"lodrepackForm1";
  if (RegisterClassExW(&form_class) == 0) return 1;

  HWND window = CreateWindowExW(0, form_class.lpszClassName, L"LOD Repack", FormStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  form1.dialogue.owner = window;
  form1.command1 = CreateWindowExW(
      0, L"BUTTON", L"Запуск", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
      window, reinterpret_cast<HMENU>(INT_PTR{Command1Id}), instance, nullptr);
  FitToDpi(window, DpiOf(window), nullptr);
  ShowWindow(window, show);
  UpdateWindow(window);

  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (form1.font != nullptr) DeleteObject(form1.font);
  return static_cast<int>(message.wParam);
}

}  // namespace
}  // namespace lodrepack

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  return lodrepack::Main(instance, show);
}
