/*
 * Prints one UTF-8 line and flushes it. On Windows, a console gets the line as UTF-16 through
 * WriteConsoleW, so its characters do not depend on the console's code page.
 */
#include "base/console.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace lodrepack {

void PrintLine(std::FILE* stream, std::string_view utf8) {
#ifdef _WIN32
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    // Flushed first so that text already buffered in the stream appears before this line.
    std::fflush(stream);
    int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    wide += L"\r\n";
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
#endif
  // Anything that is not a console, such as a file or a pipe, gets the bytes unchanged, ended by
  // LF.
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace lodrepack
