#include "base/ordered_pipeline.h"

#include "base/piece_hand_over.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lodrepack {
namespace {

// A list of items run through the pipeline, with what each does, and what came out: the events
// in the order the calling thread saw them ("produce 3", "settle 3", "fault work 5").
struct ListCase {
  const char* what;
  std::size_t length = 20;
  PipelineLimits limits;
  std::vector<std::size_t> bytes;  // what item k holds (0 past the table's end)
  std::size_t fail_produce = pipeline_detail::NoItem;
  std::size_t stop_at = pipeline_detail::NoItem;  // settle says to stop at this item
  std::size_t fail_work = pipeline_detail::NoItem;
};

struct Outcome {
  std::vector<std::string> events;
  bool finished = false;
  // Broken promises, seen while running; empty when every one was kept.
  std::vector<std::string> broken;
};

Outcome RunList(const ListCase& c, unsigned threads) {
  Outcome outcome;
  const std::thread::id caller = std::this_thread::get_id();
  std::size_t next = 0, in_flight = 0, held = 0;
  std::atomic<int> working{0};
  // The item each worker saw fail, if any: a worker begins no later item after it.
  std::vector<std::size_t> failed_by(std::max(threads, 1u), pipeline_detail::NoItem);
  std::mutex broken_mutex;
  auto broken = [&](const std::string& what) {
    std::lock_guard lock(broken_mutex);
    outcome.broken.push_back(what);
  };

  auto produce = [&](std::size_t& k) -> std::optional<ItemLoad> {
    if (std::this_thread::get_id() != caller) broken("produced off the calling thread");
    if (next == c.length) return std::nullopt;
    // Read ahead only while both budgets allow, but always at least one item in flight.
    if (in_flight > 0 && (in_flight >= c.limits.items || held >= c.limits.bytes))
      broken("item " + std::to_string(next) + " produced past a budget");
    if (threads <= 1 && in_flight > 0) broken("read ahead with one thread");
    k = next++;
    outcome.events.push_back("produce " + std::to_string(k));
    if (k == c.fail_produce) throw std::runtime_error("produce " + std::to_string(k));
    const std::size_t bytes = k < c.bytes.size() ? c.bytes[k] : 0;
    ++in_flight;
    held += bytes;
    return ItemLoad{.bytes = bytes, .work = bytes};
  };
  auto work = [&](std::size_t& k, unsigned worker) {
    if (worker >= failed_by.size()) return broken("worker " + std::to_string(worker));
    ++working;
    if (threads > 1 && std::this_thread::get_id() == caller) broken("work on the calling thread");
    const std::size_t item = k;
    if (item > failed_by[worker]) broken("work begun on item " + std::to_string(item));
    k = item * 1001;  // what the work makes of the item, seen when it is settled
    --working;
    if (item != c.fail_work) return;
    failed_by[worker] = item;
    throw std::runtime_error("work " + std::to_string(item));
  };
  auto settle = [&](std::size_t& made) {
    if (std::this_thread::get_id() != caller) broken("settled off the calling thread");
    const std::size_t k = made / 1001;
    if (made != k * 1001) broken("item " + std::to_string(made) + " settled unworked");
    outcome.events.push_back("settle " + std::to_string(k));
    --in_flight;
    held -= k < c.bytes.size() ? c.bytes[k] : 0;
    return k != c.stop_at;
  };
  try {
    outcome.finished = RunOrderedPipeline<std::size_t>(threads, c.limits, produce, work, settle);
  } catch (const std::runtime_error& fault) {
    outcome.events.push_back(std::string("fault ") + fault.what());
  }
  if (working != 0) broken("work still running once the list is through");
  return outcome;
}

// The events a list must give: what one thread gives, item after item.
std::vector<std::string> Expected(const ListCase& c) {
  std::vector<std::string> events;
  for (std::size_t k = 0; k < c.length; ++k) {
    events.push_back("produce " + std::to_string(k));
    if (k == c.fail_produce || k == c.fail_work) {
      events.push_back(std::string(k == c.fail_produce ? "fault produce " : "fault work ") +
                       std::to_string(k));
      return events;
    }
    events.push_back("settle " + std::to_string(k));
    if (k == c.stop_at) return events;
  }
  return events;
}

// The settled items, and the fault, in the order the calling thread saw them; what was produced
// ahead of them aside.
std::vector<std::string> Settled(const std::vector<std::string>& events) {
  std::vector<std::string> settled;
  for (const std::string& event : events)
    if (event.rfind("produce", 0) != 0) settled.push_back(event);
  return settled;
}

std::string LastProduced(const std::vector<std::string>& events) {
  const auto last = std::find_if(events.rbegin(), events.rend(), [](const std::string& event) {
    return event.rfind("produce", 0) == 0;
  });
  return last == events.rend() ? "" : *last;
}

TEST(OrderedPipeline, SettlesInOrderAndRaisesAFaultInItsTurnWhateverTheThreads) {
  const std::vector<std::size_t> mixed = {5, 1, 40, 0, 3, 3, 3, 90, 1, 1, 2, 60, 7, 0, 0, 8};
  const ListCase cases[] = {
      {.what = "no budget"},
      {.what = "an empty list", .length = 0},
      {.what = "a budget of items", .limits = {.items = 3}},
      {.what = "a budget of bytes", .limits = {.bytes = 50}, .bytes = mixed},
      {.what = "items bigger than the budget", .limits = {.bytes = 4}, .bytes = mixed},
      {.what = "groups", .length = 60, .limits = {.items = 32, .group_bytes = 10}, .bytes = mixed},
      {.what = "groups bigger than the budget",
       .limits = {.bytes = 50, .group_bytes = 1000},
       .bytes = mixed},
      {.what = "a fault producing", .limits = {.items = 6}, .fail_produce = 9},
      {.what = "a fault producing the first", .fail_produce = 0},
      {.what = "a fault working", .limits = {.items = 6}, .fail_work = 9},
      {.what = "a fault working in a group",
       .length = 60,
       .limits = {.items = 40, .group_bytes = 30},
       .bytes = mixed,
       .fail_work = 12},
      {.what = "a fault working with the rest in its group",
       .limits = {.items = 200, .group_bytes = 1000},
       .fail_work = 3},
      {.what = "a fault working the last", .fail_work = 19},
      {.what = "settle stops", .limits = {.items = 6}, .stop_at = 4},
      {.what = "a fault working after the stop", .stop_at = 4, .fail_work = 5},
  };
  for (const ListCase& c : cases) {
    const std::vector<std::string> expected = Expected(c);
    const bool finishes = c.fail_produce == pipeline_detail::NoItem &&
                          c.fail_work == pipeline_detail::NoItem &&
                          c.stop_at == pipeline_detail::NoItem;
    for (unsigned threads : {0u, 1u, 2u, 5u}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      const Outcome outcome = RunList(c, threads);
      EXPECT_EQ(outcome.broken, std::vector<std::string>{});
      EXPECT_EQ(outcome.finished, finishes);
      if (threads <= 1) {
        EXPECT_EQ(outcome.events, expected);
      } else {
        EXPECT_EQ(Settled(outcome.events), Settled(expected));
      }
      // Nothing is produced after an item whose production failed.
      if (c.fail_produce != pipeline_detail::NoItem) {
        EXPECT_EQ(LastProduced(outcome.events), "produce " + std::to_string(c.fail_produce));
      }
    }
  }
}

// A worker may use what belongs to it alone: no two workers run at once under one number.
TEST(OrderedPipeline, AWorkersNumberIsItsAlone) {
  for (unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    std::vector<std::atomic<int>> busy(threads);
    std::atomic<bool> shared{false};
    std::size_t next = 0;
    RunOrderedPipeline<std::size_t>(
        threads, {.items = 64},
        [&](std::size_t& k) -> std::optional<ItemLoad> {
          if (next == 400) return std::nullopt;
          k = next++;
          return ItemLoad{};
        },
        [&](std::size_t&, unsigned worker) {
          if (++busy[worker] != 1) shared = true;
          std::this_thread::yield();
          --busy[worker];
        },
        [](std::size_t&) { return true; });
    EXPECT_FALSE(shared);
  }
}

// A streamed item is settled while its work runs: its work hands over more pieces than the
// hand-over holds, so the list ends only if its settling takes them as they come; two such items
// in a row, small ones between and after. When the list ends before such an item is settled (an
// earlier item's fault, a settle that stops before it or half-way through its pieces), its
// work, waiting to hand over, is abandoned and the call returns.
TEST(OrderedPipeline, AStreamedItemIsSettledWhileItsWorkRuns) {
  constexpr std::size_t Length = 7, Pieces = 10;
  auto streamed = [](std::size_t k) { return k == 2 || k == 3 || k == 5; };
  struct Item {
    std::size_t k = 0;
    std::unique_ptr<PieceHandOver> hand_over;
  };
  const struct {
    const char* what;
    std::size_t fail_work;  // an item whose work throws
    std::size_t stop_at;    // settle says to stop at this item, after taking half of a stream
    std::vector<std::string> settled;
  } rows[] = {
      {"the whole list", Length, Length, {"0", "1", "2:10", "3:10", "4", "5:10", "6"}},
      {"an earlier fault", 1, Length, {"0"}},
      {"a stop before it", Length, 1, {"0", "1"}},
      {"a stop half-way through its pieces", Length, 2, {"0", "1", "2:5"}},
  };
  for (const auto& row : rows) {
    for (unsigned threads : {2u, 3u}) {
      SCOPED_TRACE(std::string(row.what) + ", threads " + std::to_string(threads));
      std::size_t next = 0;
      std::vector<std::string> settled;
      auto produce = [&](Item& item) -> std::optional<ItemLoad> {
        if (next == Length) return std::nullopt;
        item.k = next++;
        if (!streamed(item.k)) return ItemLoad{.bytes = 1, .work = 1};
        item.hand_over = std::make_unique<PieceHandOver>(2);
        return ItemLoad{.bytes = 1, .work = 1, .streamed = true};
      };
      auto work = [&](Item& item, unsigned) {
        if (item.k == row.fail_work) throw std::runtime_error("work");
        if (!item.hand_over) return;
        const std::uint8_t byte = 1;
        for (std::size_t i = 0; i < Pieces; ++i)
          if (!item.hand_over->Put({&byte, 1}, 1)) break;
        item.hand_over->Close();
      };
      auto settle = [&](Item& item) {
        std::string text = std::to_string(item.k);
        if (item.hand_over) {
          std::size_t taken = 0;
          while ((item.k != row.stop_at || taken < Pieces / 2) && item.hand_over->Take()) ++taken;
          text += ":" + std::to_string(taken);
        }
        settled.push_back(text);
        return item.k != row.stop_at;
      };
      auto abandon = [](Item& item) { item.hand_over->Abandon(); };
      bool finished = false;
      try {
        finished = RunOrderedPipeline<Item>(threads, {.bytes = 100, .items = 100}, produce, work,
                                            settle, abandon);
      } catch (const std::runtime_error&) {
      }
      EXPECT_EQ(settled, row.settled);
      EXPECT_EQ(finished, row.settled.size() == Length);
    }
  }
}

}  // namespace
}  // namespace lodrepack
