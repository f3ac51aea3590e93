#include "archive/archive_compare.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "archive/archive_reader.h"
#include "archive/member_inflate.h"
#include "archive/member_names.h"
#include "archive/member_pieces.h"
#include "archive/memory_budget.h"
#include "base/fault.h"
#include "base/text.h"

namespace lodrepack {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool SameBytes(Bytes a, Bytes b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// The key a folder's file is matched by: the stored name that names it, lower-cased; a name no
// stored name can be starts with a NUL, which no stored name holds, and only its ASCII letters
// are lower-cased.
std::string FileKey(const std::filesystem::path& name) {
  if (const std::optional<std::string> stored = PathToStoredName(name)) return LowerName(*stored);
  std::string key(1, '\0');
  for (const char c : PathToUtf8(name)) key += AsciiLower(c);
  return key;
}

// Every plain file directly in the folder, in the order of their names.
std::vector<ComparedMember> FolderMembers(const std::filesystem::path& folder,
                                          const std::filesystem::path& given) {
  const Refusal refuse{"прочитать папку", DisplayPath(given)};
  std::error_code error;
  std::vector<std::filesystem::path> names;
  for (std::filesystem::directory_iterator item(folder, error), end; !error && item != end;
       item.increment(error))
    if (WhatStands(item->path()) == Standing::PlainFile) names.push_back(item->path().filename());
  if (error) refuse(ErrorCodeReason(error));
  std::sort(names.begin(), names.end(),
            [](const auto& x, const auto& y) { return x.native() < y.native(); });

  std::vector<ComparedMember> members;
  members.reserve(names.size());
  std::unordered_map<std::string, std::size_t> keys;
  for (const std::filesystem::path& name : names) {
    ComparedMember member;
    member.key = FileKey(name);
    member.file = folder / name;
    member.size = std::filesystem::file_size(member.file, error);
    if (error) throw Fault("прочитать файл", DisplayName(name), ErrorCodeReason(error));
    const auto [at, added] = keys.emplace(member.key, members.size());
    if (!added)
      refuse("в ней файлы «" + DisplayName(members[at->second].file) + "» и «" + DisplayName(name) +
             "», имена которых различаются лишь регистром");
    members.push_back(std::move(member));
  }
  return members;
}

std::vector<ComparedMember> ArchiveMembers(const ArchiveIndex& index) {
  std::vector<ComparedMember> members(index.entries.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const IndexEntry& entry = index.entries[i];
    members[i] = {.key = LowerName(StoredName(entry.name)),
                  .size = entry.size,
                  .place = i,
                  .entry = entry,
                  .file = {}};
  }
  return members;
}

bool Packed(const ComparedSide& side, const ComparedMember& member) {
  return !side.folder() && member.entry.packed_size != 0;
}

// The bytes the member takes where its side holds it: its stream, or its content as it is.
std::uint64_t StoredBytes(const ComparedSide& side, const ComparedMember& member) {
  return side.folder() ? member.size : StoredLength(member.entry);
}

// Whether the member is held whole while it is compared (memory_budget.h).
bool HeldWhole(const ComparedSide& side, const ComparedMember& member) {
  return member.size <= WholeMemberLimit && StoredBytes(side, member) <= WholeMemberLimit;
}

[[noreturn]] void RefuseStream(const ComparedSide& side, const ComparedMember& member,
                               const std::string& problem) {
  throw Fault(CheckArchiveOperation, DisplayName(side.path()),
              MemberLabel(member.place, member.entry) + ": " + problem);
}

// A member's content a piece at a time: an archive's member through its pieces (its stream
// inflated and judged on the way), a folder's file read as it is.
class ContentPieces {
 public:
  void Start(ComparedSide& side, const ComparedMember& member) {
    side_ = &side;
    member_ = &member;
    file_.reset();
    if (!side.folder()) {
      File& archive = side.archive();
      pieces_.Start([&archive](std::uint64_t offset,
                               std::span<std::uint8_t> into) { archive.ReadAt(offset, into); },
                    member.entry);
      return;
    }
    file_.emplace(member.file, member.size);
    left_ = member.size;
    piece_.resize(PieceBytes);
  }

  Bytes Next() {
    if (!file_) return pieces_.Next();
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(left_, PieceBytes));
    const std::span<std::uint8_t> piece(piece_.data(), length);
    if (length != 0) file_->Read(piece);
    left_ -= length;
    return piece;
  }

  // Takes the rest of a stream, to judge it whole; one that is not good is refused.
  void Finish() {
    if (!Packed(*side_, *member_)) return;
    while (!pieces_.Next().empty()) {
    }
    if (!pieces_.problem().empty()) RefuseStream(*side_, *member_, pieces_.problem());
  }

 private:
  ComparedSide* side_ = nullptr;
  const ComparedMember* member_ = nullptr;
  MemberPieces pieces_;
  std::optional<ExactFileReader> file_;
  std::uint64_t left_ = 0;
  std::vector<std::uint8_t> piece_;
};

// Room for a member held whole, made when first needed.
std::span<std::uint8_t> Room(ByteBlock& block, std::size_t size) {
  if (block.bytes == nullptr) block = ByteBlock::Allocate(WholeMemberLimit);
  return {block.bytes.get(), size};
}

// What the comparison works with, made once for every member: an inflater, room for two
// members' stored bytes and one's content held whole, and the pieces of two members' content.
class Comparer {
 public:
  // Judges the stream of a member that one side alone holds.
  void Judge(ComparedSide& side, const ComparedMember& member) {
    if (!Packed(side, member)) return;
    File& archive = side.archive();
    std::uint64_t at = member.entry.data_offset;
    const std::string problem = inflater_.Inflate(member.entry.packed_size,
                                                  [&archive, &at](std::span<std::uint8_t> into) {
                                                    archive.ReadAt(at, into);
                                                    at += into.size();
                                                  },
                                                  member.entry.size, {});
    if (!problem.empty()) RefuseStream(side, member, problem);
  }

