// The main window's sizes for the monitor it is on: the DPI Windows gives it (per monitor where
// Windows can tell, the screen's otherwise), and pixels at 96 DPI scaled to it.
#pragma once

#include <windows.h>

namespace lodrepack {

// A user32 function that older Windows lacks, or null.
template <typename Function>
Function User32(const char* name) {
  FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

inline UINT DpiOf(HWND window) {
  static const auto get_dpi_for_window = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  if (get_dpi_for_window != nullptr) return get_dpi_for_window(window);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return static_cast<UINT>(dpi);
}

inline int Scale(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), 96); }

}  // namespace lodrepack
