// lodrepack-demo: writes a demo archive of a realistic mix of members.
//
//   lodrepack-demo [--profile demo|large|many-small|few-big] [--seed N] OUTPUT.lod
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "testkit/demo_archive.h"

int main(int argc, char** argv) {
  std::string profile = "demo", output;
  std::uint32_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--profile" && i + 1 < argc)
      profile = argv[++i];
    else if (argument == "--seed" && i + 1 < argc)
      seed = static_cast<std::uint32_t>(std::stoul(argv[++i]));
    else if (output.empty() && !argument.starts_with("-"))
      output = argument;
    else
      output.clear(), i = argc;
  }
  if (output.empty()) {
    std::cerr << "usage: lodrepack-demo [--profile demo|large|many-small|few-big] [--seed N] "
                 "OUTPUT.lod\n";
    return 2;
  }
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
