// When a page's web process ends: a reload first, the error page when it ends again soon.

#include "shell/platform/web_process_recovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::platform::WebProcessRecovery;
using Action = WebProcessRecovery::Action;
using namespace std::chrono_literals;

// A story of what happened, each step at a time after the start, and the actions the ends got.
struct Step {
  // The steps are a process end, a finished page load and a press of the error page's try-again
  // button. at is the offset from the start.
  enum Kind { ended, loaded, reload_pressed } kind;
  std::chrono::milliseconds at;
};

struct Story {
  std::string name;
  std::vector<Step> steps;
  std::vector<Action> actions;  // one per end, in order
};

class Recovery : public testing::TestWithParam<Story> {};

TEST_P(Recovery, AnswersEachEnd) {
  WebProcessRecovery recovery;
  // A default time point serves as the start, so each step's time is exact and no real clock is
  // read.
  const auto start = WebProcessRecovery::Clock::time_point{};
  std::vector<Action> actions;
  for (const Step& step : GetParam().steps) {
    // Only ends produce an action; loads and presses only change what the next end decides.
    if (step.kind == Step::ended) actions.push_back(recovery.on_ended(start + step.at));
    if (step.kind == Step::loaded) recovery.on_loaded(start + step.at);
    if (step.kind == Step::reload_pressed) recovery.on_reload_requested();
  }
  EXPECT_EQ(actions, GetParam().actions);
}

// A first end reloads. An end before the reload's load, or within quick_end after it, shows the
// error page. An end exactly quick_end after the load reloads, but one a millisecond earlier does
// not. Loads that follow no reload start no window, and the try-again button starts a new one.
// Story names become the test names.
INSTANTIATE_TEST_SUITE_P(
    Stories, Recovery,
    testing::Values(
        Story{"FirstEndReloads", {{Step::loaded, 0ms}, {Step::ended, 60s}}, {Action::reload}},
        Story{"EndSoonAfterTheReloadShowsTheErrorPage",
              {{Step::loaded, 0ms}, {Step::ended, 60s}, {Step::loaded, 61s}, {Step::ended, 64s}},
              {Action::reload, Action::show_error_page}},
        Story{"EndWhileTheReloadLoadsShowsTheErrorPage",
              {{Step::ended, 5s}, {Step::ended, 6s}}, {Action::reload, Action::show_error_page}},
        Story{"EndLongAfterTheReloadReloadsAgain",
              {{Step::ended, 5s}, {Step::loaded, 6s}, {Step::ended, 6s + WebProcessRecovery::quick_end}},
              {Action::reload, Action::reload}},
        Story{"JustInsideTheQuickTimeCountsAsSoon",
              {{Step::ended, 5s}, {Step::loaded, 6s}, {Step::ended, 6s + WebProcessRecovery::quick_end - 1ms}},
              {Action::reload, Action::show_error_page}},
        Story{"LoadsThatAreNoReloadDoNotCount",
              {{Step::loaded, 0ms}, {Step::loaded, 1s}, {Step::ended, 2s}}, {Action::reload}},
        Story{"TheErrorPageButtonTriesAgainAndAQuickEndShowsTheErrorPageAgain",
              {{Step::ended, 1s}, {Step::loaded, 2s}, {Step::ended, 3s}, {Step::reload_pressed, 20s},
               {Step::loaded, 21s}, {Step::ended, 22s}},
              {Action::reload, Action::show_error_page, Action::show_error_page}},
        Story{"AfterTheErrorPageALongLivedPageIsReloadedOnItsNextEnd",
              {{Step::ended, 1s}, {Step::loaded, 2s}, {Step::ended, 3s}, {Step::reload_pressed, 20s},
               {Step::loaded, 21s}, {Step::ended, 300s}},
              {Action::reload, Action::show_error_page, Action::reload}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
