// Text. The program's own text is UTF-8 on every build; this is where it meets the system's:
// native paths, the code page that names stored in an archive are in, consoles, and Windows'
// error texts. text_posix.cpp and text_win32.cpp hold the two sides; every conversion between
// code pages goes through here.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lodrepack {

// Takes the user's language from the environment, at a program's start: on Linux the locale
// (every category), so that the C library's reasons (strerror) come in the user's language where
// the system has its messages, as UTF-8 whatever the locale's character set. Nothing else here
// depends on the locale: numbers are written and read without it, names lower-cased by rules of
// their own. On Windows nothing changes: its reasons are the system's texts in the user's
// language, or the project's own Russian wording.
void UseUserLanguage();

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

// How many characters UTF-8 text holds: its bytes that do not continue a sequence.
inline std::size_t Utf8Characters(std::string_view utf8) {
  std::size_t characters = 0;
  for (const char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  return characters;
}

// UTF-8 text in lines of at most `columns` characters, joined by "\n", broken at spaces: after
// a comma or a semicolon where that fills at least half the line, else at the last space that
// fits. A word longer than a line stays whole on a line of its own.
std::string WrappedText(std::string_view utf8, std::size_t columns);

// A byte with ASCII capitals made small and every other byte as it is.
inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Prints UTF-8 text and a line end, and flushes. On Windows a console takes UTF-16, so that
// Cyrillic shows whatever the console's code page; a pipe or a file gets the UTF-8 bytes as they
// are.
void PrintLine(std::FILE* stream, std::string_view utf8);
// The same without the line end, for a line redrawn in place.
void PrintText(std::FILE* stream, std::string_view utf8);
// Whether the stream is a terminal (a console on Windows), not a pipe or a file.
bool IsTerminal(std::FILE* stream);
// How many characters a line of the stream's terminal holds now; 0 when it is no terminal or
// cannot tell.
std::size_t TerminalColumns(std::FILE* stream);

// Reads one line from standard input, without its line end; false at the end of the input. On
// Windows a console gives UTF-16, whatever its code page, and the line is UTF-8; a pipe or a file
// gives its bytes as they are (see InputReadings).
bool ReadLine(std::string& line);

// The length of the well-formed UTF-8 sequence that starts at `i`, or 0 when none does there:
// no overlong forms (C0, C1, E0 80-9F, F0 80-8F), no surrogates (ED A0-BF), nothing past
// U+10FFFF (F4 90-BF, F5-FF).
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t i);
// Whether the bytes are well-formed UTF-8 throughout.
bool IsUtf8(std::string_view bytes);
// Bytes as a message shows them: well-formed UTF-8 as it is, every other byte as \xNN.
std::string EscapedText(std::string_view bytes);
// The other way, for a name typed as messages show it: each \xNN (two hex digits) is the byte NN.
std::string UnescapedText(std::string_view text);
// The line without the UTF-8 byte-order mark it may start with.
inline std::string_view WithoutByteOrderMark(std::string_view line) {
  return line.starts_with("\xEF\xBB\xBF") ? line.substr(3) : line;
}

// What a line of input may say, as UTF-8, most likely first: a byte-order mark at its start is
// dropped; a line of UTF-8 reads as itself. On Windows a line that is no UTF-8 reads in the
// console's input code page (what `echo` in cmd writes), and then in the ANSI code page (a file
// saved in it); elsewhere it reads as its bytes.
std::vector<std::string> InputReadings(std::string_view line);
}  // namespace lodrepack
