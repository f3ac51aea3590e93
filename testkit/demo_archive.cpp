#include "testkit/demo_archive.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace lodrepack::demo {
namespace {

// A small deterministic generator: mt19937's raw output is the same everywhere.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  std::uint32_t Below(std::uint32_t limit) { return limit == 0 ? 0 : Next() % limit; }
  std::uint32_t Next() { return static_cast<std::uint32_t>(engine_()); }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next() >> 24); }

 private:
  std::mt19937 engine_;
};

// An 8-bit image: flat areas, gradients and a little noise, as drawn game art is.
std::string PalettedImage(Random& random, std::size_t size) {
  std::string pixels(size, '\0');
  std::size_t width = 64 + random.Below(256);
  std::uint8_t base = random.Byte();
  for (std::size_t i = 0; i < size; ++i) {
    std::size_t x = i % width, y = i / width;
    std::uint8_t value = static_cast<std::uint8_t>(base + (x / 16) + (y / 8) * 3);
    if (random.Below(16) == 0) value = random.Byte();
    pixels[i] = static_cast<char>(value);
  }
  return pixels;
}

// A sprite as runs: a count byte followed by a colour, long transparent stretches between.
std::string RunLengthSprite(Random& random, std::size_t size) {
  std::string data;
  data.reserve(size);
  while (data.size() < size) {
    if (random.Below(3) == 0) {
      data.append(std::min<std::size_t>(size - data.size(), 8 + random.Below(120)), '\0');
    } else {
      data += static_cast<char>(random.Below(64));
      data += static_cast<char>(random.Byte() & 0x3F);
    }
  }
  data.resize(size);
  return data;
}

std::string TextTable(Random& random, std::size_t size) {
  static const char* words[] = {"Apple", "Table", "River",  "Stone", "Cloud", "Paper", "Glass",
                                "Tower", "Field", "Light",  "Alpha", "Beta",  "Gamma", "Delta",
                                "Omega", "Width", "Height", "Count", "Index", "Value"};
  std::string text;
  while (text.size() < size) {
    text += words[random.Below(20)];
    text += '\t';
    text += std::to_string(random.Below(5000));
    text += random.Below(6) == 0 ? "\r\n" : "\t";
  }
  text.resize(size);
  return text;
}

std::string Palette(Random& random) {
  std::string palette(768, '\0');
  int shift = static_cast<int>(random.Below(32));
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c)
      palette[i * 3 + c] = static_cast<char>((i * (c + 1) + shift) & 0xFF);
  return palette;
}

std::string Blob(Random& random, std::size_t size) {
  std::string data(size, '\0');
  for (auto& c : data) c = static_cast<char>(random.Byte());
  return data;
}

// A sound: 16-bit samples of a triangle wave with a little noise, which zlib shrinks by a fifth
// or so. Integers only, so that every platform makes the same bytes.
std::string Sound(Random& random, std::size_t size) {
  std::string samples(size, '\0');
  const std::size_t period = 200 + random.Below(400);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const std::size_t phase = (i / 2) % period;
    const int rise = static_cast<int>(phase < period / 2 ? phase : period - phase);
    const int sample = rise * 64 + static_cast<int>(random.Below(512)) - 256;
    samples[i] = static_cast<char>(sample & 0xFF);
    samples[i + 1] = static_cast<char>((sample >> 8) & 0xFF);
  }
  return samples;
}

struct Kind {
  const char* extension;
  unsigned weight;       // how often it occurs
  unsigned size_factor;  // relative size
};

// Most of a game archive is art; text, palettes and masks are small; .wav and .bin are carried
// over as they are.
constexpr Kind Kinds[] = {
    {".pcx", 30, 8}, {".def", 30, 10}, {".txt", 8, 2}, {".pal", 4, 0},
    {".msk", 8, 1},  {".fnt", 2, 4},   {".xmi", 2, 3}, {".h3c", 1, 6},
    {".msg", 2, 1},  {".ifr", 1, 2},   {".wav", 4, 8}, {".bin", 2, 4},
};

std::string Content(Random& random, const Kind& kind, std::size_t size) {
  std::string ext = kind.extension;
  if (ext == ".pal") return Palette(random);
  if (ext == ".pcx")
    return random.Below(20) == 0 ? Blob(random, size) : PalettedImage(random, size);
  if (ext == ".def" || ext == ".msk" || ext == ".fnt") return RunLengthSprite(random, size);
  if (ext == ".txt" || ext == ".msg") return TextTable(random, size);
  return Blob(random, size);
}

// "huge": members far larger than anything the run keeps in flight. One the source holds stored
// and one it holds compressed, both of kinds the run compresses, and a sound that it carries as
// the source's stream; no two alike in size, so that a figure tells which one it comes from.
testing::ArchiveTable HugeArchive(Random& random) {
  constexpr std::size_t MiB = std::size_t{1} << 20;
  testing::ArchiveTable table;
  table.members.push_back({"HUGE0001.PCX", PalettedImage(random, 600 * MiB), false, {}});
  table.members.push_back({"HUGE0002.DEF", RunLengthSprite(random, 300 * MiB), true, {}});
  table.members.push_back({"BIG.WAV", Sound(random, 64 * MiB), true, {}});
  return table;
}

}  // namespace

Profile FindProfile(const std::string& name) {
  if (name == "demo") return {name, 300, 3'000'000};
  if (name == "large") return {name, 6000, 100'000'000};
  if (name == "many-small") return {name, 10000, 30'000'000};
  if (name == "few-big") return {name, 6, 40'000'000};
  if (name == "watch") return {name, 100, 250'000'000};
  if (name == "huge") return {name, 3, 964ull << 20};
  throw std::invalid_argument("unknown profile " + name);
}

testing::ArchiveTable MakeArchive(const Profile& profile, std::uint32_t seed) {
  Random random(seed);
  if (profile.name == "huge") return HugeArchive(random);
  unsigned total_weight = 0, weighted_size = 0;
  for (const Kind& kind : Kinds) {
    total_weight += kind.weight;
    weighted_size += kind.weight * kind.size_factor;
  }
  // The size of one unit of size_factor, so that the members add up to about total_bytes.
  const double unit = static_cast<double>(profile.total_bytes) * total_weight /
                      std::max(1u, weighted_size) / std::max(1u, profile.members);

  testing::ArchiveTable table;
  for (std::uint32_t i = 0; i < profile.members; ++i) {
    unsigned pick = random.Below(total_weight);
    const Kind* kind = &Kinds[0];
    for (const Kind& k : Kinds) {
      if (pick < k.weight) {
        kind = &k;
        break;
      }
      pick -= k.weight;
    }
    const double mean = unit * kind->size_factor;
    const std::size_t size = static_cast<std::size_t>(mean * (0.5 + random.Below(1000) / 1000.0));
    // Stored names are upper case: a letter and 7 digits.
    std::string digits = std::to_string(i % 10'000'000);
    std::string name = std::string(1, "ABCDEFGHIJKLMNOP"[i % 16]) +
                       std::string(7 - digits.size(), '0') + digits + kind->extension;
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
      return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    table.members.push_back({name, Content(random, *kind, size), random.Below(2) == 0, {}});
  }
  return table;
}

}  // namespace lodrepack::demo
