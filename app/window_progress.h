// What the two windows show of a run: the start button's caption and the window's title, which
// carry the step and the whole percent while a run works ("37 %", "…" while the step cannot be
// measured; "Упаковка: 37 % — LOD Repack"), what they show while they settle at their start what
// a killed run left, and the question a close during a run asks.
#pragma once

#include <string>

#include "run/dialogue.h"

namespace lodrepack {

inline constexpr const char* WindowTitle = "LOD Repack";
inline constexpr const char* StartButtonText = "Запуск";
inline constexpr const char* StopQuestion = "Прервать упаковку?";
inline constexpr const char* StopQuestionTitle = "Внимание!";
// While the folder is given back at the start; the button takes no click meanwhile.
inline constexpr const char* RecoveryButtonText = "…";
inline constexpr const char* RecoveryTitle = "Возврат папки — LOD Repack";

// The start button's caption and the window's title at one moment.
struct ProgressTexts {
  std::string button;
  std::string title;
};

struct WindowProgress {
  RunStep step = RunStep::Unpacking;
  int percent = -2;  // -1 while the step cannot be measured; -2 before any progress

  // Takes the run's progress; false when the window would show the same as it does. The run
  // tells each thousandth, the windows show whole percents.
  bool Take(const Progress& progress) {
    const int taken = progress.Percent();
    if (progress.step == step && taken == percent) return false;
    step = progress.step;
    percent = taken;
    return true;
  }

  // What the button and the title show: one figure, so that they never tell two.
  ProgressTexts Texts() const {
    const std::string figure = percent < 0 ? "…" : std::to_string(percent) + " %";
    std::string title = StepName(step);
    if (percent >= 0) title += ": " + figure;
    return {.button = figure, .title = title + " — " + WindowTitle};
  }
};

}  // namespace lodrepack
