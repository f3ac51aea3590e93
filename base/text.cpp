#include "base/text.h"

#include <cctype>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "base/text_platform.h"

namespace lodrepack {
namespace {

// The code point of a well-formed UTF-8 sequence.
char32_t CodePoint(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead;
  char32_t c = lead & (0x7F >> sequence.size());
  for (const char next : sequence.substr(1))
    c = (c << 6) | (static_cast<unsigned char>(next) & 0x3F);
  return c;
}

// A character that a terminal acts on, or that reorders the text around it, rather than shows.
bool IsControl(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// \u{NNNN}: the code point in capital hex digits, as few as it takes.
std::string EscapedCodePoint(char32_t c) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), hex[c & 15]);
    c >>= 4;
  } while (c != 0);
  return "\\u{" + digits + "}";
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t i) {
  const auto c = static_cast<unsigned char>(bytes[i]);
  const std::size_t length = c < 0x80                 ? 1
                             : c >= 0xC2 && c <= 0xDF ? 2
                             : c >= 0xE0 && c <= 0xEF ? 3
                             : c >= 0xF0 && c <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || i + length > bytes.size()) return 0;
  const unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[i + k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = Utf8SequenceLength(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string DisplayText(std::string_view bytes, std::size_t most) {
  std::string out;
  std::size_t width = 0;
  std::size_t fits = 0;  // how much of `out` leaves room for the "…" of a text cut short
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = Utf8SequenceLength(bytes, i);
    std::string piece;
    if (length == 0) {
      piece = EscapedByte(static_cast<unsigned char>(bytes[i]));
    } else {
      const std::string_view sequence = bytes.substr(i, length);
      const char32_t c = CodePoint(sequence);
      piece = !IsControl(c) ? std::string(sequence)
              : c < 0x80    ? EscapedByte(static_cast<unsigned char>(c))
                            : EscapedCodePoint(c);
    }
    i += length == 0 ? 1 : length;
    const std::size_t piece_width = Utf8Characters(piece);
    if (most != std::string_view::npos && width + piece_width > most)
      return out.substr(0, fits) + "…";
    out += piece;
    width += piece_width;
    if (width < most) fits = out.size();
  }
  return out;
}

std::string WrappedText(std::string_view utf8, std::size_t columns) {
  std::string wrapped;
  while (Utf8Characters(utf8) > columns) {
    // The last space that ends a line of `columns` characters at most, and the last one after a
    // comma or a semicolon, so that a line ends between the text's parts where it can.
    std::size_t space = std::string_view::npos;
    std::size_t part = std::string_view::npos;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < utf8.size() && characters <= columns; ++i) {
      if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
      if (utf8[i] == ' ' && characters > 0) {
        space = i;
        if ((utf8[i - 1] == ',' || utf8[i - 1] == ';') && characters * 2 >= columns) part = i;
      }
      ++characters;
    }
    std::size_t end = part != std::string_view::npos ? part : space;
    if (end == std::string_view::npos) end = utf8.find(' ');  // a word longer than a line
    if (end == std::string_view::npos) break;
    wrapped.append(utf8.substr(0, end));
    wrapped += '\n';
    utf8.remove_prefix(end + 1);
  }
  wrapped.append(utf8);
  return wrapped;
}

std::string UnescapedText(std::string_view text) {
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "\\x" && i + 4 <= text.size() && hex(text[i + 2]) &&
        hex(text[i + 3])) {
      bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

namespace {

std::mutex output_mutex;
// The first failed write of each stream that had one.
std::vector<std::pair<std::FILE*, OutputFault>> output_failures;

void NoteOutputFailure(std::FILE* stream, OutputFault fault) {
  const std::lock_guard lock(output_mutex);
  for (const auto& [failed, _] : output_failures)
    if (failed == stream) return;
  output_failures.emplace_back(stream, std::move(fault));
}

// How the C library call on a stream that just failed failed.
OutputFault StreamFault() {
  const int error_number = errno != 0 ? errno : EIO;
  return {.reader_gone = text_platform::PipeBroken(error_number),
          .reason = SystemReason(error_number)};
}

void Print(std::FILE* stream, std::string_view utf8, bool line_end) {
  if (OutputFailure(stream)) return;
  if (auto fault = text_platform::Write(stream, utf8, line_end))
    NoteOutputFailure(stream, std::move(*fault));
}

}  // namespace

void PrintLine(std::FILE* stream, std::string_view utf8) { Print(stream, utf8, true); }

void PrintText(std::FILE* stream, std::string_view utf8) { Print(stream, utf8, false); }

std::optional<OutputFault> text_platform::WriteStream(std::FILE* stream, std::string_view utf8,
                                                      bool line_end) {
  errno = 0;
  if (std::fwrite(utf8.data(), 1, utf8.size(), stream) != utf8.size() ||
      (line_end && std::fputc('\n', stream) == EOF) || std::fflush(stream) != 0)
    return StreamFault();
  return std::nullopt;
}

std::optional<OutputFault> OutputFailure(std::FILE* stream) {
  const std::lock_guard lock(output_mutex);
  for (const auto& [failed, fault] : output_failures)
    if (failed == stream) return fault;
  return std::nullopt;
}

int CheckedExit(int status, int failed) {
  // What is still buffered goes now; a close can fail as well (a file on a network share).
  if (!OutputFailure(stdout)) {
    errno = 0;
    if (std::fclose(stdout) != 0) NoteOutputFailure(stdout, StreamFault());
  }
  if (!OutputFailure(stderr)) {
    errno = 0;
    if (std::fflush(stderr) != 0) NoteOutputFailure(stderr, StreamFault());
  }
  const auto out = OutputFailure(stdout);
  const auto err = OutputFailure(stderr);
  if ((out && out->reader_gone) || (err && err->reader_gone)) return ReaderGoneStatus;
  if (out) PrintLine(stderr, "Ошибка: Не удалось записать в стандартный вывод: " + out->reason);
  return out || err ? failed : status;
}

LineRead ReadLine(std::FILE* stream, std::string& line, std::size_t limit) {
  line.clear();
  for (int c = std::getc(stream); c != '\n'; c = std::getc(stream)) {
    if (c == EOF) {
      if (line.empty()) return LineRead::Ended;
      break;
    }
    line += static_cast<char>(c);
    // One byte more than the limit may be the "\r" of a line end.
    if (line.size() > limit + 1) break;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() <= limit) return LineRead::Line;
  line.resize(limit);
  return LineRead::TooLong;
}

}  // namespace lodrepack
