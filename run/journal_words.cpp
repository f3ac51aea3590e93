/*
 * Turns the journals' fields to and from text: names escaped byte by byte so that none holds a
 * space, identities as colon-separated decimals, and lines split on single spaces. The readers
 * give an empty text or nothing on anything malformed.
 */
#include "run/journal_words.h"

namespace lodrepack {
namespace {

// Only capital digits count, as EscapedName writes them; "%2f" is refused.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string EscapedName(std::string_view bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass as they are; a space becomes "%20" and "%" becomes "%25", so a "%"
    // in the text always starts an escape.
    if (byte <= 0x20 || byte == 0x7F || byte == '%')
      out += {'%', hex[byte >> 4], hex[byte & 15]};
    else
      out += c;
  }
  return out;
}

std::string UnescapedName(std::string_view text, std::string& why) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    // Two characters must follow the "%": in "ab%4", at i=2, 2+2<4 fails and the escape is
    // refused.
    const bool whole = i + 2 < text.size();
    const int high = whole ? HexDigit(text[i + 1]) : -1;
    const int low = whole ? HexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      why = "неверная запись имени";
      return {};
    }
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Checked on the decoded bytes, so "%2F" or "%00" is refused as surely as a bare "/".
  if (bytes.empty() || bytes == "." || bytes == ".." ||
      bytes.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos) {
    why = "имя файла не из этой папки";
    return {};
  }
  return bytes;
}

std::string IdentityText(const FileIdentity& identity) {
  std::string text = std::to_string(identity.device) + ":" + std::to_string(identity.file);
  // A zero birth is left out, and ParsedIdentity refuses a written zero, so each identity has only
  // one text.
  if (identity.birth != 0) text += ":" + std::to_string(identity.birth);
  return text;
}

std::optional<FileIdentity> ParsedIdentity(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  FileIdentity identity;
  std::string_view file = text.substr(colon + 1);
  const std::size_t second = file.find(':');
  if (second != std::string_view::npos) {
    if (!ParseNumber(file.substr(second + 1), identity.birth) || identity.birth == 0)
      return std::nullopt;
    file = file.substr(0, second);
  }
  if (!ParseNumber(text.substr(0, colon), identity.device) || !ParseNumber(file, identity.file))
    return std::nullopt;
  return identity;
}

std::string FirstFew(const std::vector<std::string>& items) {
  std::string text;
  // Five items give "a; b; c и ещё 2".
  for (std::size_t i = 0; i < items.size() && i < NamedInMessages; ++i)
    text += (i == 0 ? "" : "; ") + items[i];
  if (items.size() > NamedInMessages)
    text += " и ещё " + std::to_string(items.size() - NamedInMessages);
  return text;
}

// Spaces in a row give empty words, and an empty line gives one empty word: "a  b" yields "a", "",
// "b".
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0;;) {
    const std::size_t end = line.find(' ', start);
    words.push_back(line.substr(start, end - start));
    if (end == std::string_view::npos) return words;
    start = end + 1;
  }
}

}  // namespace lodrepack
