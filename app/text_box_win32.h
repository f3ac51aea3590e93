// A box that shows a text in its own lines, for what a program with no console prints elsewhere:
// its help, laid out for 80 columns, its columns lined up with spaces. A message box would wrap
// those lines to a width of its own and break the columns; this one is as wide as the text's
// longest line, in a fixed-pitch font, and wraps nothing. OK, Enter or Esc closes it.
#pragma once

#include <windows.h>

#include <string>

#include "app/dpi_win32.h"
#include "app/message_boxes_win32.h"

namespace lodrepack {

namespace text_box {

// Sizes in pixels at 96 DPI.
constexpr int Margin = 11, Gap = 10, ButtonWidth = 75, ButtonHeight = 23, FontPoints = 9;
constexpr int TextId = 100;

struct Shown {
  std::wstring title, text;
  LPCWSTR icon;                 // a system icon (IDI_INFORMATION, IDI_WARNING), or null
  HFONT font = nullptr;         // the text's
  HFONT button_font = nullptr;  // the message font, as message boxes have it
};

// Lays the box out around its text once it exists: the icon, the text unwrapped, OK under it.
inline void LayOut(HWND box, Shown& shown) {
  const UINT dpi = DpiOf(box);
  SetWindowTextW(box, shown.title.c_str());
  LOGFONTW font{};
  font.lfHeight = -MulDiv(FontPoints, static_cast<int>(dpi), 72);
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  lstrcpynW(font.lfFaceName, L"Consolas", LF_FACESIZE);  // the system's maps a fixed-pitch one
  shown.font = CreateFontIndirectW(&font);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0);
  metrics.lfMessageFont.lfHeight = font.lfHeight;
  shown.button_font = CreateFontIndirectW(&metrics.lfMessageFont);

  RECT text{};
  HDC dc = GetDC(box);
  HGDIOBJ before = SelectObject(dc, shown.font);
  DrawTextW(dc, shown.text.c_str(), -1, &text, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, before);
  ReleaseDC(box, dc);

  const int margin = Scale(Margin, dpi), gap = Scale(Gap, dpi);
  int left = margin;
  if (shown.icon != nullptr) {
    HWND icon = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, margin,
                                margin, 0, 0, box, nullptr, nullptr, nullptr);
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, shown.icon)), 0);
    left += GetSystemMetrics(SM_CXICON) + gap;
  }
  HWND label = CreateWindowExW(0, L"STATIC", shown.text.c_str(),
                               WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, left,
                               margin, text.right, text.bottom, box,
                               reinterpret_cast<HMENU>(INT_PTR{TextId}), nullptr, nullptr);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(shown.font), FALSE);

  const int button_width = Scale(ButtonWidth, dpi), button_height = Scale(ButtonHeight, dpi);
  const int width = left + text.right + margin;
  const int button_top = margin + text.bottom + gap;
  HWND ok =
      CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                      width - margin - button_width, button_top, button_width, button_height, box,
                      reinterpret_cast<HMENU>(INT_PTR{IDOK}), nullptr, nullptr);
  SendMessageW(ok, WM_SETFONT, reinterpret_cast<WPARAM>(shown.button_font), FALSE);
  SetFocus(ok);

  // The whole box, centred on its monitor's work area.
  RECT frame{0, 0, width, button_top + button_height + margin};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(box, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(box, GWL_EXSTYLE)));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  const int box_width = frame.right - frame.left, box_height = frame.bottom - frame.top;
  SetWindowPos(box, nullptr, area.left + (area.right - area.left - box_width) / 2,
               area.top + (area.bottom - area.top - box_height) / 2, box_width, box_height,
               SWP_NOZORDER);
}

inline INT_PTR CALLBACK Procedure(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(box, DWLP_USER, lparam);
      LayOut(box, *reinterpret_cast<Shown*>(lparam));
      return FALSE;  // the focus is set
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) EndDialog(box, IDOK);
      return TRUE;
  }
  return FALSE;
}

}  // namespace text_box

// Shows the text in a box of its own, modal, titled `title`, with a system icon or none; returns
// once it is closed.
inline void ShowTextBox(const std::string& title, const std::string& text, LPCWSTR icon) {
  // A template with no items: the box's controls are made as it is laid out.
  struct alignas(4) Template {
    DLGTEMPLATE box;
    WORD menu, window_class, title;
  } blank{{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFOREGROUND, 0, 0, 0, 0, 0, 0},
          0,
          0,
          0};
  text_box::Shown shown{Wide(title), Wide(text), icon};
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &blank.box, nullptr, text_box::Procedure,
                          reinterpret_cast<LPARAM>(&shown));
  for (HFONT font : {shown.font, shown.button_font})
    if (font != nullptr) DeleteObject(font);
}

}  // namespace lodrepack
