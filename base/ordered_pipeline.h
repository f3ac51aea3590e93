// The ordered pipeline: a list of items, each produced, worked on and settled, where only the
// work runs on several threads and everything else keeps the list's order.
//
// - Items are produced in order by the calling thread. It reads ahead while the items in flight
//   (produced and not yet settled) hold fewer than `limits.bytes` bytes and number fewer than
//   `limits.items`; one item is always in flight, whatever it holds.
// - Their work runs on a pool of `threads` workers, handed over in groups of about
//   `limits.group_bytes` of work, so that handing it over costs little beside the work. With one
//   thread it runs on the calling thread, and each item is settled before the next is produced.
// - Items are settled on the calling thread, strictly in order.
// - A fault thrown while producing or working on an item is held with that item and raised when
//   its turn to be settled comes: every item before it has been settled, none after it is.
//   Once a fault is caught nothing more is produced, and no work is begun on an item after it.
//
// So with any number of threads, whatever the settling does (the files, the messages, the
// failure) comes out exactly as with one. When the call returns or throws, no work is running.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <deque>
#include <exception>
#include <future>
#include <limits>
#include <optional>
#include <vector>

#include "base/worker_pool.h"

namespace lodrepack {

// What the items in flight may take, and how they go to the workers.
struct PipelineLimits {
  std::size_t bytes = std::numeric_limits<std::size_t>::max();
  std::size_t items = std::numeric_limits<std::size_t>::max();
  // A group closes once its items' work adds up to this much; 0 hands each item over alone.
  std::size_t group_bytes = 0;
};

// What a produced item holds and asks of a worker.
struct ItemLoad {
  std::size_t bytes = 0;  // memory it holds until it is settled
  std::size_t work = 0;   // the size of its work, counted towards its group
};

namespace pipeline_detail {

// An item in flight, with its place in the list and what befell it.
template <typename Item>
struct Slot {
  Item item;
  std::size_t index = 0;
  std::size_t bytes = 0;
  std::exception_ptr fault;
  std::shared_future<void> done;  // valid once its group is on the pool
};

constexpr std::size_t NoItem = std::numeric_limits<std::size_t>::max();

}  // namespace pipeline_detail

// Runs the list through to its end, or until settle says to stop:
//   produce(Item&) -> std::optional<ItemLoad>   fills the next item, or says the list has ended
//   work(Item&, unsigned worker)                the item's work; worker 0 to threads - 1, what
//                                               belongs to that worker alone is its to use
//   settle(Item&) -> bool                       takes the next finished item; false stops there
// Returns false when settle stopped the list, true when every item was settled; throws the
// first fault in the list's order, or what settle threw.
template <typename Item, typename Produce, typename Work, typename Settle>
bool RunOrderedPipeline(unsigned threads, const PipelineLimits& limits, Produce&& produce,
                        Work&& work, Settle&& settle) {
  using Slot = pipeline_detail::Slot<Item>;
  const bool pooled = threads > 1;
  const std::size_t item_limit = pooled ? limits.items : 1;
  // A group takes at most a quarter of a worker's share of the window, so that the workers have
  // groups enough to share however small the items are.
  const std::size_t group_items = pooled ? std::max<std::size_t>(item_limit / threads / 4, 1) : 1;

  std::deque<Slot> window;  // items in flight, in order
  std::size_t held = 0;     // the bytes they hold
  std::size_t next = 0;     // the next item's place in the list
  bool producing = true;
  std::atomic<std::size_t> first_failed{pipeline_detail::NoItem};  // the earliest failed work

  auto work_on = [&work, &first_failed](Slot& slot, unsigned worker) {
    if (slot.index > first_failed.load(std::memory_order_relaxed)) return;
    try {
      work(slot.item, worker);
    } catch (...) {
      slot.fault = std::current_exception();
      std::size_t earliest = first_failed.load();
      while (slot.index < earliest && !first_failed.compare_exchange_weak(earliest, slot.index)) {
      }
    }
  };

  std::vector<Slot*> group;  // items produced and not yet handed to a worker
  std::size_t group_work = 0;
  // Declared last, so that the workers have stopped before anything they use goes.
  std::optional<WorkerPool> pool;
  if (pooled) pool.emplace(threads);
  auto hand_over = [&] {
    std::shared_future<void> done = pool->Submit([&work_on, members = group](unsigned worker) {
      for (Slot* slot : members) work_on(*slot, worker);
    });
    for (Slot* slot : group) slot->done = done;
    group.clear();
    group_work = 0;
  };

  for (;;) {
    while (producing && (window.empty() || (window.size() < item_limit && held < limits.bytes))) {
      if (first_failed.load(std::memory_order_relaxed) != pipeline_detail::NoItem) {
        producing = false;
        break;
      }
      Slot& slot = window.emplace_back();
      slot.index = next++;
      std::optional<ItemLoad> load;
      try {
        load = produce(slot.item);
      } catch (...) {
        slot.fault = std::current_exception();
        producing = false;
        break;
      }
      if (!load) {
        window.pop_back();
        producing = false;
        break;
      }
      slot.bytes = load->bytes;
      held += slot.bytes;
      if (!pool) {
        work_on(slot, 0);
        continue;
      }
      group.push_back(&slot);
      group_work += load->work;
      if (group_work >= limits.group_bytes || group.size() >= group_items) hand_over();
    }
    if (window.empty()) return true;
    // A group not yet full waits for more items while the workers have others, until its first
    // item is the next to settle or no more items come.
    if (!group.empty() && (!producing || group.front() == &window.front())) hand_over();

    Slot& slot = window.front();
    if (slot.done.valid()) slot.done.get();
    if (slot.fault) std::rethrow_exception(slot.fault);
    const bool go_on = settle(slot.item);
    held -= slot.bytes;
    window.pop_front();
    if (!go_on) return false;
  }
}

}  // namespace lodrepack
