// Archives of a realistic mix of members, made from a seed: paletted images, run-length
// sprites, text tables, palettes, masks, fonts, music and some incompressible blobs. The same
// profile and seed give the same bytes on every platform.
#pragma once

#include <cstdint>
#include <string>

#include "testkit/archive_builder.h"

namespace lodrepack::demo {

struct Profile {
  std::string name;
  std::uint32_t members = 0;
  std::uint64_t total_bytes = 0;  // about this much member data before compression
};

// "demo": a few hundred members, a few MB; "large": about 6,000 members and 100 MB;
// "many-small": 10,000 members of a few KB; "few-big": a few members of several MB; "watch":
// 100 members and 250 MB, whose packing lasts some seconds under wine, long enough to watch a
// window while it works; "huge": a 600 MiB member stored, a 300 MiB one compressed and a 64 MiB
// sound compressed (964 MiB, about 2 GB of memory to make, for measuring memory that must not
// grow with a member).
Profile FindProfile(const std::string& name);

testing::ArchiveTable MakeArchive(const Profile& profile, std::uint32_t seed = 1);

}  // namespace lodrepack::demo
