/*
 * Steps the start-up state machine by hand and checks its order, tick counts and fades.
 * StartupSequence acts through the StartupActions interface, so RecordingActions can log the calls
 * and supply the two outcomes that steer it: the content result and whether the web server starts.
 * The tests share no state, and time passes only through tick().
 */
#include "app/startup_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every effect; the content result and web-server start are set by
// the test.
struct RecordingActions : StartupActions {
  std::vector<std::string> events;
  // Pairs of alpha and colour-key flag, kept apart from events so that the fades do not swamp the
  // list of effects.
  std::vector<std::pair<int, bool>> alphas;
  // 0 means the fetch is pending, 100 that it succeeded and -1 that it failed.
  float result = 0.0f;
  bool webServerStarts = true;
  int panelAdvances = 0;
  int serviceTicks = 0;
  // Set after construction, because the sequence needs the actions first; without it the nested
  // tick is skipped.
  StartupSequence* sequence = nullptr;
  bool tickInsideInitialise = false;

  void advancePanel() override { ++panelAdvances; }
  void setSplashAlpha(uint8_t alpha, bool colourKey) override { alphas.emplace_back(alpha, colourKey); }
  void startContentFetch() override { events.push_back("fetch"); }
  float contentResult() override { return result; }
  void exitProcess(int code) override { events.push_back("exit " + std::to_string(code)); }
  bool startWebServerThread() override {
    events.push_back("web");
    return webServerStarts;
  }
  void showMessage(const std::string& text, const std::string& caption) override {
    events.push_back("message " + text + "|" + caption);
  }
  void showVersionLabel(const std::string& text) override { events.push_back("label " + text); }
  void loadScreensaverPictures() override { events.push_back("screensaver"); }
  void initialiseServer() override {
    events.push_back("initialise");
    // A message box inside the tick lets timer ticks through: they must do nothing.
    if (tickInsideInitialise && sequence) sequence->tick();
  }
  void launchBrowserAndShell() override { events.push_back("launch"); }
  void createCaptureSinks() override { events.push_back("sinks"); }
  void hideMainWindow() override { events.push_back("hide"); }
  void addTrayIcon() override { events.push_back("tray"); }
  void announceBrowser() override { events.push_back("announce"); }
  void startStreamEngine() override { events.push_back("engine"); }
  void showBrowser() override { events.push_back("show browser"); }
  void serviceTick() override { ++serviceTicks; }
  void quit() override { events.push_back("quit"); }
};

// Ticks until the step changes; returns the number of ticks it took.
int ticksIn(StartupSequence& sequence, StartupStep step) {
  // The tick that leaves the step is counted too, and the result is 0 when the sequence is not in
  // that step. The 10,000 limit keeps a stuck step from hanging the test.
  int ticks = 0;
  while (sequence.step() == step && ticks < 10000) {
    sequence.tick();
    ++ticks;
  }
  return ticks;
}

// Alphas from index FROM on, so a test can mark the list's size before a fade and look at that
// fade alone.
std::vector<int> alphaValues(const RecordingActions& actions, std::size_t from) {
  std::vector<int> values;
  for (std::size_t i = from; i < actions.alphas.size(); ++i) values.push_back(actions.alphas[i].first);
  return values;
}

