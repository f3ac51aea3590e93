/*
 * Compares a repacked archive with the table it was made from and collects readable problems
 * rather than stopping at the first one. It checks the header against the rebuilt source, each
 * entry's name, reserved fields, offset, size and data, then the zeroed index tail and the file
 * length. Expected data offsets come from NewArchiveOffsets, which is advanced by each member's
 * stored length.
 */
#include "testkit/repacked_archive.h"

#include <algorithm>

#include "archive/archive_layout.h"
#include "archive/archive_writer.h"
#include "archive/compression_policy.h"
#include "archive/member_names.h"
#include "run/analysis_stage.h"

namespace lodrepack::testing {

std::vector<std::string> RepackedArchiveProblems(const std::string& lod, const ArchiveTable& table,
                                                 std::size_t limit) {
  std::vector<std::string> problems;
  auto wrong = [&problems](std::string what) { problems.push_back(std::move(what)); };
  // Below DataAreaStart the index cannot be read, so the function returns at once.
  if (lod.size() < DataAreaStart) {
    wrong("shorter than the data area: " + std::to_string(lod.size()) + " bytes");
    return problems;
  }
  // The header includes the entry count, so it must also match the source's count.
  const std::string source = BuildArchive(table);
  if (lod.compare(0, HeaderSize, source, 0, HeaderSize) != 0)
    wrong("the header is not the source's");

  NewArchiveOffsets offsets("lod.lod");
  // The limit is checked only before each entry, so one entry can push the list a few past it.
  for (std::size_t i = 0; i < table.members.size() && problems.size() < limit; ++i) {
    const MemberRow& member = table.members[i];
    const std::string which = "entry " + std::to_string(i + 1) + " (" + member.name + "): ";
    EntryBytes bytes;
    std::copy_n(
        lod.begin() + static_cast<std::ptrdiff_t>(EntryOffset(static_cast<std::uint32_t>(i))),
        EntrySize, bytes.begin());
    const IndexEntry entry = DecodeEntry(bytes);
    // The expected name field is the lower-cased name, cut or NUL-padded to NameSize.
    std::string field = LowerName(member.name);
    field.resize(NameSize, '\0');
    if (std::string(entry.name.begin(), entry.name.end()) != field) wrong(which + "name");
    if (entry.reserved1 != 0 || entry.reserved2 != 0) wrong(which + "reserved fields not zero");
    // A wrong offset shifts every later expected offset, so the loop stops instead of reporting
    // each entry.
    if (entry.data_offset != offsets.end()) {
      wrong(which + "data offset " + std::to_string(entry.data_offset) + " instead of " +
            std::to_string(offsets.end()));
      break;
    }
    if (entry.size != member.content.size()) wrong(which + "size");
    // Compressed here, or carried in the source's form: its stream, or its bytes as they are.
    const bool packed = IsPacked(LowerName(member.name));
    // Take a member stored compressed whose name IsPacked does not match: it is read for
    // packed_size bytes and must equal Compress(content), the same stream BuildArchive wrote.
    const bool stream = packed || member.compressed;
    const std::uint32_t length = stream ? entry.packed_size : entry.size;
    // Widened to 64 bits so that offset plus length cannot wrap.
    if (std::uint64_t{offsets.end()} + length > lod.size()) {
      wrong(which + "data past the end of the file");
      break;
    }
    const std::string data = lod.substr(entry.data_offset, length);
    if (packed && data != Compress(member.content)) wrong(which + "not compress() of the member");
    if (!packed && stream && data != Compress(member.content))
      wrong(which + "not the source's stream");
    if (!stream && (entry.packed_size != 0 || data != member.content))
      wrong(which + "not the member's bytes as they are");
    offsets.Next(length);
  }
  // The tail checks run only after a clean pass, when offsets.end() marks the real end of the
  // data.
  if (!problems.empty()) return problems;
  const std::size_t index_end = EntryOffset(static_cast<std::uint32_t>(table.members.size()));
  // npos, returned when everything is zero, is never below DataAreaStart; only the bytes between
  // the last slot and the data area are checked.
  if (lod.find_first_not_of('\0', index_end) < DataAreaStart)
    wrong("the index area after the last entry is not zeros");
  // The file must end exactly where the last member's data ends.
  if (lod.size() != offsets.end())
    wrong("the file is " + std::to_string(lod.size()) + " bytes, not " +
          std::to_string(offsets.end()));
  return problems;
}

}  // namespace lodrepack::testing
