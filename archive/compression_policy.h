// Which members the new archive holds compressed: the rule by name that the run packs by, the
// read-back checks by and every tool that looks at a new archive expects.
#pragma once

#include <array>
#include <string_view>

namespace lodrepack {

// A member whose lower-cased name ends with one of these is compressed; any other is carried
// over in the form the source holds it in: the very zlib stream, or its bytes as they are.
inline constexpr std::array<std::string_view, 11> PackedExtensions = {
    ".txt", ".def", ".pcx", ".h3c", ".msk", ".msg", ".fnt", ".xmi", ".pal", ".exe", ".ifr"};

inline bool IsPacked(std::string_view lower_name) {
  for (auto extension : PackedExtensions)
    if (lower_name.ends_with(extension)) return true;
  return false;
}

}  // namespace lodrepack
