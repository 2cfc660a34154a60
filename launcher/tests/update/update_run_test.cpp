#include "update/update_run.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/server.h"
#include "update/download.h"

using namespace update;
using namespace std::chrono_literals;

namespace {

class UpdateRun : public ::testing::Test {
 protected:
  TempFolder root, dir;
  Shared shared;
  std::atomic<int> redraws{0};
  std::function<void()> redraw = [this] { ++redraws; };

  void SetUp() override { set_retry_delays({10ms, 20ms}); }
  void TearDown() override { set_retry_delays({}); }

  std::string list() { return get_file(root / "manifest.txt"); }
  Status run(const std::string& url, const std::string& text) { return apply(dir.path(), url, text, shared, redraw); }
};

}  // namespace

TEST_F(UpdateRun, FullInstallThenNoOpThenStaleRemoval) {
  put_file(root / "Play.bat", "exit 0\n");
  put_file(root / "Data/common.MPQ", std::string(300000, 'c'));
  put_file(root / "Data/My Patch+1.MPQ", "patch");
  put_file(root / "empty.txt", "");
  for (int i = 0; i < 20; ++i) put_file(root / ("many/file" + std::to_string(i)), std::string(i * 100, 'm'));
  publish(root.path());
  Nginx server(root.path());

  auto result = run(server.url(), list());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(get_file(dir / "Data/My Patch+1.MPQ"), "patch");
  EXPECT_EQ(get_file(dir / "many/file19"), std::string(1900, 'm'));
  EXPECT_EQ(get_file(dir / ".manifest.local"), list());
  EXPECT_EQ(shared.files_total, 24u);
  EXPECT_EQ(shared.files_done, 24u);
  EXPECT_EQ(shared.bytes_done, shared.bytes_total);
  EXPECT_EQ(redraws, 24);
  EXPECT_EQ(install_dir(), dir.path());

  // Everything current: nothing is handled, the list is rewritten.
  put_file(dir / ".manifest.local", "stale copy\n" + list());
  ASSERT_TRUE(run(server.url(), list()));
  EXPECT_EQ(shared.files_total, 0u);
  EXPECT_EQ(shared.bytes_total, 0u);
  EXPECT_EQ(get_file(dir / ".manifest.local"), list());

  // A file the server drops is removed; files neither list names, and folders, stay.
  put_file(dir / "mine.txt", "the player's own");
  std::filesystem::remove(root / "empty.txt");
  std::filesystem::remove_all(root / "many");
  publish(root.path());
  std::filesystem::create_directories(dir / "many/file3.d");
  ASSERT_TRUE(run(server.url(), list()));
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "many/file0"));
  EXPECT_TRUE(std::filesystem::exists(dir / "many"));
  EXPECT_EQ(get_file(dir / "mine.txt"), "the player's own");
}

TEST_F(UpdateRun, VerifyOnlyRunDownloadsNothing) {
  put_file(root / "a", "alpha");
  put_file(root / "b/c", "gamma");
  publish(root.path());
  put_file(dir / "a", "alpha");
  put_file(dir / "b/c", "gamma");
  FaultServer server([](Connection& c) { c.send("HTTP/1.1 500 Nope\r\nContent-Length: 0\r\n\r\n"); });

  ASSERT_TRUE(run(server.url(), list()));
  EXPECT_EQ(server.requests(), 0);
  EXPECT_EQ(shared.files_done, 2u);
  EXPECT_EQ(shared.bytes_done, 10u);
  EXPECT_EQ(get_file(dir / ".manifest.local"), list());
}

TEST_F(UpdateRun, EmptyListChangesNothing) {
  put_file(dir / ".manifest.local", "kept");
  shared.files_total = 7;
  EXPECT_EQ(run("http://127.0.0.1:1/", "# nothing but a comment\n").error(),
            "The server's file list is empty; nothing was changed.");
  EXPECT_EQ(get_file(dir / ".manifest.local"), "kept");
  EXPECT_EQ(shared.files_total, 7u);
}

TEST_F(UpdateRun, FailedFileStopsTheRunAndKeepsTheOldState) {
  std::string good = "good", bad = "the real bytes";
  std::string text =
      sha256_hex(good) + "\t4\tgood\n" + sha256_hex(bad) + "\t14\tz-bad\n" + sha256_hex(bad) + "\t14\ty-bad\n";
  std::atomic<int> bad_attempts{0};
  FaultServer server([&](Connection& c) {
    if (c.path == "/good") return (void)c.send(ok_response(good));
    ++bad_attempts;
    // z-bad fails at once; y-bad fails slowly, so z-bad exhausts its three attempts first.
    if (c.path == "/y-bad") std::this_thread::sleep_for(200ms);
    c.send(ok_response("wrong bytes"));
  });
  std::string old_list = sha256_hex("stale") + "\t5\tstale\n";
  put_file(dir / ".manifest.local", old_list);
  put_file(dir / "stale", "stale");

  // Counters of an earlier, larger run must not leak into this one.
  shared.files_done = 50;
  shared.files_total = 50;
  std::atomic<bool> watching{true};
  std::atomic<bool> over{false};
  std::jthread watcher([&] {
    while (watching) {
      auto done = shared.files_done.load();
      auto total = shared.files_total.load();
      if (done > total) over = true;
      std::this_thread::yield();
    }
  });
  auto result = run(server.url(), text);
  watching = false;
  EXPECT_EQ(result.error(), "Could not download z-bad: hash mismatch");
  EXPECT_EQ(bad_attempts, 6);
  EXPECT_FALSE(over);
  EXPECT_EQ(shared.files_total, 3u);
  EXPECT_EQ(shared.bytes_total, 32u);
  EXPECT_EQ(shared.files_done, 1u);
  EXPECT_EQ(shared.bytes_done, 4u);  // failed attempts gave their bytes back
  EXPECT_EQ(get_file(dir / "good"), "good");
  EXPECT_EQ(get_file(dir / "stale"), "stale");
  // The stored list names what the run placed, vouches for it, and keeps the rest as it was.
  EXPECT_EQ(get_file(dir / ".manifest.local"), sha256_hex(good) + "\t4\tgood\n" + old_list);
  for (const auto& item : std::filesystem::directory_iterator(dir.path()))
    EXPECT_FALSE(item.path().filename().string().ends_with(".part")) << item.path();
}

TEST_F(UpdateRun, UnwritableStoredListIsReported) {
  put_file(root / "a", "alpha");
  publish(root.path());
  Nginx server(root.path());
  std::filesystem::create_directories(dir / ".manifest.local");
  // Nothing is placed that the stored list could not name.
  EXPECT_EQ(run(server.url(), list()).error(), ".manifest.local: Is a directory");
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

TEST_F(UpdateRun, LauncherUnderAnotherNameIsFetchedLikeAnyFile) {
  // The test program is not called "Duskharbor.exe", so no swap happens.
  put_file(root / "Duskharbor.exe", "a launcher");
  publish(root.path());
  Nginx server(root.path());
  ASSERT_TRUE(run(server.url(), list()));
  EXPECT_EQ(get_file(dir / "Duskharbor.exe"), "a launcher");
  EXPECT_EQ(shared.files_total, 1u);
}
