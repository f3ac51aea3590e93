// What the stages of a run need of it besides their input: how many threads to work on, whether
// the user has asked the run to stop, and where to count their progress; and the few types
// these are told in. The stages know nothing of the dialogue behind them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

namespace lodrepack {

// The long steps of a run, whose progress the front ends show.
enum class RunStep { Unpacking, Packing, Checking };

// "Распаковка", "Упаковка" or "Проверка".
inline const char* StepName(RunStep step) {
  switch (step) {
    case RunStep::Unpacking:
      return "Распаковка";
    case RunStep::Packing:
      return "Упаковка";
    case RunStep::Checking:
      return "Проверка";
  }
  return "";
}

// How far a step has come, in bytes of the members.
struct Progress {
  RunStep step = RunStep::Unpacking;
  std::uint64_t done = 0;
  std::uint64_t total = 0;  // 0 when the run cannot tell how far the step has come

  // The share done in whole percent, rounded down; -1 when it cannot be told.
  int Percent() const {
    if (total == 0) return -1;
    return static_cast<int>(std::min(done, total) * 100 / total);
  }
};

// Thrown where the run finds that the user has asked it to stop.
struct RunStopped {};

class ProgressMeter;

// Handed to every stage alike.
struct StageControls {
  unsigned threads = 1;  // 1 works on the calling thread alone
  // Asked between the stage's items; yes ends the stage with RunStopped. None: never.
  std::function<bool()> stop_requested;
  // Counts the stage's bytes as they are done; none: nobody is told.
  ProgressMeter* progress = nullptr;

  void StopIfAsked() const {
    if (stop_requested && stop_requested()) throw RunStopped();
  }
};

}  // namespace lodrepack
