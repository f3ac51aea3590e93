// Pieces of bytes handed from the thread that makes them to the one that takes them, in order,
// with no more than a set number of bytes waiting: the maker waits while they are at the limit.
// The taker may abandon the pieces, and the maker then stops waiting and drops what it would
// hand over.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace lodrepack {

class PieceHandOver {
 public:
  // One piece, with a count the maker gives it (how much of its work it stands for).
  struct Piece {
    std::vector<std::uint8_t> bytes;
    std::uint64_t count = 0;
  };

  explicit PieceHandOver(std::size_t limit) : limit_(limit) {}

  // The maker's side. Hands a copy of `bytes` over, once the pieces waiting leave room for it
  // (a piece is always let through when none waits); false when the taker has abandoned them.
  bool Put(std::span<const std::uint8_t> bytes, std::uint64_t count) {
    std::unique_lock lock(mutex_);
    room_.wait(lock,
               [&] { return abandoned_ || waiting_ == 0 || waiting_ + bytes.size() <= limit_; });
    if (abandoned_) return false;
    pieces_.push_back({{bytes.begin(), bytes.end()}, count});
    waiting_ += bytes.size();
    ready_.notify_one();
    return true;
  }
  // No more pieces come, whether the work ended well or not.
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_one();
  }

  // The taker's side. The next piece, waiting for it; nothing once the maker has closed and
  // every piece has been taken.
  std::optional<Piece> Take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !pieces_.empty(); });
    if (pieces_.empty()) return std::nullopt;
    Piece piece = std::move(pieces_.front());
    pieces_.pop_front();
    waiting_ -= piece.bytes.size();
    room_.notify_one();
    return piece;
  }
  // The taker takes no more: the maker's Put returns false from now on, at once.
  void Abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    pieces_.clear();
    waiting_ = 0;
    room_.notify_one();
  }

 private:
  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable room_;   // the maker waits here
  std::condition_variable ready_;  // the taker waits here
  std::deque<Piece> pieces_;
  std::size_t waiting_ = 0;  // the bytes of the pieces waiting
  bool closed_ = false;
  bool abandoned_ = false;
};

}  // namespace lodrepack
