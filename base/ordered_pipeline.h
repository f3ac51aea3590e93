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
// - A streamed item hands what its work makes to its settling while the work runs (through a
//   bounded hand-over of the caller's), so that neither holds all of it: its settling begins
//   without waiting for its work to end. Its work goes to the workers alone, after every item
//   before it, so that the items before it are worked on whatever it waits for. If the pipeline
//   ends before such an item is settled, `abandon` is called for it, so that its work, waiting
//   to hand over, ends.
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
#include <type_traits>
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
  bool streamed = false;  // settled while it is worked on; only with several threads
};

namespace pipeline_detail {

// An item in flight, with its place in the list and what befell it.
template <typename Item>
struct Slot {
  Item item;
  std::size_t index = 0;
  std::size_t bytes = 0;
  bool streamed = false;
  std::exception_ptr fault;
  std::shared_future<void> done;  // valid once its group is on the pool
};

constexpr std::size_t NoItem = std::numeric_limits<std::size_t>::max();

}  // namespace pipeline_detail

// The pipeline's run, step by step. Its rules:
// - The window holds the items in flight, in list order, in a std::deque: items are added at its
//   back and taken from its front only, which leaves every other item where it is, so that the
//   groups handed to the workers may point at items in it.
// - With one thread there is no pool: the window holds one item at a time, which is worked on as
//   soon as it is produced, on the calling thread.
// - With several, produced items gather in a group until it holds `group_bytes` of work or a
//   quarter of a worker's share of the window's item limit (so that the workers have groups
//   enough to share however small the items are); a group not yet full is handed over anyway
//   once its first item is the next to settle, or once no more items come.
// - A worker skips an item after the earliest item whose work failed; nothing is produced once
//   any has failed.
template <typename Item, typename Produce, typename Work, typename Settle, typename Abandon>
class OrderedPipeline {
 public:
  OrderedPipeline(unsigned threads, const PipelineLimits& limits, Produce& produce, Work& work,
                  Settle& settle, Abandon& abandon)
      : limits_(limits),
        item_limit_(threads > 1 ? limits.items : 1),
        group_items_(threads > 1 ? std::max<std::size_t>(limits.items / threads / 4, 1) : 1),
        produce_(produce),
        work_(work),
        settle_(settle),
        abandon_(abandon) {
    if (threads > 1) pool_.emplace(threads);
  }

  // The streamed items not settled are abandoned before the workers are stopped, so that none
  // of them waits for ever to hand over.
  ~OrderedPipeline() {
    for (Slot& slot : window_)
      if (slot.streamed && slot.done.valid()) abandon_(slot.item);
  }
  OrderedPipeline(const OrderedPipeline&) = delete;
  OrderedPipeline& operator=(const OrderedPipeline&) = delete;

  bool Run() {
    for (;;) {
      FillWindow();
      if (window_.empty()) return true;
      if (!group_.empty() && (!producing_ || group_.front() == &window_.front())) HandOver();
      if (!SettleFront()) return false;
    }
  }

 private:
  using Slot = pipeline_detail::Slot<Item>;

  bool HasRoom() const {
    return window_.empty() || (window_.size() < item_limit_ && held_ < limits_.bytes);
  }

  // Produces items while the window has room, working on each at once without a pool, or
  // gathering them into groups for the workers.
  void FillWindow() {
    while (producing_ && HasRoom()) {
      if (first_failed_.load(std::memory_order_relaxed) != pipeline_detail::NoItem) {
        producing_ = false;
        return;
      }
      Slot& slot = window_.emplace_back();
      slot.index = next_++;
      std::optional<ItemLoad> load;
      try {
        load = produce_(slot.item);
      } catch (...) {
        slot.fault = std::current_exception();
        producing_ = false;
        return;
      }
      if (!load) {
        window_.pop_back();
        producing_ = false;
        return;
      }
      slot.bytes = load->bytes;
      held_ += slot.bytes;
      if (!pool_) {
        WorkOn(slot, 0);
        continue;
      }
      if (load->streamed) {
        if (!group_.empty()) HandOver();
        slot.streamed = true;
        group_.push_back(&slot);
        HandOver();
        continue;
      }
      group_.push_back(&slot);
      group_work_ += load->work;
      if (group_work_ >= limits_.group_bytes || group_.size() >= group_items_) HandOver();
    }
  }

