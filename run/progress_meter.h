// Counts the bytes a step of the run has done and passes the count on to the dialogue whenever
// the share done has grown by a tenth of a percent, so that a step with many small members
// costs the front ends no more than one with a few big ones.
#pragma once

#include <cstdint>
#include <limits>

#include "run/dialogue.h"

namespace lodrepack {

class ProgressMeter {
 public:
  // A meter that tells nobody, for stages run on their own.
  ProgressMeter() = default;
  explicit ProgressMeter(Dialogue& dialogue) : dialogue_(&dialogue) {}

  // A new step, of `total` bytes (0 when its progress cannot be told); shown at once.
  void Start(RunStep step, std::uint64_t total) {
    progress_ = {step, 0, total};
    next_report_ = 0;
    Report();
  }

  void Add(std::uint64_t bytes) {
    progress_.done += bytes;
    if (progress_.done >= next_report_) Report();
  }

  const Progress& progress() const { return progress_; }

 private:
  static constexpr std::uint64_t Steps = 1000;

  void Report() {
    if (dialogue_ != nullptr) dialogue_->ShowProgress(progress_);
    const std::uint64_t total = progress_.total;
    if (total == 0 || progress_.done >= total) {
      next_report_ = std::numeric_limits<std::uint64_t>::max();
      return;
    }
    // The least count whose share in thousandths is above the one just shown.
    const std::uint64_t shown = progress_.done * Steps / total;
    next_report_ = ((shown + 1) * total + Steps - 1) / Steps;
  }

  Dialogue* dialogue_ = nullptr;
  Progress progress_;
  std::uint64_t next_report_ = std::numeric_limits<std::uint64_t>::max();
};

}  // namespace lodrepack
