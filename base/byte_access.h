// Bytes read and written at an offset, wherever they are held: in a file on disk (File, in
// file.h) or in memory (MemoryFile). Code that needs no more than this (the archive's reader and
// writer) takes a ByteSource or a ByteSink, so that a test or a fuzz target can hand it bytes in
// memory and the run a file, with the same checks and the same messages.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace lodrepack {

// Where bytes are read from. A read that the bytes held cannot satisfy is a Fault naming them.
class ByteSource {
 public:
  virtual std::uint64_t Size() = 0;
  // Reads exactly bytes.size() bytes from `offset` on.
  virtual void ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) = 0;
  // How faults name these bytes: a file's name, as DisplayName shows it.
  virtual std::string FaultName() const = 0;

 protected:
  ~ByteSource() = default;  // never destroyed through this interface
};

// Where bytes are written to.
class ByteSink {
 public:
  // Writes every byte from `offset` on; a gap before `offset` reads as zeros.
  virtual void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual std::string FaultName() const = 0;

 protected:
  ~ByteSink() = default;
};

// Bytes held in memory, read and written as a file is, under a name that faults give it. A read
// past the end is refused as a file's is («прочитать файл», «файл короче, чем нужно»).
class MemoryFile final : public ByteSource, public ByteSink {
 public:
  explicit MemoryFile(std::string name, std::span<const std::uint8_t> bytes = {})
      : name_(std::move(name)), bytes_(bytes.begin(), bytes.end()) {}

  std::uint64_t Size() override { return bytes_.size(); }
  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) override;
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  std::string FaultName() const override { return name_; }

  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::string name_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace lodrepack
