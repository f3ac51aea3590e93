// What a window does when the user closes it, with or without a run at work. Both windows follow
// it; it knows nothing of windows, so that every order of events can be tried without one.
//
// - With no run working, a close ends the program at once.
// - While a run works, a close asks «Прервать упаковку?». While the question waits, the run
//   waits too, at its next step or box: nothing is written and no box of the run opens over the
//   question. Yes stops the run there, and the window closes once the run has cleaned up after
//   itself; No lets the run go on.
// - A close while the question waits, or after Yes, asks nothing more.
// - The question belongs to its run: should the run end while it waits (it was already past its
//   last step), the window takes the question away; no run can start while it waits.
// - A window that goes for good stops its run and asks nothing.
// - While a window settles, as it starts, what a killed run left in its folder (the recovery), no
//   run starts, and a close asks nothing: it is taken once the recovery has ended, which must not
//   be cut short half-way.
//
// The window's thread tells the policy what happens and does what it answers; the run's thread
// asks it whether to stop, and waits there while the question is up.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>

#include "run/dialogue.h"

namespace lodrepack {

class ClosePolicy {
 public:
  enum class Action {
    None,
    CloseWindow,  // the window closes now
    AskToStop,    // the window asks «Прервать упаковку?», then calls Answered
    TakeQuestionAway,  // the run has ended: the window closes the question as if answered No
  };

  // On the window's thread.
  bool CanStartRun() const {
    std::lock_guard lock(mutex_);
    return !running_ && !asking_ && !recovering_;
  }
  void RecoveryStarted() {
    std::lock_guard lock(mutex_);
    recovering_ = true;
  }
  Action RecoveryEnded() {
    std::lock_guard lock(mutex_);
    recovering_ = false;
    return std::exchange(close_waits_, false) ? Action::CloseWindow : Action::None;
  }
  void RunStarted() {
    std::lock_guard lock(mutex_);
    running_ = true;
    stop_ = false;
  }
  Action CloseAsked() {
    std::lock_guard lock(mutex_);
    if (recovering_) {
      close_waits_ = true;
      return Action::None;
    }
    if (asking_ || stop_) return Action::None;
    if (!running_) return Action::CloseWindow;
    asking_ = true;
    return Action::AskToStop;
  }
  Action Answered(Answer answer) {
    Action action = Action::None;
    {
      std::lock_guard lock(mutex_);
      asking_ = false;
      if (answer == Answer::Yes) {
        if (running_)
          stop_ = true;  // the window closes once the run has ended
        else
          action = Action::CloseWindow;
      }
    }
    answered_.notify_all();
    return action;
  }
  Action RunEnded() {
    std::lock_guard lock(mutex_);
    running_ = false;
    if (asking_) return Action::TakeQuestionAway;
    return stop_ ? Action::CloseWindow : Action::None;
  }
  // The window is going for good: its run stops, and from now on waits for nothing.
  void WindowGone() {
    {
      std::lock_guard lock(mutex_);
      gone_ = true;
      stop_ = true;
    }
    answered_.notify_all();
  }

  // On the run's thread, at each step and before each box: waits while the question is up, then
  // tells whether the run is to stop.
  bool StopRequested() {
    std::unique_lock lock(mutex_);
    ++paused_;
    answered_.wait(lock, [this] { return !asking_ || gone_; });
    --paused_;
    return stop_;
  }
  // Whether the run's thread waits for the question's answer now.
  bool RunPaused() const {
    std::lock_guard lock(mutex_);
    return paused_ > 0 && asking_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  bool running_ = false;
  bool asking_ = false;
  bool stop_ = false;  // Yes was answered, or the window has gone
  bool gone_ = false;
  bool recovering_ = false;
  bool close_waits_ = false;  // a close came while recovering
  int paused_ = 0;            // threads of the run waiting in StopRequested
};

}  // namespace lodrepack