  // Whether the two members hold the same content; either's stream, judged whole, that is not
  // good is refused.
  bool Same(ComparedSide& a, const ComparedMember& x, ComparedSide& b, const ComparedMember& y) {
    if (x.size != y.size) {
      Judge(a, x);
      Judge(b, y);
      return false;
    }
    if (HeldWhole(a, x) && HeldWhole(b, y)) return SameWhole(a, x, b, y);
    return SameInPieces(a, x, b, y);
  }

 private:
  Bytes ReadStored(ComparedSide& side, const ComparedMember& member, ByteBlock& block) {
    const std::span<std::uint8_t> into =
        Room(block, static_cast<std::size_t>(StoredBytes(side, member)));
    if (side.folder()) {
      ExactFileReader file(member.file, member.size);  // still a plain file of that size
      if (!into.empty()) file.Read(into);
    } else if (!into.empty()) {
      side.archive().ReadAt(member.entry.data_offset, into);
    }
    return into;
  }

  // Whether the member's stream, held whole, inflates to `content`.
  bool InflatesTo(const ComparedSide& side, const ComparedMember& member, Bytes stream,
                  Bytes content) {
    std::size_t at = 0;
    bool same = true;
    const std::string problem =
        inflater_.Inflate(stream, member.entry.size, [&at, &same, content](Bytes piece) {
          same = same && at + piece.size() <= content.size() &&
                 std::memcmp(piece.data(), content.data() + at, piece.size()) == 0;
          at += piece.size();
        });
    if (!problem.empty()) RefuseStream(side, member, problem);
    return same && at == content.size();
  }

  // Two members of one size, each held whole: the same stored bytes in the same form are the same
  // content (a stream judged once); else each content as it is or inflated.
  bool SameWhole(ComparedSide& a, const ComparedMember& x, ComparedSide& b,
                 const ComparedMember& y) {
    const Bytes held_x = ReadStored(a, x, stored_a_);
    const Bytes held_y = ReadStored(b, y, stored_b_);
    const bool packed_x = Packed(a, x);
    const bool packed_y = Packed(b, y);
    if (packed_x == packed_y && SameBytes(held_x, held_y)) {
      if (packed_x) {
        const std::string problem = inflater_.Inflate(held_x, x.entry.size, {});
        if (!problem.empty()) RefuseStream(a, x, problem);
      }
      return true;
    }
    if (!packed_x && !packed_y) return false;
    if (!packed_x) return InflatesTo(b, y, held_y, held_x);
    if (!packed_y) return InflatesTo(a, x, held_x, held_y);
    // Both streams: x's content taken whole, then y's stream against it.
    const std::span<std::uint8_t> content = Room(content_, static_cast<std::size_t>(x.size));
    std::size_t at = 0;
    const std::string problem =
        inflater_.Inflate(held_x, x.entry.size, [&at, content](Bytes piece) {
          if (at + piece.size() <= content.size())
            std::memcpy(content.data() + at, piece.data(), piece.size());
          at += piece.size();
        });
    if (!problem.empty()) RefuseStream(a, x, problem);
    return InflatesTo(b, y, held_y, content);
  }

