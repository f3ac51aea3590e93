/*
 * Writes and reads the work lists one value per line. ListWriter appends each value with CR LF to
 * a file it creates exclusively. ListReader reads its file 64 KiB at a time, splits it at LF and
 * drops a CR just before the LF. It counts lines so that a fault can say how many lines there were
 * or which one is bad.
 */
#include "archive/work_files.h"

#include "base/fault.h"
#include "base/plural.h"

namespace lodrepack {
namespace {
// The writer always uses CR LF, but the reader also takes a bare LF, because it strips only a CR
// that stands just before the LF.
constexpr std::string_view LineEnd = "\r\n";
}

ListWriter ListWriter::Create(const std::filesystem::path& path, const FileMade& made) {
  return ListWriter(File::CreateExclusive(path, {.made = made}));
}

void ListWriter::AppendName(std::string_view name) {
  std::string line(name);
  line += LineEnd;
  file_.Write(AsBytes(line));
}

// Written in decimal with no padding: 4096 becomes "4096\r\n".
void ListWriter::AppendNumber(std::uint32_t value) { AppendName(std::to_string(value)); }

ListReader ListReader::Open(const std::filesystem::path& path) {
  return ListReader(File::OpenRead(path));
}

std::string ListReader::NextLine() {
  std::string line;
  for (;;) {
    // The buffer is refilled only once it is used up, and at_end_ stops the file from being read
    // again after it has given nothing.
    if (position_ == buffer_.size()) {
      if (at_end_) break;
      buffer_.resize(1 << 16);
      std::size_t got =
          file_.ReadSome({reinterpret_cast<std::uint8_t*>(buffer_.data()), buffer_.size()});
      buffer_.resize(got);
      position_ = 0;
      if (got == 0) {
        at_end_ = true;
        break;
      }
    }
    std::size_t newline = buffer_.find('\n', position_);
    // With no LF left in the buffer, the partial line is kept and the buffer refilled, so a line
    // can span two reads.
    if (newline == std::string::npos) {
      line.append(buffer_, position_);
      position_ = buffer_.size();
      continue;
    }
    line.append(buffer_, position_, newline - position_);
    position_ = newline + 1;
    ++line_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (!line.empty()) {  // a last line without its line end still counts
    ++line_;
    if (line.back() == '\r') line.pop_back();
    return line;
  }
  // line_ counts the lines read so far, so this tells how short the list is.
  throw Fault(
      "прочитать список", DisplayName(file_.path()),
      "в нём только " + Counted(line_, Noun{"строка", "строки", "строк"}) + ", нужно больше");
}

std::string ListReader::NextName() {
  std::string line = NextLine();
  // Only leading spaces go: tabs and trailing spaces stay part of the name.
  line.erase(0, line.find_first_not_of(' '));
  return line;
}

std::uint32_t ListReader::NextNumber() {
  std::string line = NextLine();
  std::size_t first = line.find_first_not_of(" \t");
  std::size_t last = line.find_last_not_of(" \t");
  std::uint64_t value = 0;
  bool ok = first != std::string::npos;
  // For "  42 ", first is 2 and last is 3, and value goes 4 then 42. The limit is checked after
  // every digit, so a long run of digits stops before value can overflow.
  for (std::size_t i = first; ok && i <= last; ++i) {
    ok = line[i] >= '0' && line[i] <= '9';
    value = value * 10 + static_cast<std::uint64_t>(line[i] - '0');
    ok = ok && value <= ListNumberLimit;
  }
  if (!ok)
    throw Fault("прочитать список", DisplayName(file_.path()),
                "в строке " + std::to_string(line_) + " не число от 0 до " +
                    std::to_string(ListNumberLimit));
  return static_cast<std::uint32_t>(value);
}

}  // namespace lodrepack
