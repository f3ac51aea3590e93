#include "base/text.h"

#include <cctype>

namespace lodrepack {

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

std::string EscapedText(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = Utf8SequenceLength(bytes, i);
    if (length == 0) {
      out += EscapedByte(static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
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

}  // namespace lodrepack
