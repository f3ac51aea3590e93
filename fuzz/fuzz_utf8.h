// Whether a text is well-formed UTF-8, checked strictly: no overlong forms, no surrogates,
// nothing above U+10FFFF. Every message the tool shows must pass.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace lodrepack::fuzz {

inline bool IsWellFormedUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (c < 0x80) {
      length = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// Stops the fuzzer, showing the message, when it is no well-formed UTF-8.
inline void ExpectWellFormed(std::string_view message) {
  if (IsWellFormedUtf8(message)) return;
  std::fprintf(stderr, "message is no well-formed UTF-8: %.*s\n", static_cast<int>(message.size()),
               message.data());
  std::abort();
}

}  // namespace lodrepack::fuzz
