// Starting the game for real: "Play.bat" run by the command interpreter's stand-in, watched to its end.
#include <gtest/gtest.h>

#include <thread>

#include "support/ui_harness.h"

using namespace std::chrono_literals;

namespace {

// Polls every 10 ms for at most 500 rounds, about 5 seconds of sleeping. A game that never ends is
// returned as Playing, so the caller's comparison fails instead of the test hanging.
Phase wait_for_end(Harness& h) {
  for (int i = 0; i < 500 && h.app->shared->phase.get().kind == PhaseKind::Playing; ++i)
    std::this_thread::sleep_for(10ms);
  return h.app->shared->phase.get();
}

// Brings the launcher to Ready with a data folder set and paints a frame before clicking the main
// button. The commands gathered up to then are read and dropped before the click, so the tests
// look at those that follow it.
void press_play(Harness& h) {
  h.app->data_dir = "/wow/Data";
  h.set_phase(Phase::ready());
  h.frame();
  h.commands();
  h.click(942, 622);
}

}  // namespace

TEST(Game, NormalEndReturnsToReadyRestoredAndFocused) {
  Harness h;
  // The script records its environment and working folder; the 0.3 s sleep keeps it running while
  // the test checks for Playing.
  put_file(h.dir / "Play.bat", "echo \"$DUSKHARBOR_LAUNCHER\" > seen.txt\npwd >> seen.txt\nsleep 0.3\nexit 0\n");
  press_play(h);
  EXPECT_EQ(h.app->shared->phase.get(), Phase::playing());
  EXPECT_EQ(wait_for_end(h), Phase::ready());
  EXPECT_EQ(h.commands(),
            (std::vector<WindowCommand>{WindowCommand::Minimize, WindowCommand::Restore, WindowCommand::Focus}));
  // pwd may print the resolved path, so the expected folder is made canonical before comparing.
  EXPECT_EQ(get_file(h.dir / "seen.txt"), "1\n" + std::filesystem::canonical(h.dir.path()).string() + "\n");
}

TEST(Game, ErrorEndNamesTheLogsFolder) {
  Harness h;
  put_file(h.dir / "Play.bat", "exit 1\n");
  press_play(h);
  EXPECT_EQ(wait_for_end(h), Phase::failed("The game closed with an error. Logs: " + (h.dir / "home/Logs").string()));
  auto commands = h.commands();
  EXPECT_EQ(commands.back(), WindowCommand::Focus);
}

TEST(Game, MissingBatchFileFailsWithoutTouchingTheWindow) {
  Harness h;
  press_play(h);
  // The phase is read without waiting: a batch file that can't be started has to be reported by
  // the time the click returns.
  EXPECT_EQ(h.app->shared->phase.get(), Phase::failed("Could not start the game: " + (h.dir / "Play.bat").string() +
                                                      ": No such file or directory"));
  EXPECT_TRUE(h.commands().empty());
}

TEST(Game, InstallFolderWithShellCharactersRunsOnlyTheBatchFile) {
  Harness h;
  // The name mixes characters special to cmd.exe with ones special to sh. Were it expanded by a
  // shell, $(touch pwned) would leave a file behind.
  auto odd = h.dir / "a&b ^c %PATH% (d) $(touch pwned) 'e'";
  put_file(odd / "Play.bat", "exit 0\n");
  h.app->dir = odd;
  press_play(h);
  EXPECT_EQ(wait_for_end(h), Phase::ready());
  EXPECT_FALSE(std::filesystem::exists(odd / "pwned"));
  // The relative path covers a command run in the test process's own working folder rather than
  // the install folder.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}
