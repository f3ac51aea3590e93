// A very large run of zero bytes that takes no memory: pages mapped to the system's zero page, so
// that a test can hand a content of gigabytes to code that wants it in memory. Only where the
// system maps such pages without taking memory for them (not on Windows): elsewhere empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lodrepack::testing {

class ZeroPages {
 public:
  explicit ZeroPages(std::size_t size);
  ~ZeroPages();
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;

  // The zeros; empty where they cannot be had.
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace lodrepack::testing
