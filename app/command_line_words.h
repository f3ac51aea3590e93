// What a wrong command line is told in, in one wording for the console and both windows: what is
// wrong, with the word at fault shown as outside text, then the usage and where to read more.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/text.h"

namespace lodrepack {

// How many characters of a word of the command line a message shows.
inline constexpr std::size_t ShownWordLength = 80;

// A word of the command line as a message shows it: outside text, bounded, in quotes.
inline std::string CommandWord(const std::filesystem::path& word) {
  return "«" + DisplayText(PathToUtf8(word), ShownWordLength) + "»";
}

inline std::string ExtraArgument(const std::filesystem::path& word) {
  return "лишний аргумент " + CommandWord(word);
}
inline std::string UnknownOption(const std::filesystem::path& word) {
  return "неизвестный параметр " + CommandWord(word);
}
inline constexpr const char* EmptyArchiveName = "пустое имя архива";
inline constexpr const char* NoArchiveGiven = "не указан архив";

// The lines that tell a wrong command line: "PROGRAM: WHAT", the usage, and
// "Подробнее: PROGRAM --help".
inline std::string WrongCommandLineText(const std::string& program, const std::string& what,
                                        const std::string& usage) {
  return program + ": " + what + "\n" + usage + "\nПодробнее: " + program + " --help";
}

}  // namespace lodrepack
