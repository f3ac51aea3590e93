// The progress meter: how often the run tells its dialogue how far a step has come.
#include "run/progress_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "testkit/scripted_dialogue.h"

namespace lodrepack {
namespace {

using testing::ScriptedDialogue;

// Many small members cost the front end no more than a thousand progress calls a step, and
// the last shows the whole.
TEST(ProgressMeter, TellsTheDialogueOncePerThousandthAndAtTheEnd) {
  for (const std::uint64_t total : {std::uint64_t{7}, std::uint64_t{999}, std::uint64_t{123457}}) {
    SCOPED_TRACE(total);
    ScriptedDialogue dialogue;
    ProgressMeter meter(dialogue);
    meter.Start(RunStep::Packing, total);
    for (std::uint64_t i = 0; i < total; ++i) meter.Add(1);
    const auto& shown = dialogue.progress;
    EXPECT_LE(shown.size(), 1001u);
    EXPECT_EQ(shown.size(), std::min<std::uint64_t>(total, 1000) + 1);
    EXPECT_EQ(shown.back().done, total);
    EXPECT_EQ(shown.back().Percent(), 100);
  }
}

}  // namespace
}  // namespace lodrepack