  // An item's work, its fault held with it; after the earliest failed item, none is begun.
  void WorkOn(Slot& slot, unsigned worker) {
    if (slot.index > first_failed_.load(std::memory_order_relaxed)) return;
    try {
      work_(slot.item, worker);
    } catch (...) {
      slot.fault = std::current_exception();
      std::size_t earliest = first_failed_.load();
      while (slot.index < earliest && !first_failed_.compare_exchange_weak(earliest, slot.index)) {
      }
    }
  }

  void HandOver() {
    std::shared_future<void> done = pool_->Submit([this, members = group_](unsigned worker) {
      for (Slot* slot : members) WorkOn(*slot, worker);
    });
    for (Slot* slot : group_) slot->done = done;
    group_.clear();
    group_work_ = 0;
  }

  // Waits for the first item's work, raises its fault or settles it; false when settling says
  // to stop. A streamed item is settled as its work goes, and its fault raised once both end.
  bool SettleFront() {
    Slot& slot = window_.front();
    bool go_on = true;
    if (slot.streamed) {
      go_on = settle_(slot.item);
      abandon_(slot.item);  // what the settling did not take, it never will
    }
    if (slot.done.valid()) slot.done.get();
    if (slot.fault) std::rethrow_exception(slot.fault);
    if (!slot.streamed) go_on = settle_(slot.item);
    held_ -= slot.bytes;
    window_.pop_front();
    return go_on;
  }

  const PipelineLimits limits_;
  const std::size_t item_limit_;
  const std::size_t group_items_;
  Produce& produce_;
  Work& work_;
  Settle& settle_;
  Abandon& abandon_;
  std::deque<Slot> window_;  // items in flight, in order
  std::size_t held_ = 0;     // the bytes they hold
  std::size_t next_ = 0;     // the next item's place in the list
  bool producing_ = true;
  std::atomic<std::size_t> first_failed_{pipeline_detail::NoItem};  // the earliest failed work
  std::vector<Slot*> group_;  // items produced and not yet handed to a worker
  std::size_t group_work_ = 0;
  // Declared last, so that the workers have stopped before anything they use goes.
  std::optional<WorkerPool> pool_;
};

// Runs the list through to its end, or until settle says to stop:
//   produce(Item&) -> std::optional<ItemLoad>   fills the next item, or says the list has ended
//   work(Item&, unsigned worker)                the item's work; worker 0 to threads - 1, what
//                                               belongs to that worker alone is its to use
//   settle(Item&) -> bool                       takes the next finished item (a streamed one
//                                               while it is worked on); false stops there
//   abandon(Item&)                              a streamed item will not be settled: its work
//                                               must end without handing over
// Returns false when settle stopped the list, true when every item was settled; throws the
// first fault in the list's order, or what settle threw.
template <typename Item, typename Produce, typename Work, typename Settle, typename Abandon>
bool RunOrderedPipeline(unsigned threads, const PipelineLimits& limits, Produce&& produce,
                        Work&& work, Settle&& settle, Abandon&& abandon) {
  OrderedPipeline<Item, std::remove_reference_t<Produce>, std::remove_reference_t<Work>,
                  std::remove_reference_t<Settle>, std::remove_reference_t<Abandon>>
      pipeline(threads, limits, produce, work, settle, abandon);
  return pipeline.Run();
}

// The same for a list with no streamed items.
template <typename Item, typename Produce, typename Work, typename Settle>
bool RunOrderedPipeline(unsigned threads, const PipelineLimits& limits, Produce&& produce,
                        Work&& work, Settle&& settle) {
  return RunOrderedPipeline<Item>(threads, limits, produce, work, settle, [](Item&) {});
}

}  // namespace lodrepack
