// Text. The program's own text is UTF-8 on every build; this is where it meets the system's:
// native paths, the code page that names stored in an archive are in, consoles, and Windows'
// error texts. text_posix.cpp and text_win32.cpp hold the two sides; every conversion between
// code pages goes through here.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace lodrepack {

// UTF-8 <-> native path strings.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// Names stored in an archive are raw bytes: text in the ANSI code page on Windows, taken as
// they are on Linux.
//
// Stored bytes as UTF-8, for messages. On Windows they go through the ANSI code page; on Linux
// well-formed UTF-8 passes and every other byte is shown as \xNN. Control bytes are left to the
// caller (DisplayMemberName escapes them before any text reaches this).
std::string StoredTextToUtf8(std::string_view bytes);
// A stored name as a file name.
std::filesystem::path StoredNameToPath(std::string_view name);

// How a byte that cannot be shown as it is appears in a message: \xNN, in capital hex digits.
inline std::string EscapedByte(unsigned char byte) {
  static constexpr char hex[] = "0123456789ABCDEF";
  return {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
}

// Prints UTF-8 text and a line end, and flushes. On Windows a console takes UTF-16, so that
// Cyrillic shows whatever the console's code page; a pipe or a file gets the UTF-8 bytes as they
// are.
void PrintLine(std::FILE* stream, std::string_view utf8);
// The same without the line end, for a line redrawn in place.
void PrintText(std::FILE* stream, std::string_view utf8);
// Whether the stream is a terminal (a console on Windows), not a pipe or a file.
bool IsTerminal(std::FILE* stream);

// Reads one line from standard input as UTF-8, without its line end; false at the end of the
// input. On Windows a console gives UTF-16, whatever its code page; a pipe gives its bytes.
bool ReadLine(std::string& utf8);

#ifdef _WIN32
// FormatMessageW's text for a Windows error, as UTF-8, without its closing dot.
std::string WindowsReason(unsigned long error_code);
// The same with the file's name (UTF-8) in place of the text's "%1", which some texts hold
// ("%1 is not a valid Win32 application"); the one above leaves "%1" as it is.
std::string WindowsReason(unsigned long error_code, std::string_view file);
#endif

}  // namespace lodrepack
