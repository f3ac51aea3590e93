#include <cstdio>

#include "base/text.h"
#include "member_names_rows.h"

namespace lodrepack {

std::vector<ShownName> ControlCharacterNames() {
  std::vector<ShownName> rows;
  for (int c = 0x80; c < 0xA0; ++c) {
    const std::string byte(1, static_cast<char>(c));
    const std::string read = StoredTextToUtf8(byte);
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u{%X}", static_cast<unsigned>(c));
    // A code point U+0080–U+009F is 0xC2 and the same byte in UTF-8: 0x9B read as a control comes
    // back as "\xC2\x9B".
    const bool c1 = read == "\xC2" + byte;  // read as U+0080-U+009F
    rows.push_back({"a" + byte + ".pcx", "a" + (c1 ? std::string(escape) : read) + ".pcx"});
  }
  return rows;
}

}  // namespace lodrepack
