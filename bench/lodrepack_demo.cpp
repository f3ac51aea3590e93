// lodrepack-demo: writes a demo archive of a realistic mix of members.
//
//   lodrepack-demo [--profile demo|large|many-small|few-big|watch|huge] [--seed N] OUTPUT.lod
//
// Exit status: 0 written, 1 unknown profile or the file could not be written, 2 wrong command
// line (a seed that is not a decimal number below 2^32 among them).
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "testkit/demo_archive.h"

namespace {

int Usage() {
  std::cerr << "usage: lodrepack-demo [--profile demo|large|many-small|few-big|watch|huge] "
               "[--seed N] OUTPUT.lod\n";
  return 2;
}

// Decimal digits and nothing else, within 32 bits.
std::optional<std::uint32_t> ParseSeed(std::string_view text) {
  std::uint32_t seed = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seed);
  if (error != std::errc() || stop != end) return std::nullopt;
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  std::string profile = "demo", output;
  std::uint32_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--profile" && i + 1 < argc) {
      profile = argv[++i];
    } else if (argument == "--seed" && i + 1 < argc) {
      const std::optional<std::uint32_t> parsed = ParseSeed(argv[++i]);
      if (!parsed) return Usage();
      seed = *parsed;
    } else if (output.empty() && !argument.starts_with("-")) {
      output = argument;
    } else {
      return Usage();
    }
  }
  if (output.empty()) return Usage();
  try {
    auto table = lodrepack::demo::MakeArchive(lodrepack::demo::FindProfile(profile), seed);
    std::string archive = lodrepack::testing::BuildArchive(table);
    std::ofstream out(output, std::ios::binary);
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + output);
    std::cout << output << ": " << table.members.size() << " members, " << archive.size()
              << " bytes\n";
  } catch (const std::exception& error) {
    std::cerr << "lodrepack-demo: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