  // Two members of one size, one of them too large to be held whole, a piece at a time. The same
  // stored bytes in two archives, in the same form, are compared as they are read, x's stream
  // judged on the way; else the two contents, each stream inflated and judged to its end.
  bool SameInPieces(ComparedSide& a, const ComparedMember& x, ComparedSide& b,
                    const ComparedMember& y) {
    const bool packed_x = Packed(a, x);
    if (!a.folder() && !b.folder() && packed_x == Packed(b, y) &&
        StoredLength(x.entry) == StoredLength(y.entry)) {
      if (SameStoredBytes(a, x, b, y)) {
        if (!same_stored_.problem().empty()) RefuseStream(a, x, same_stored_.problem());
        return true;
      }
      if (!packed_x) return false;
    }
    content_a_.Start(a, x);
    content_b_.Start(b, y);
    Bytes piece_x;
    Bytes piece_y;
    bool same = true;
    for (;;) {
      if (piece_x.empty()) piece_x = content_a_.Next();
      if (piece_y.empty()) piece_y = content_b_.Next();
      if (piece_x.empty() || piece_y.empty()) {
        same = piece_x.empty() && piece_y.empty();
        break;
      }
      const std::size_t length = std::min(piece_x.size(), piece_y.size());
      if (std::memcmp(piece_x.data(), piece_y.data(), length) != 0) {
        same = false;
        break;
      }
      piece_x = piece_x.subspan(length);
      piece_y = piece_y.subspan(length);
    }
    content_a_.Finish();
    content_b_.Finish();
    return same;
  }

  // Whether x's stored bytes are y's, read a piece at a time from both archives through x's
  // pieces; stops reading at the first difference, and same_stored_.problem() then says nothing.
  bool SameStoredBytes(ComparedSide& a, const ComparedMember& x, ComparedSide& b,
                       const ComparedMember& y) {
    bool same = true;
    theirs_.resize(PieceBytes);
    File& archive_a = a.archive();
    File& archive_b = b.archive();
    const std::uint64_t shift = y.entry.data_offset;
    const std::uint64_t from = x.entry.data_offset;
    same_stored_.Start(
        [&](std::uint64_t offset, std::span<std::uint8_t> into) {
          archive_a.ReadAt(offset, into);
          if (!same) return;
          const std::span<std::uint8_t> theirs(theirs_.data(), into.size());
          archive_b.ReadAt(offset - from + shift, theirs);
          same = SameBytes(into, theirs);
        },
        x.entry);
    while (same && !same_stored_.Next().empty()) {
    }
    return same;
  }

  MemberInflater inflater_;
  ByteBlock stored_a_;
  ByteBlock stored_b_;
  ByteBlock content_;
  ContentPieces content_a_;
  ContentPieces content_b_;
  MemberPieces same_stored_;
  std::vector<std::uint8_t> theirs_;
};

}  // namespace

ComparedSide::ComparedSide(const std::filesystem::path& given) : path_(OrdinaryPath(given)) {
  std::error_code error;
  const std::filesystem::file_type type = std::filesystem::status(path_, error).type();
  if (type == std::filesystem::file_type::not_found)
    throw Fault("открыть", DisplayPath(given), "такого файла или папки нет");
  if (type == std::filesystem::file_type::directory) {
    folder_ = true;
    members_ = FolderMembers(path_, given);
    return;
  }
  archive_ = File::OpenRead(path_);
  members_ = ArchiveMembers(ReadArchiveIndex(archive_, {.names = true, .data = true}));
}

std::string ComparedSide::Shown(const ComparedMember& member) const {
  return folder_ ? DisplayName(member.file) : DisplayMemberName(StoredName(member.entry.name));
}

ComparisonCounts CompareContents(ComparedSide& a, ComparedSide& b,
                                 const std::function<void(const MemberDifference&)>& difference) {
  using Kind = MemberDifference::Kind;
  std::unordered_map<std::string_view, std::size_t> in_b;
  for (std::size_t j = 0; j < b.members().size(); ++j) in_b.emplace(b.members()[j].key, j);
  std::vector<bool> matched(b.members().size());
  ComparisonCounts counts;
  auto tell = [&](const MemberDifference& found) {
    ++counts.differences;
    difference(found);
  };
  Comparer comparer;
  for (const ComparedMember& x : a.members()) {
    ++counts.members;
    const auto found = in_b.find(x.key);
    if (found == in_b.end()) {
      comparer.Judge(a, x);
      tell({Kind::OnlyInA, a.Shown(x), x.size, 0});
      continue;
    }
    const ComparedMember& y = b.members()[found->second];
    matched[found->second] = true;
    if (!comparer.Same(a, x, b, y)) tell({Kind::Content, a.Shown(x), x.size, y.size});
  }
  for (std::size_t j = 0; j < b.members().size(); ++j) {
    if (matched[j]) continue;
    const ComparedMember& y = b.members()[j];
    ++counts.members;
    comparer.Judge(b, y);
    tell({Kind::OnlyInB, b.Shown(y), 0, y.size});
  }
  return counts;
}

}  // namespace lodrepack
