// The windows' close policy, event by event, without a window.
#include <gtest/gtest.h>

#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/close_policy.h"

namespace lodrepack {
namespace {

using Action = ClosePolicy::Action;

// One event of a window's life, as the window tells the policy: "start" (the start button is
// pressed), "close", "yes" or "no" (the question's answer), "ended" (the run has ended), "gone"
// (the window is destroyed), "recover" and "recovered" (the settling of a killed run's folder at
// the window's start begins and ends). What the policy answers is written as a word: "-" nothing,
// "close", "ask", "away" (take the question away), "refused" (no run starts).
std::string Apply(ClosePolicy& policy, const std::string& event) {
  Action action = Action::None;
  if (event == "start") {
    if (!policy.CanStartRun()) return "refused";
    policy.RunStarted();
  } else if (event == "close") {
    action = policy.CloseAsked();
  } else if (event == "yes" || event == "no") {
    action = policy.Answered(event == "yes" ? Answer::Yes : Answer::No);
  } else if (event == "ended") {
    action = policy.RunEnded();
  } else if (event == "gone") {
    policy.WindowGone();
  } else if (event == "recover") {
    policy.RecoveryStarted();
  } else if (event == "recovered") {
    action = policy.RecoveryEnded();
  } else {
    return "unknown event " + event;
  }
  switch (action) {
    case Action::None:
      return "-";
    case Action::CloseWindow:
      return "close";
    case Action::AskToStop:
      return "ask";
    case Action::TakeQuestionAway:
      return "away";
  }
  return "?";
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream stream(text);
  return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

TEST(ClosePolicy, EachOrderOfEventsGetsItsAnswer) {
  const struct {
    const char* what;
    const char* events;
    const char* answers;
    const char* run;  // what the run's thread is told at the end: "stop", "go on", or "waits"
                      // for the question's answer
    bool can_start;   // whether a run may start at the end
  } cases[] = {
      // clang-format off
      {"a close with no run closes at once",
       "close",                               "close",                   "go on", true},
      {"a close while a run works asks, and the run waits",
       "start close",                         "- ask",                   "waits", false},
      {"No lets the run go on, and its end keeps the window",
       "start close no ended",                "- ask - -",               "go on", true},
      {"after No a close asks again",
       "start close no close",                "- ask - ask",             "waits", false},
      {"Yes stops the run and closes once it has ended",
       "start close yes ended",               "- ask - close",           "stop",  true},
      {"closes while asking ask nothing",
       "start close close close yes",         "- ask - - -",             "stop",  false},
      {"closes after Yes ask nothing",
       "start close yes close close ended",   "- ask - - - close",       "stop",  true},
      {"a run that ends while asking takes the question away; No keeps the window",
       "start close ended no",                "- ask away -",            "go on", true},
      {"a Yes that comes after the run's end closes at once",
       "start close ended yes",               "- ask away close",        "go on", true},
      {"no run starts while the question is up",
       "start close ended start no start",    "- ask away refused - -",  "go on", false},
      {"no second run while one works",
       "start start",                         "- refused",               "go on", false},
      {"a window that goes stops its run",
       "start gone",                          "- -",                     "stop",  false},
      {"a window that goes while asking stops its run",
       "start close gone",                    "- ask -",                 "stop",  false},
      {"a new run forgets the last one's Yes",
       "start close yes ended start",         "- ask - close -",         "go on", false},
      {"no run starts while the folder is given back, one may after",
       "recover start recovered",             "- refused -",             "go on", true},
      {"a close while the folder is given back asks nothing and closes at its end",
       "recover close close recovered",       "- - - close",             "go on", true},
      {"the end of the recovery with no close keeps the window",
       "recover recovered start",             "- - -",                   "go on", false},
      {"after the recovery a close during a run asks as ever",
       "recover recovered start close",       "- - - ask",               "waits", false},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClosePolicy policy;
    std::vector<std::string> answers;
    for (const std::string& event : Words(c.events)) answers.push_back(Apply(policy, event));
    EXPECT_EQ(answers, Words(c.answers));
    EXPECT_EQ(policy.CanStartRun(), c.can_start);
    if (c.run != std::string("waits")) {
      EXPECT_EQ(policy.StopRequested() ? "stop" : "go on", std::string(c.run));
      continue;
    }
    auto told = std::async(std::launch::async, [&policy] { return policy.StopRequested(); });
    while (!policy.RunPaused()) std::this_thread::yield();
    policy.WindowGone();  // lets it go
    EXPECT_TRUE(told.get());
  }
}

// The run's thread asks whether to stop while the question is up: it waits there for the answer,
// whichever it is, or for the window to go.
TEST(ClosePolicy, TheRunWaitsWhileTheQuestionIsUp) {
  for (const std::string answer : {"yes", "no", "gone"}) {
    SCOPED_TRACE(answer);
    ClosePolicy policy;
    Apply(policy, "start");
    ASSERT_EQ(Apply(policy, "close"), "ask");
    auto stop = std::async(std::launch::async, [&policy] { return policy.StopRequested(); });
    // The run's thread is seen waiting before the answer is given, so the answer it returns is
    // the one given after it began to wait.
    while (!policy.RunPaused()) std::this_thread::yield();
    Apply(policy, answer);
    EXPECT_EQ(stop.get(), answer != "no");
    EXPECT_FALSE(policy.RunPaused());
  }
}

}  // namespace
}  // namespace lodrepack
