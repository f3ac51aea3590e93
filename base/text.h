// Text. The program's own text is UTF-8 on every build; this is where it meets the system's:
// native paths, the code page that names stored in an archive are in, consoles, and Windows'
// error texts. text_posix.cpp and text_win32.cpp hold the two sides; every conversion between
// code pages goes through here.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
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
// Stored bytes as UTF-8, for messages. On Windows they go through the ANSI code page, and what
// may act on a terminal is left to the caller (DisplayMemberName shows the result through
// DisplayText); on Linux they are taken as UTF-8 and shown as DisplayText shows them.
std::string StoredTextToUtf8(std::string_view bytes);
// A stored name as a file name.
std::filesystem::path StoredNameToPath(std::string_view name);
// A file name as a stored name: its bytes on Linux; on Windows the name in the ANSI code page,
// nothing when a character of it has no place there (no best fit taken).
std::optional<std::string> PathToStoredName(const std::filesystem::path& name);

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
// are. Every write is checked: the first that fails on a stream is remembered (OutputFailure),
// and nothing more is written to that stream, so that what did reach it is a whole beginning.
void PrintLine(std::FILE* stream, std::string_view utf8);
// The same without the line end, for a line redrawn in place.
void PrintText(std::FILE* stream, std::string_view utf8);

// A write to a stream that failed.
struct OutputFault {
  bool reader_gone = false;  // the stream is a pipe whose reader has gone away
  std::string reason;        // the system's reason
};
// The first write through PrintLine or PrintText (or CheckedExit) that failed on the stream, if
// one did. Safe to ask from any thread.
std::optional<OutputFault> OutputFailure(std::FILE* stream);

// The exit status of a program whose reader went away: the status a shell gives a program ended
// by a broken pipe (128 + SIGPIPE), on every build.
inline constexpr int ReaderGoneStatus = 141;
// Called first in every program's main: a write to a pipe whose reader has gone away fails with
// an error, which PrintLine notes, instead of ending the program (SIGPIPE on Linux).
void TakeBrokenPipesAsErrors();
// Called last in every program's main with the status its work ended with, as GNU tools close
// their standard output at exit: flushes and closes stdout, then flushes stderr, and gives the
// exit status. Every write went through: `status`. A reader went away (on either stream):
// ReaderGoneStatus, saying nothing. Another write to stdout failed: `failed` (1 unless given),
// with a line on stderr that says so; one to stderr: `failed`, since nothing can be said.
int CheckedExit(int status, int failed = 1);
// Whether the stream is a terminal (a console on Windows), not a pipe or a file.
bool IsTerminal(std::FILE* stream);
// How many characters a line of the stream's terminal holds now; 0 when it is no terminal or
// cannot tell.
std::size_t TerminalColumns(std::FILE* stream);

// What reading a line found.
enum class LineRead {
  Line,     // a line, without its line end ("\n" or "\r\n"); the input's last may have none
  TooLong,  // a line that goes on past the limit: only its first bytes were read
  Ended,    // the end of the input, no line
};
// Reads one line of the stream, at most `limit` bytes of it: memory stays bounded whatever the
// input, and what a longer line holds past the limit is left unread.
LineRead ReadLine(std::FILE* stream, std::string& line, std::size_t limit);
// The same from standard input. On Windows a console gives UTF-16, whatever its code page, and
// the line is UTF-8 (the limit counts UTF-16 units); a pipe or a file gives its bytes as they are
// (see InputReadings).
LineRead ReadLine(std::string& line, std::size_t limit);

// The length of the well-formed UTF-8 sequence that starts at `i`, or 0 when none does there:
// no overlong forms (C0, C1, E0 80-9F, F0 80-8F), no surrogates (ED A0-BF), nothing past
// U+10FFFF (F4 90-BF, F5-FF).
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t i);
// Whether the bytes are well-formed UTF-8 throughout.
bool IsUtf8(std::string_view bytes);
// Outside text (a name, an archive's member name, an answer, a word of the command line) as the
// program shows it, in a console, a message box, a title or the listing: nothing in it can move
// the cursor, clear, hide, recolour or reorder what is shown. Well-formed UTF-8 is shown as it
// is, except that
//   - a C0 control (00-1F) or DEL (7F) is shown as \xNN, like a byte that is not UTF-8;
//   - a C1 control (U+0080-U+009F) and a bidirectional control (U+202A-U+202E, U+2066-U+2069)
//     are shown as \u{NN} or \u{NNNN}, the code point in capital hex digits.
// The result is well-formed UTF-8 of printable characters, as wide as Utf8Characters counts it
// (an escape is ASCII). With `most`, a text that would be wider is cut after whole characters
// and escapes and ends with "…", `most` characters in all.
std::string DisplayText(std::string_view bytes, std::size_t most = std::string_view::npos);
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
