// Counts in Russian words: the form of a noun that agrees with a number. Every message that
// counts something (members, bytes, entries, files, lines) takes its noun's form from here.
#pragma once

#include <cstdint>
#include <string>

namespace lodrepack {

// A noun's three forms after a number: `one` after 1, 21, 101 … (but not 11, 111 …); `few`
// after 2–4, 22–24 … (but not 12–14); `many` after the rest (0, 5–20, 25 …).
struct Noun {
  const char* one;
  const char* few;
  const char* many;
};

// The form of `noun` that agrees with `count`.
const char* Agreeing(std::uint64_t count, const Noun& noun);
// The count and its noun: "1 элемент", "3 байта", "11 записей".
std::string Counted(std::uint64_t count, const Noun& noun);

// The nouns that more than one part of the program counts with; a noun only one file uses stays
// there. Each as counted ("4 байта") and after "из", "больше", "до" ("из 1 байта", "из 4 байтов").
namespace nouns {
inline constexpr Noun Bytes{"байт", "байта", "байтов"};
inline constexpr Noun OfBytes{"байта", "байтов", "байтов"};
}  // namespace nouns

}  // namespace lodrepack
