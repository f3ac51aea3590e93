#include "testkit/bad_names.h"

namespace lodrepack::testing {
namespace {

constexpr const char* Separator = "в имени есть разделитель пути";
constexpr const char* Forbidden = "в имени есть символ, недопустимый в именах файлов Windows";
constexpr const char* Control = "в имени есть управляющий символ";
constexpr const char* Device = "имя устройства Windows";
constexpr const char* LeadingSpace = "имя начинается с пробела";
constexpr const char* TrailingDotOrSpace = "имя кончается точкой или пробелом";

}  // namespace

const std::vector<BadName>& BadNames() {
  static const std::vector<BadName> names = {
      {"", "пустое имя"},
      {".", "имя указывает на папку"},
      {"..", "имя указывает на папку"},
      // Characters no Windows file name holds.
      {"a/b.txt", Separator},
      {"a\\b.txt", Separator},
      {"c:x.txt", Separator},
      {"a*b.txt", Forbidden},
      {"a?b.txt", Forbidden},
      {"a<b.txt", Forbidden},
      {"a>b.txt", Forbidden},
      {"a|b.txt", Forbidden},
      {"a\"b.txt", Forbidden},
      {std::string("a\x01.txt"), Control},
      {std::string("a\x1F.txt"), Control},
      {std::string("\t.txt"), Control},
      {std::string("tab\t.txt"), Control},
      // A control byte is named first, wherever it stands among the others.
      {std::string("a?b\x0C.def"), Control},
      {std::string("a/b\x0C.def"), Control},
      // Spaces and dots at the ends: the work lists drop leading spaces, Windows trailing ones.
      {" a.txt", LeadingSpace},
      {"  MAP01.PCX", LeadingSpace},
      {"a.txt.", TrailingDotOrSpace},
      {"a.txt ", TrailingDotOrSpace},
      // Device names, in any case, with or without an extension, spaces before the dot dropped.
      {"CON", Device},
      {"con.txt", Device},
      {"CON .txt", Device},
      {"PRN.pcx", Device},
      {"Prn", Device},
      {"aux", Device},
      {"aux.dat", Device},
      {"nul.txt", Device},
      {"NUL.tar.gz", Device},
      {"CONIN$", Device},
      {"conout$.txt", Device},
      {"CLOCK$", Device},
      {"Clock$.def", Device},
      {"COM0.txt", Device},
      {"COM1", Device},
      {"com9.pcx", Device},
      {"Com5.a.b", Device},
      {"LPT0", Device},
      {"Lpt9.pcx", Device},
      {"lpt9.pcx", Device},
      // COM and LPT with a superscript digit: a single byte, or the same character in UTF-8.
      {"COM\xB9", Device},
      {"com\xB2.txt", Device},
      {"LPT\xB3.pcx", Device},
      {"com\xC2\xB9", Device},
      {"LPT\xC2\xB2.txt", Device},
      {"lpt\xC2\xB3.def", Device},
  };
  return names;
}

}  // namespace lodrepack::testing