TEST(StartupSequence, RunsEveryStepWithTheFixedTickCountsAndFades) {
  RecordingActions actions;
  StartupSequence sequence(actions);
  actions.sequence = &sequence;
  actions.tickInsideInitialise = true;

  EXPECT_EQ(ticksIn(sequence, StartupStep::FetchContent), 1);
  for (int i = 0; i < 5; ++i) sequence.tick();  // waits while the fetch is pending
  EXPECT_EQ(sequence.step(), StartupStep::AwaitContent);
  actions.result = 100.0f;
  EXPECT_EQ(ticksIn(sequence, StartupStep::AwaitContent), 1);
  EXPECT_EQ(ticksIn(sequence, StartupStep::StartServers), 1);

  std::size_t mark = actions.alphas.size();
  EXPECT_EQ(ticksIn(sequence, StartupStep::SplashFadeIn), 32);
  std::vector<int> fadeIn = alphaValues(actions, mark);
  ASSERT_EQ(fadeIn.size(), 33u);  // the last tick also sets 255
  // The increments shrink from 16, 15, 14 at the start to 4, 3, 1 at the end: the fade starts fast
  // and settles slowly.
  EXPECT_EQ(std::vector<int>(fadeIn.begin(), fadeIn.begin() + 5), (std::vector<int>{0, 16, 31, 45, 59}));
  EXPECT_EQ(std::vector<int>(fadeIn.end() - 4, fadeIn.end()), (std::vector<int>{247, 251, 254, 255}));
  for (const auto& [alpha, key] : std::vector(actions.alphas.begin() + static_cast<long>(mark), actions.alphas.end()))
    EXPECT_TRUE(key) << alpha;

  EXPECT_EQ(ticksIn(sequence, StartupStep::SplashHold), 61);

  mark = actions.alphas.size();
  EXPECT_EQ(ticksIn(sequence, StartupStep::SplashFadeOut), 32);
  std::vector<int> fadeOut = alphaValues(actions, mark);
  ASSERT_EQ(fadeOut.size(), 33u);  // the last tick also sets 0
  EXPECT_EQ(std::vector<int>(fadeOut.begin(), fadeOut.begin() + 3), (std::vector<int>{255, 239, 223}));
  // The 32 ticks themselves end at 0 here, and the extra closing value repeats it, hence two
  // zeros.
  EXPECT_EQ(std::vector<int>(fadeOut.end() - 4, fadeOut.end()), (std::vector<int>{7, 3, 0, 0}));

  EXPECT_EQ(ticksIn(sequence, StartupStep::HideWindow), 3);
  EXPECT_EQ(ticksIn(sequence, StartupStep::AnnounceBrowser), 31);

  mark = actions.alphas.size();
  EXPECT_EQ(ticksIn(sequence, StartupStep::OpeningRamp), 32);
  // Index mark is the ramp's first alpha, the one set right after the earlier steps.
  EXPECT_FALSE(actions.alphas[mark].second) << "the opening ramp has no colour key";
  EXPECT_EQ(actions.alphas.back().first, 255);

  // The whole list is compared, so an effect that is missing, repeated or out of order fails the
  // test. The web server must come before the server is initialised, and the browser is shown
  // last.
  EXPECT_EQ(actions.events,
            (std::vector<std::string>{"fetch", "web", std::string("label ") + kVersionLabelText,
                                      "screensaver", "initialise", "launch", "sinks", "hide", "tray",
                                      "announce", "engine", "show browser"}));

  for (int i = 0; i < 64; ++i) sequence.tick();
  EXPECT_EQ(sequence.step(), StartupStep::Running);
  EXPECT_EQ(actions.serviceTicks, 2) << "every 32nd tick runs the player service";
  // The nested tick inside initialiseServer did nothing, not even the panel.
  EXPECT_EQ(actions.panelAdvances, 1 + 5 + 1 + 1 + 32 + 61 + 32 + 3 + 31 + 32 + 64);
}

TEST(StartupSequence, FailedContentFetchEndsTheProcessWithoutShutdown) {
  RecordingActions actions;
  StartupSequence sequence(actions);
  sequence.tick();
  // The first tick started the fetch; the next one reads this failure and asks for the exit.
  actions.result = -1.0f;
  sequence.tick();
  EXPECT_EQ(actions.events, (std::vector<std::string>{"fetch", "exit 0"}));
  // The recorded exitProcess returns, unlike a real exit, so this further tick checks that the
  // sequence does nothing more and adds no quit.
  sequence.tick();
  EXPECT_EQ(actions.events.size(), 2u);
}

TEST(StartupSequence, WebServerThreadFailureShowsTheMessageAndQuits) {
  RecordingActions actions;
  actions.webServerStarts = false;
  actions.result = 100.0f;
  StartupSequence sequence(actions);
  // Two ticks start the fetch and accept its result, which leaves two for the failed web-server
  // start to show its message and quit.
  for (int i = 0; i < 4; ++i) sequence.tick();
  // Nothing follows the bar because the caption is empty.
  EXPECT_EQ(actions.events, (std::vector<std::string>{"fetch", "web", "message Initialisation Failure (2)|",
                                                      "quit"}));
  EXPECT_EQ(sequence.step(), StartupStep::Ended);
}

}  // namespace
