#include "member_names_rows.h"

namespace lodrepack {

std::vector<ShownName> ControlCharacterNames() {
  return {
      {"\xC2\x9B"
       "2J.pcx",
       "\\u{9B}2J.pcx"},  // CSI
      {"\xC2\x9D"
       "0;x\x07",
       "\\u{9D}0;x\\x07"},                                           // OSC ended by BEL
      {"a\xE2\x80\xAEtxt.exe", "a\\u{202E}txt.exe"},                 // a right-to-left override
      {"\xE2\x81\xA6x\xE2\x81\xA9.def", "\\u{2066}x\\u{2069}.def"},  // an isolate
      {"a\xC2\xA0_.msk", "a\xC2\xA0_.msk"},  // the no-break space after the C1 controls
  };
}

}  // namespace lodrepack
