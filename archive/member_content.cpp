#include "archive/member_content.h"

#include <algorithm>
#include <vector>

#include "archive/member_pieces.h"
#include "base/fault.h"

namespace lodrepack {

bool HoldsMemberBytes(File& archive, const IndexEntry& entry, const std::filesystem::path& file) {
  const Standing standing = WhatStands(file);
  if (standing == Standing::Unknown)
    throw Fault("прочитать файл", DisplayName(file), InTheWay(standing));
  if (standing != Standing::PlainFile) return false;
  File opened = File::OpenRead(file);
  std::uint64_t left = opened.Size();
  if (left > entry.size) return false;
  // The file, a piece at a time, against the member's content as far as the file goes: an empty
  // file is the start of anything. Pieces as large as the file, within ChunkBytes and
  // PieceBytes, so that the many small files of a run cost little each.
  const auto piece_bytes = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(left, ChunkInflater::ChunkBytes, PieceBytes));
  MemberPieces content(piece_bytes);
  content.Start([&archive](std::uint64_t offset,
                           std::span<std::uint8_t> into) { archive.ReadAt(offset, into); },
                entry);
  std::vector<std::uint8_t> piece(piece_bytes);
  while (left > 0) {
    const std::span<std::uint8_t> bytes(
        piece.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size())));
    opened.Read(bytes);
    if (!content.Matches(bytes)) return false;
    left -= bytes.size();
  }
  return true;
}

}  // namespace lodrepack
