// The update check against real servers: build text, notes, the list, the run, and its three outcomes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "support/server.h"
#include "support/ui_harness.h"
#include "update/update_run.h"

using namespace std::chrono_literals;

namespace {

// Waits for the check thread's last act.
Phase settle(Harness& h) {
  // Polls for up to 1000 × 10 ms, about 10 s, then returns whatever phase stands, so a check that
  // hangs fails the caller's comparison instead of blocking the test run.
  for (int i = 0; i < 1000; ++i) {
    auto kind = h.app->shared->phase.get().kind;
    if (kind != PhaseKind::Checking && kind != PhaseKind::Updating) break;
    std::this_thread::sleep_for(10ms);
  }
  return h.app->shared->phase.get();
}

// Points XDG_DESKTOP_DIR at a temporary folder for each test, so the shortcut a successful check
// makes lands there and not on the real desktop.
class Check : public ::testing::Test {
 protected:
  TempFolder root, desktop;
  void SetUp() override { setenv("XDG_DESKTOP_DIR", desktop.path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_DESKTOP_DIR"); }
};

}  // namespace

TEST_F(Check, UpdatesThenMakesTheShortcutThenReady) {
  // Only the last word is expected back as the build: the leading words, the outer spaces and the
  // line ending are dropped.
  put_file(root / "version.txt", "  build build 2026-12-01T10:00:00Z\r\n");
  put_file(root / "notes.txt", "Dec 1  Opened\n");
  put_file(root / "Data/a.MPQ", "a");
  publish(root.path());
  Nginx server(root.path());
  Harness h;
  h.app->url = server.url();
  h.app->check(h.gui, h.now);
  EXPECT_EQ(settle(h), Phase::ready());
  EXPECT_EQ(h.app->shared->build.get(), "2026-12-01T10:00:00Z");
  EXPECT_EQ(h.app->shared->notes.get(), "Dec 1  Opened\n");
  EXPECT_EQ(get_file(h.dir / "Data/a.MPQ"), "a");
  EXPECT_TRUE(std::filesystem::exists(h.dir / ".shortcut"));
  EXPECT_TRUE(std::filesystem::exists(desktop / "Duskharbor.desktop"));

  // Missing notes and build text leave the earlier texts in place; the update still runs.
  std::filesystem::remove(root / "notes.txt");
  std::filesystem::remove(root / "version.txt");
  // The phase is still Ready from the first run; settle waits for the second only because check
  // has moved it to Checking by the time it returns.
  h.app->check(h.gui, h.now);
  EXPECT_EQ(settle(h), Phase::ready());
  EXPECT_EQ(h.app->shared->notes.get(), "Dec 1  Opened\n");
  EXPECT_EQ(h.app->shared->build.get(), "2026-12-01T10:00:00Z");
}

TEST_F(Check, UnreachableServerIsOfflineOnlyWithAPreviousInstall) {
  Harness h;
  h.app->url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  h.app->check(h.gui, h.now);
  EXPECT_EQ(settle(h), Phase::failed("Can't reach the update server (manifest.txt: io: Connection refused)."));
  EXPECT_FALSE(std::filesystem::exists(h.dir / ".shortcut"));

  // With these two files in place the same refused connection ends in offline instead of failed,
  // even though the local record is empty.
  put_file(h.dir / "lab.exe", "client");
  put_file(h.dir / ".manifest.local", "");
  h.app->check(h.gui, h.now);
  EXPECT_EQ(settle(h), Phase::offline("Can't reach the update server. You can still play the version you have."));
  EXPECT_FALSE(std::filesystem::exists(h.dir / ".shortcut"));
}

TEST_F(Check, FailedRunKeepsItsMessageAndMakesNoShortcut) {
  FaultServer server([](Connection& c) {
    // One well-formed list line, hash, size and path separated by tabs, names a file that gets a
    // 404 like every other request.
    if (c.path == "/manifest.txt") return (void)c.send(ok_response(std::string(64, 'a') + "\t1\tgone\n"));
    c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  });
  // The default waits of 4 s and 8 s add up to 12 s, longer than settle's 10 s limit.
  update::set_retry_delays({1ms, 1ms});
  Harness h;
  h.app->url = server.url();
  h.app->check(h.gui, h.now);
  EXPECT_EQ(settle(h), Phase::failed("Could not download gone: http status: 404"));
  EXPECT_FALSE(std::filesystem::exists(h.dir / ".shortcut"));
  // The delays outlive this test's objects, so the defaults are put back for later tests.
  update::set_retry_delays({});
}
