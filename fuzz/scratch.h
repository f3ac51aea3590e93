// A scratch folder for one fuzzing process: in memory where the system offers it, named after
// the process so that several fuzzers can run side by side, and removed when the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace lodrepack::fuzz {

// The folder, created on first use.
const std::filesystem::path& ScratchFolder();

// Writes the input to a file of that name in the scratch folder and returns its path.
std::filesystem::path WriteInput(const char* name, const std::uint8_t* data, std::size_t size);

// Empties the scratch folder, whatever a run left in it.
void EmptyScratchFolder();

}  // namespace lodrepack::fuzz
