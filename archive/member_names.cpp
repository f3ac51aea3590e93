#include "archive/member_names.h"

#include <array>
#include <system_error>
#include <utility>

#include "base/file.h"
#include "base/text.h"

namespace lodrepack {

namespace {

// Lower case of every byte: ASCII A-Z, and the capitals of the Windows-1251 code page as a
// Russian Windows lower-cases them. The same on every build and in every locale, so that a
// name's lower-case form in the work lists does not depend on where the run happens.
constexpr std::array<unsigned char, 256> LowerCaseTable() {
  std::array<unsigned char, 256> table{};
  for (unsigned i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
  for (unsigned i = 'A'; i <= 'Z'; ++i) table[i] = static_cast<unsigned char>(i + 0x20);
  for (unsigned i = 0xC0; i <= 0xDF; ++i) table[i] = static_cast<unsigned char>(i + 0x20);
  constexpr std::pair<unsigned char, unsigned char> others[] = {
      {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
      {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
      {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
  for (auto [upper, lower] : others) table[upper] = lower;
  return table;
}
constexpr std::array<unsigned char, 256> LowerCase = LowerCaseTable();

// The characters Windows refuses in a file name besides control bytes; the path separators
// and the drive colon are told apart from the rest.
constexpr std::string_view PathSeparators = "/\\:";
constexpr std::string_view ForbiddenCharacters = "<>\"|?*";

// Whether the part of a name before its first dot, trailing spaces dropped, names a device:
// Windows opens the device instead of a file for such a name, whatever its extension.
bool IsDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string lower(base);
  for (char& c : lower) c = AsciiLower(c);
  static constexpr std::string_view devices[] = {"con",    "prn",     "aux",   "nul",
                                                 "conin$", "conout$", "clock$"};
  for (auto device : devices)
    if (lower == device) return true;
  if (!lower.starts_with("com") && !lower.starts_with("lpt")) return false;
  // COM and LPT with a digit, or with a superscript 1, 2 or 3: Windows' own single bytes
  // (B9, B2, B3 in its Western code page) or the same characters in UTF-8.
  const std::string_view number = std::string_view(lower).substr(3);
  static constexpr std::string_view superscripts[] = {"\xB9",     "\xB2",     "\xB3",
                                                      "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
  for (auto superscript : superscripts)
    if (number == superscript) return true;
  return false;
}

// A control byte (below 0x20, or DEL) in a member's name is shown as \xNN on every build: a
// message box or a console would otherwise act on it or drop it.
bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string LowerName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(LowerCase[static_cast<unsigned char>(c)]);
  return lower;
}

std::string NameProblem(std::string_view name) {
  if (name.empty()) return "пустое имя";
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return "в имени есть управляющий символ";
  if (name.find_first_of(PathSeparators) != std::string_view::npos)
    return "в имени есть разделитель пути";
  if (name.find_first_of(ForbiddenCharacters) != std::string_view::npos)
    return "в имени есть символ, недопустимый в именах файлов Windows";
  if (name == "." || name == "..") return "имя указывает на папку";
  // The work lists drop a line's leading spaces, so such a name would not come back as it was.
  if (name.front() == ' ') return "имя начинается с пробела";
  if (name.back() == '.' || name.back() == ' ') return "имя кончается точкой или пробелом";
  if (IsDeviceName(name)) return "имя устройства Windows";
  return {};
}

std::string DisplayMemberName(std::string_view name) {
  // The bytes between control bytes are text; each such run is converted on its own, so that no
  // control byte reaches the conversion.
  std::string out;
  while (!name.empty()) {
    std::size_t text = 0;
    while (text < name.size() && !IsControlByte(static_cast<unsigned char>(name[text]))) ++text;
    out += DisplayText(StoredTextToUtf8(name.substr(0, text)));
    if (text < name.size()) out += EscapedByte(static_cast<unsigned char>(name[text++]));
    name.remove_prefix(text);
  }
  return out;
}

std::filesystem::path MemberPath(const std::filesystem::path& folder, std::string_view name) {
  return folder / StoredNameToPath(name);
}

std::optional<std::filesystem::path> MemberFiles::FindExact(std::string_view name) const {
  std::error_code error;
  std::filesystem::path exact = MemberPath(folder_, name);
  if (std::filesystem::exists(std::filesystem::symlink_status(exact, error))) return exact;
  return std::nullopt;
}

std::string MemberFiles::Obstacle(std::string_view name) {
  for (const auto& file : FindAll(name))
    if (const char* reason = InTheWay(WhatStands(file))) return reason;
  return {};
}

std::filesystem::path MemberFiles::Locate(std::string_view name) {
  auto found = Find(name);
  return found ? *found : MemberPath(folder_, name);
}

}  // namespace lodrepack
