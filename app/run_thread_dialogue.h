// The dialogue a window's run talks through from a thread of its own: every box and the
// open-archive dialog is shown on the window's thread while the run's thread waits, and while the
// window asks whether to stop the run, the run waits before its next box or step (ClosePolicy).
// Progress is handed over without waiting, and only when the whole percent or the step has
// changed, so that the run never waits for the window to draw it. Each window says how its
// thread is reached (WindowThread); the rest is the same for both.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/close_policy.h"
#include "app/window_progress.h"
#include "run/dialogue.h"

namespace lodrepack {

// How the run's thread reaches the window's thread.
struct WindowThread {
  // Runs `show` on the window's thread and returns once it has run.
  std::function<void(const std::function<void()>& show)> run_and_wait;
  // Hands progress to the window's thread without waiting; it arrives before the run's end.
  std::function<void(const WindowProgress&)> post_progress;
  // On the window's thread, just before a warning shows (only a failed run warns).
  std::function<void()> before_warning;
};

class RunThreadDialogue : public Dialogue {
 public:
  // `shown` shows the boxes, on the window's thread.
  RunThreadDialogue(Dialogue& shown, ClosePolicy& close_policy, WindowThread window)
      : shown_(shown), close_policy_(close_policy), window_(std::move(window)) {}

  Answer AskYesNo(const std::string& text, const std::string& title) override {
    Answer answer = Answer::No;
    OnWindowThread([&] { answer = shown_.AskYesNo(text, title); });
    return answer;
  }
  void Tell(const std::string& text, const std::string& title) override {
    OnWindowThread([&] { shown_.Tell(text, title); });
  }
  void Warn(const std::string& text, const std::string& title) override {
    OnWindowThread([&] {
      if (window_.before_warning) window_.before_warning();
      shown_.Warn(text, title);
    });
  }
  std::filesystem::path ChooseArchive(const std::string& filter) override {
    std::filesystem::path chosen;
    OnWindowThread([&] { chosen = shown_.ChooseArchive(filter); });
    return chosen;
  }
  std::unique_ptr<ChildProcess> LaunchMinimized(const Launch& launch) override {
    return shown_.LaunchMinimized(launch);
  }
  bool StopRequested() override { return close_policy_.StopRequested(); }
  void ShowProgress(const Progress& progress) override {
    if (abandoned_ || !handed_.Take(progress)) return;
    window_.post_progress(handed_);
  }

  // On the window's thread, before a run starts.
  void Begin() { handed_ = {}; }
  // The window is going for good: the run is asked to stop, and every box it asks for from now
  // on is answered at once as if closed (No, no archive chosen).
  void Abandon() {
    abandoned_ = true;
    close_policy_.WindowGone();
  }
  // Whether the run's thread waits for a box shown on the window's thread.
  bool waiting() const { return waiting_ > 0; }

 private:
  void OnWindowThread(const std::function<void()>& show) {
    close_policy_.StopRequested();  // no box over the question whether to stop
    if (abandoned_) return;
    ++waiting_;
    window_.run_and_wait(show);
    --waiting_;
  }

  Dialogue& shown_;
  ClosePolicy& close_policy_;
  WindowThread window_;
  std::atomic<bool> abandoned_ = false;
  std::atomic<int> waiting_ = 0;
  WindowProgress handed_;  // what was handed over last; the run's thread's own once it runs
};

}  // namespace lodrepack
