// text_box_check: shows the boxes lodrepack.exe shows for its help and for a wrong command line
// (text_box_win32.h), each with its own text, and looks at each from a thread of its own once it
// is up: every line of the text must fit the text's control unwrapped, in the control's own font,
// the control and the OK button must lie within the box, and the box on the screen. Then it
// closes the box. For the wine test of the window, on its display. Prints what did not fit; exit
// status 0 when everything did, 1 otherwise.
#include <windows.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/text_box_win32.h"
#include "app/window_progress.h"
#include "app/window_start.h"
#include "base/text.h"

namespace {

using lodrepack::PrintLine;

bool Within(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// A child's rectangle in its box's client coordinates.
RECT InBox(HWND box, HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// What is wrong with the box showing `text`; empty when nothing is.
std::vector<std::string> Problems(HWND box, const std::wstring& text) {
  std::vector<std::string> problems;
  HWND label = GetDlgItem(box, lodrepack::text_box::TextId);
  HWND ok = GetDlgItem(box, IDOK);
  if (label == nullptr || ok == nullptr) return {"no text or no OK button"};
  std::wstring shown(static_cast<std::size_t>(GetWindowTextLengthW(label)) + 1, L'\0');
  shown.resize(static_cast<std::size_t>(
      GetWindowTextW(label, shown.data(), static_cast<int>(shown.size()))));
  if (shown != text) problems.push_back("the text shown is not the text given");

  HDC dc = GetDC(label);
  HGDIOBJ before = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  LONG widest = 0;
  std::size_t lines = 0;
  std::wistringstream read(text);
  for (std::wstring line; std::getline(read, line); ++lines) {
    SIZE size{};
    GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
    if (size.cx > widest) widest = size.cx;
  }
  SelectObject(dc, before);
  ReleaseDC(label, dc);

  RECT room{};
  GetClientRect(label, &room);
  if (room.right < widest)
    problems.push_back("the text needs " + std::to_string(widest) + " pixels, its control has " +
                       std::to_string(room.right));
  if (room.bottom < static_cast<LONG>(lines) * metrics.tmHeight)
    problems.push_back(std::to_string(lines) + " lines need " +
                       std::to_string(lines * metrics.tmHeight) + " pixels, the control has " +
                       std::to_string(room.bottom));
  RECT client{};
  GetClientRect(box, &client);
  const RECT label_rect = InBox(box, label), ok_rect = InBox(box, ok);
  if (!Within(label_rect, client)) problems.push_back("the text reaches out of the box");
  if (!Within(ok_rect, client)) problems.push_back("OK reaches out of the box");
  if (ok_rect.top < label_rect.bottom) problems.push_back("OK lies over the text");
  RECT frame{};
  GetWindowRect(box, &frame);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor);
  if (!Within(frame, monitor.rcWork)) problems.push_back("the box reaches out of the screen");
  return problems;
}

// Shows the box and looks at it; true when nothing is wrong.
bool Check(const char* what, const std::string& text) {
  std::vector<std::string> problems = {"the box never showed"};
  std::thread look([&] {
    HWND box = nullptr;
    const auto start = std::chrono::steady_clock::now();
    while ((box = FindWindowW(L"#32770", lodrepack::Wide(lodrepack::WindowTitle).c_str())) ==
               nullptr ||
           !IsWindowVisible(box)) {
      if (std::chrono::steady_clock::now() - start > std::chrono::minutes(1)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    problems = Problems(box, lodrepack::Wide(text));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  lodrepack::ShowTextBox(lodrepack::WindowTitle, text, IDI_INFORMATION);
  look.join();
  for (const std::string& problem : problems) PrintLine(stdout, std::string(what) + ": " + problem);
  return problems.empty();
}

}  // namespace

int wmain() {
  const lodrepack::WindowCommandLine wrong = lodrepack::ParseWindowCommandLine({"a.lod", "b.lod"});
  const bool help = Check("the help", lodrepack::WindowHelp);
  const bool told = Check("a wrong command line", lodrepack::WindowWrongCommandLine(wrong));
  return help && told ? 0 : 1;
}
