// The words the run's journals are written in: file names escaped so that a name is one word
// of its line, file identities, numbers, and a line split into its words. Each reader says for
// itself what is damage in its own journal.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/file_identity.h"

namespace lodrepack {

// A name's bytes with "%", space, control bytes and DEL written as %XX (two capital hex digits).
std::string EscapedName(std::string_view bytes);

// The bytes of an escaped name; an empty text with `why` when the escapes are wrong or the name
// is no bare file name of the folder (empty, ".", "..", a separator, a drive colon, a NUL).
std::string UnescapedName(std::string_view text, std::string& why);

// "DEVICE:FILE" or, where the file system gives the file's birth, "DEVICE:FILE:BIRTH", in
// decimal, and back; nothing when the text is not that.
std::string IdentityText(const FileIdentity& identity);
std::optional<FileIdentity> ParsedIdentity(std::string_view text);

// A whole decimal number, no more and no less.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// How many things a message names; the rest it counts.
inline constexpr std::size_t NamedInMessages = 3;
// The first NamedInMessages of `items`, joined by "; ", and how many more there are.
std::string FirstFew(const std::vector<std::string>& items);

// The words of a line, as one space separates them.
std::vector<std::string_view> Words(std::string_view line);

}  // namespace lodrepack
