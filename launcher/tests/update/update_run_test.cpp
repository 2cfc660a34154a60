#include "update/update_run.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <map>
#include <set>
#include <cstring>
#include <thread>

#include "support/server.h"
#include "update/net/download.h"
#include "update/list/file_list.h"
#include "update/net/transfer.h"
#include "update/list/unflushed.h"
#include "platform/file.h"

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

// Many small files go over more connections than the four of the large files, each connection kept
// for many of them: the round trips a far player waits for one after another are shared out.
TEST_F(UpdateRun, SmallFilesShareTheirRoundTripsOverMoreConnections) {
  constexpr int files = 96;
  std::map<std::string, std::string> bodies;
  std::string text;
  for (int i = 0; i < files; ++i) {
    std::string path = "Interface/f" + std::to_string(i), body(4096 + i, static_cast<char>('a' + i % 26));
    text += sha256_hex(body) + "\t" + std::to_string(body.size()) + "\t" + path + "\n";
    bodies[path] = std::move(body);
  }
  std::mutex lock;
  std::map<int, int> requests;  // per connection (its socket)
  FaultServer server([&](Connection& c) {
    // Each answer waits as a far server's does: a round trip.
    std::this_thread::sleep_for(20ms);
    {
      std::lock_guard guard(lock);
      ++requests[c.socket];
    }
    send_body(c, bodies.at(c.path.substr(1)));
  });
  auto result = run(server.url(), text);
  ASSERT_TRUE(result) << result.error();
  for (const auto& [path, body] : bodies) EXPECT_EQ(get_file(dir / path), body) << path;
  EXPECT_EQ(server.requests(), files);
  // More than four connections, and no new connection per file.
  EXPECT_GT(server.connections(), 4);
  EXPECT_LE(server.connections(), 16);
  int most = 0;
  for (const auto& [socket, count] : requests) most = std::max(most, count);
  // Four connections would have waited a quarter of the files each, one after another.
  EXPECT_LE(most, files / 4 / 2);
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
  std::atomic<bool> good_served{false};
  FaultServer server([&](Connection& c) {
    if (c.path == "/good") {
      c.send(ok_response(good));
      good_served = true;
      return;
    }
    // However the four workers are scheduled, "good" is placed before the run fails.
    for (int i = 0; i < 1000 && !good_served; ++i) std::this_thread::sleep_for(10ms);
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
  EXPECT_EQ(result.error(), "Could not download z-bad: size mismatch: fewer bytes than the listed 14");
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

namespace {

// Every file below the folder, by relative path, with its content; the stored list and the server's
// own texts left out.
std::map<std::string, std::string> tree(const std::filesystem::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    auto name = std::filesystem::relative(item.path(), folder).string();
    // The launcher's bookkeeping, and the server's texts and block indexes.
    if (name == ".manifest.local" || name == ".manifest.unflushed" || name == "manifest.txt" || name == "version.txt" ||
        name.starts_with(".index/"))
      continue;
    out[name] = get_file(item.path());
  }
  return out;
}

// The stored list is whole, and every entry that vouches for content holds exactly that content.
void expect_stored_list_true(const std::filesystem::path& dir, const std::string& when) {
  std::string text = get_file(dir / ".manifest.local");
  if (text == "<unreadable>") return;
  ASSERT_TRUE(text.empty() || text.back() == '\n') << when;
  auto list = parse(text);
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), list.size()) << when;
  for (const auto& [path, entry] : list) {
    if (digest_text(entry.hash)) {
      EXPECT_EQ(sha256_file(dir / path).value_or("missing"), entry.hash) << when << ": " << path;
    }
  }
}

}  // namespace

// A run that fails after placing a new file leaves it named in the stored list, so a later list that
// withdraws it removes it.
TEST_F(UpdateRun, FileFromAFailedRunIsRemovedWhenWithdrawn) {
  put_file(root / "Data/common.MPQ", "common");
  publish(root.path());
  Nginx server(root.path());
  std::string first = list();
  ASSERT_TRUE(run(server.url(), first));
  put_file(root / "Data/patch-X.MPQ", "a patch the operator withdraws");
  publish(root.path());
  // A second new file that can never be verified makes the run fail after patch-X is placed.
  std::string failing = list() + std::string(64, 'e') + "\t3\tz-broken\n";
  put_file(root / "z-broken", "xyz");
  ASSERT_FALSE(run(server.url(), failing));
  EXPECT_TRUE(std::filesystem::exists(dir / "Data/patch-X.MPQ"));
  EXPECT_TRUE(parse(get_file(dir / ".manifest.local")).contains("Data/patch-X.MPQ"));
  expect_stored_list_true(dir.path(), "after the failed run");

  ASSERT_TRUE(run(server.url(), first));
  EXPECT_EQ(tree(dir.path()), (std::map<std::string, std::string>{{"Data/common.MPQ", "common"}}));
}

// Runs killed at many moments, then a list that withdraws the new files, then a complete run: the
// folder is the server's exactly. After every kill the stored list is whole and vouches only for truth.
TEST_F(UpdateRun, KilledRunsLeaveNothingUntracked) {
  TempFolder base, served_new, served_old;
  std::string big(24u << 20, '\0'), other(2u << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 13);
  for (std::size_t i = 0; i < other.size(); ++i) other[i] = static_cast<char>(i * 40503u >> 7);
  for (const auto* folder : {&served_new, &served_old}) {
    put_file(*folder / "Data/common.MPQ", std::string(1u << 20, 'c'));
    put_file(*folder / "Play.bat", "exit 0\n");
  }
  put_file(served_new / "Play.bat", "rem a new build\nexit 0\n");
  put_file(served_new / "Data/patch-X.MPQ", other);
  put_file(served_new / "Data/patch-Y.MPQ", big);
  publish(served_new.path());
  publish(served_old.path());
  // Paced, so a run lasts long enough to be killed in its middle.
  Nginx new_server(served_new.path(), "8m"), old_server(served_old.path());
  ASSERT_TRUE(apply(base.path(), old_server.url(), get_file(served_old / "manifest.txt"), shared, redraw));

  int killed_midway = 0;
  for (int delay : {0, 40, 120, 250, 400, 600, 850, 1200}) {
    std::filesystem::remove_all(dir.path());
    std::filesystem::copy(base.path(), dir.path(), std::filesystem::copy_options::recursive);
    std::string folder = dir.path().string(), url = new_server.url();
    char* arguments[] = {const_cast<char*>(DUSKHARBOR_SYNC), folder.data(), url.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, DUSKHARBOR_SYNC, nullptr, nullptr, arguments, environ), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) ++killed_midway;
    std::string when = "killed after " + std::to_string(delay) + " ms";
    expect_stored_list_true(dir.path(), when);

    auto result = apply(dir.path(), old_server.url(), get_file(served_old / "manifest.txt"), shared, redraw);
    ASSERT_TRUE(result) << when << ": " << result.error();
    EXPECT_EQ(tree(dir.path()), tree(served_old.path())) << when;
  }
  EXPECT_GE(killed_midway, 4);
}

// A full disk fails the run without a trace: no partial file, no half-written stored list. A current
// folder on a read-only disk is simply current.
TEST_F(UpdateRun, FullAndReadOnlyDisks) {
  TempFolder disk;
  if (mount("tmpfs", disk.path().c_str(), "tmpfs", 0, "size=512k") != 0)
    GTEST_SKIP() << "a small disk cannot be mounted here: " << std::strerror(errno);
  struct Unmount {
    const std::filesystem::path& at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk.path()};
  auto install = disk / "game";
  std::filesystem::create_directories(install);
  put_file(root / "a", std::string(10000, 'a'));
  publish(root.path());
  Nginx server(root.path());
  std::string first = list();
  ASSERT_TRUE(apply(install, server.url(), first, shared, redraw));

  // A file larger than the room left is refused before anything is written.
  put_file(root / "big", std::string(1600000, 'b'));
  publish(root.path());
  auto result = apply(install, server.url(), list(), shared, redraw);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Not enough free space on " + disk.path().string() + " \u2014 2 MB more needed");
  EXPECT_EQ(get_file(install / ".manifest.local"), first);
  EXPECT_EQ(tree(install), (std::map<std::string, std::string>{{"a", std::string(10000, 'a')}}));

  // A file that looks current is not counted, so a disk can still fill up half-way: the run fails
  // without a trace of the download.
  put_file(root / "big", std::string(300000, 'b'));
  put_file(install / "big", std::string(300000, 'x'));
  publish(root.path());
  result = apply(install, server.url(), list(), shared, redraw);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Could not download big: ")) << result.error();
  EXPECT_TRUE(result.error().ends_with("No space left on device")) << result.error();
  EXPECT_EQ(parse(get_file(install / ".manifest.local")), parse(first));
  EXPECT_EQ(tree(install),
            (std::map<std::string, std::string>{{"a", std::string(10000, 'a')}, {"big", std::string(300000, 'x')}}));

  // A list too large for the space left: the old stored list stays whole.
  std::filesystem::remove(root / "big");
  std::filesystem::remove(install / "big");
  publish(root.path());
  std::string padded = list() + std::string(1u << 20, '#') + "\n";
  result = apply(install, server.url(), padded, shared, redraw);
  EXPECT_EQ(result.error(), ".manifest.local: No space left on device");
  EXPECT_EQ(parse(get_file(install / ".manifest.local")), parse(first));
  EXPECT_EQ(tree(install), (std::map<std::string, std::string>{{"a", std::string(10000, 'a')}}));

  ASSERT_TRUE(apply(install, server.url(), first, shared, redraw));
  auto remount = [&](unsigned long flags) {
    ASSERT_EQ(mount(nullptr, disk.path().c_str(), nullptr, MS_REMOUNT | flags, nullptr), 0) << std::strerror(errno);
  };
  remount(MS_RDONLY);
  result = apply(install, server.url(), first, shared, redraw);
  EXPECT_TRUE(result) << result.error();

  // A record of files written before a restart: they are checked again even where nothing can be
  // written. One that lost its content cannot be mended here, and the run says so; whole, it is current.
  remount(0);
  put_file(install / "a", std::string(10000, 'x'));
  put_file(install / ".manifest.unflushed", "session an-earlier-start\na\n");
  remount(MS_RDONLY);
  result = apply(install, server.url(), first, shared, redraw);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ".manifest.local: Read-only file system");
  remount(0);
  put_file(install / "a", std::string(10000, 'a'));
  remount(MS_RDONLY);
  result = apply(install, server.url(), first, shared, redraw);
  EXPECT_TRUE(result) << result.error();
}

// The tool run by hand into a folder that does not exist yet makes it, with its parents.
TEST_F(UpdateRun, SyncMakesAMissingFolder) {
  put_file(root / "Data/common.MPQ", "common");
  publish(root.path());
  Nginx server(root.path());
  auto folder = (dir / "not/yet/game").string();
  std::string command = std::string(DUSKHARBOR_SYNC) + " '" + folder + "' '" + server.url() + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(get_file(dir / "not/yet/game/Data/common.MPQ"), "common");
  EXPECT_EQ(get_file(dir / "not/yet/game/.manifest.local"), list());
}

// Windows does not tell "data/x" from "Data/x": a renamed folder never loses the file just placed, and
// one list naming both keeps one of them.
TEST_F(UpdateRun, LetterCaseNamesOneFile) {
  put_file(root / "data/x", "content");
  publish(root.path());
  Nginx server(root.path());
  ASSERT_TRUE(run(server.url(), list()));
  std::string renamed = sha256_hex("content") + "\t7\tData/x\n";
  std::filesystem::create_directories(root / "Data");
  std::filesystem::copy_file(root / "data/x", root / "Data/x");
  ASSERT_TRUE(run(server.url(), renamed));
  EXPECT_EQ(get_file(dir / "Data/x"), "content");
  EXPECT_EQ(get_file(dir / "data/x"), "content") << "stale removal took the file the new list names";

  std::string both = sha256_hex("content") + "\t7\tData/x\n" + sha256_hex("other") + "\t5\tdata/X\n";
  ASSERT_TRUE(run(server.url(), both));
  EXPECT_EQ(shared.files_total, 0u);
  // Beyond ASCII too: Greek "Ά.txt" renamed "ά.txt" is one file to Windows.
  put_file(root / "\xCE\x86.txt", "alpha");
  put_file(root / "\xCE\xAC.txt", "alpha");
  ASSERT_TRUE(run(server.url(), sha256_hex("alpha") + "\t5\t\xCE\x86.txt\n"));
  ASSERT_TRUE(run(server.url(), sha256_hex("alpha") + "\t5\t\xCE\xAC.txt\n"));
  EXPECT_EQ(get_file(dir / "\xCE\x86.txt"), "alpha") << "stale removal took the file the new list names";
}

// Files a run wrote are recorded before the stored list vouches for them and reach the disk after it.
// A record left by an earlier start of the machine means they may never have: each is checked again, and
// one that lost its content is fetched anew.
TEST_F(UpdateRun, UnflushedFilesAreSettledOrCheckedAgain) {
  put_file(root / "Data/common.MPQ", std::string(100000, 'c'));
  put_file(root / "Data/patch-A.MPQ", "patch A");
  put_file(root / "Play.bat", "exit 0\n");
  publish(root.path());
  put_file(dir / "Play.bat", "exit 0\n");
  Nginx server(root.path());
  auto record = dir / ".manifest.unflushed";
  auto session = "session " + platform::session_id() + "\n";
  ASSERT_NE(session, "session \n") << "this system names no session";

  ASSERT_TRUE(run(server.url(), list()));
  auto text = get_file(record);
  ASSERT_TRUE(text.starts_with(session)) << text;
  auto names = text.substr(session.size());
  EXPECT_TRUE(names == "Data/common.MPQ\nData/patch-A.MPQ\n" || names == "Data/patch-A.MPQ\nData/common.MPQ\n")
      << "only the files the run wrote: " << names;
  settle(dir.path());
  EXPECT_FALSE(std::filesystem::exists(record));

  // Left in this session (the launcher closed at once): the next run flushes and drops it.
  put_file(record, session + "Data/common.MPQ\n");
  ASSERT_TRUE(run(server.url(), list()));
  EXPECT_EQ(shared.files_total, 0u);
  EXPECT_FALSE(std::filesystem::exists(record));

  // Left before a restart that lost common.MPQ's content but not its length.
  put_file(dir / "Data/common.MPQ", std::string(100000, '\0'));
  put_file(record, "session an-earlier-start\nData/common.MPQ\nData/patch-A.MPQ\n../outside\n");
  ASSERT_TRUE(run(server.url(), list()));
  EXPECT_EQ(shared.files_total, 2u);
  EXPECT_EQ(get_file(dir / "Data/common.MPQ"), std::string(100000, 'c'));
  EXPECT_EQ(get_file(dir / ".manifest.local"), list());
  EXPECT_EQ(get_file(record), session + "Data/common.MPQ\n");
}

// A record damaged by the disk or by hand never stops a run: a line that is no UTF-8 names no file of
// the folder and is passed over like any other such line, and the files the valid lines name are still
// flushed or checked again.
TEST_F(UpdateRun, DamagedUnflushedRecordNeverStopsARun) {
  put_file(root / "Data/common.MPQ", std::string(100000, 'c'));
  publish(root.path());
  Nginx server(root.path());
  auto record = dir / ".manifest.unflushed";
  auto session = "session " + platform::session_id() + "\n";
  ASSERT_TRUE(run(server.url(), list()));
  settle(dir.path());

  const std::string damage = "\xFF\n\xC3\n\xC0\xAF\n\xED\xA0\x80\nData/\xFF\n";
  // Left in this session: settled by the run, or by the settling after a run.
  for (bool by_settle : {false, true}) {
    put_file(record, session + damage + "Data/common.MPQ\n");
    if (by_settle)
      settle(dir.path());
    else
      ASSERT_TRUE(run(server.url(), list()));
    EXPECT_FALSE(std::filesystem::exists(record)) << by_settle;
  }
  // Left before a restart, and with a damaged session line: the valid line's file is checked again.
  for (std::string first : {"session an-earlier-start\n", "session \xFF\xFE\n", "\xFF\n"}) {
    put_file(dir / "Data/common.MPQ", std::string(100000, '\0'));
    put_file(record, first + damage + "Data/common.MPQ\n" + damage);
    ASSERT_TRUE(run(server.url(), list())) << first;
    EXPECT_EQ(shared.files_total, 1u) << first;
    EXPECT_EQ(get_file(dir / "Data/common.MPQ"), std::string(100000, 'c')) << first;
    EXPECT_EQ(get_file(record), session + "Data/common.MPQ\n") << first;
    settle(dir.path());
  }
}

// A file the local system cannot make fails at once: the pauses between attempts are for the network.
// A list path of a hundred thousand bytes is quoted cut to a readable length.
TEST_F(UpdateRun, LocalFailuresAreNotRetriedAndLongPathsAreCut) {
  set_retry_delays({60s, 60s});
  put_file(dir / "blocker", "a file where the list wants a folder");
  std::string long_name(100000, 'n');
  std::string text = sha256_hex("x") + "\t1\tblocker/x\n" + sha256_hex("y") + "\t1\tdeep/" + long_name + "\n";
  auto started = std::chrono::steady_clock::now();
  auto result = run("http://127.0.0.1:" + std::to_string(closed_port()) + "/", text);
  ASSERT_FALSE(result);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_TRUE(result.error().starts_with("Could not download ")) << result.error().substr(0, 300);
  EXPECT_LT(result.error().size(), 1000u);
}

// A listed folder standing at another file's partial-file name is stepped around, in either order and
// on every later run.
TEST_F(UpdateRun, ListedFolderAtAPartialFileName) {
  std::string big(50000, 'b');
  std::string folder = "big.bin." + sha256_hex(big).substr(0, 16) + ".part";
  put_file(root / "big.bin", big);
  put_file(root / (folder + "/x"), "x");
  publish(root.path());
  Nginx server(root.path());
  // The folder first, as a run before this one would have left it.
  put_file(dir / (folder + "/x"), "x");
  for (int i = 0; i < 2; ++i) {
    auto result = run(server.url(), list());
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(get_file(dir / "big.bin") == big);
    EXPECT_EQ(get_file(dir / (folder + "/x")), "x");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / (folder + "~")));
}

// A listed file named like another file's partial file keeps its own content: the other file's partial
// goes beside it. Both stay current, so the next run fetches nothing.
TEST_F(UpdateRun, ListedFileAtAPartialFileName) {
  std::string big(50000, 'b');
  std::string named = "big.bin." + sha256_hex(big).substr(0, 16) + ".part";
  put_file(root / "big.bin", big);
  put_file(root / named, "a listed file");
  publish(root.path());
  // Our publishing tool never lists such a name; another server's list may.
  put_file(root / "manifest.txt", list() + sha256_hex("a listed file") + "\t13\t" + named + "\n");
  Nginx server(root.path());
  // Already in place, as an earlier run or the player left it.
  put_file(dir / named, "a listed file");
  for (int i = 0; i < 2; ++i) {
    auto result = run(server.url(), list());
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(get_file(dir / "big.bin") == big);
    EXPECT_EQ(get_file(dir / named), "a listed file");
    EXPECT_EQ(shared.bytes_total.load(), i == 0 ? 50000u + 13u : 0u);
  }
}

// A run killed while replacing the record of written files leaves its temporary file: the next run
// removes it even when it writes nothing.
TEST_F(UpdateRun, LeftoverRecordTemporaryGoesAtTheStart) {
  put_file(root / "a.txt", "a");
  publish(root.path());
  Nginx server(root.path());
  ASSERT_TRUE(run(server.url(), list()));
  put_file(dir / ".manifest.unflushed.tmp", "session killed\na.txt\n");
  ASSERT_TRUE(run(server.url(), list()));
  EXPECT_FALSE(std::filesystem::exists(dir / ".manifest.unflushed.tmp"));
}

// What a run killed around placing a file leaves is cleared by the next run, or continued: a record
// whose file was placed or whose partial file is gone goes, and a kept partial file stays even when
// the list names a file of the partial file's old-style name.
TEST_F(UpdateRun, LeftoverRecordsAreClearedAndKeptPartialsStay) {
  std::string big(50000, 'b');
  std::string tag = sha256_hex(big).substr(0, 16);
  const std::string part = "big.bin." + tag + ".part", record = part + ".pieces";
  put_file(root / "big.bin", big);
  put_file(root / ("big.bin." + tag), "named like a partial file");
  publish(root.path());
  Nginx server(root.path());
  // As a run that was killed left it: the file's stored entry unverified.
  std::string unverified_list = list();
  unverified_list.replace(unverified_list.find(sha256_hex(big)), 64, std::string(unverified));
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  struct Case {
    const char* what;
    bool placed;
    const char* partial;  // nullptr: none
    bool record;
    const std::string& url;
    bool partial_stays;
  };
  const Case cases[] = {
      {"placed, its record left behind", true, nullptr, true, server.url(), false},
      {"placed, partial file and record left behind", true, "bbbb", true, server.url(), false},
      {"record without its partial file", false, nullptr, true, server.url(), false},
      {"kept partial file, server out of reach", false, "bbbbbbbbbb", false, dead, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.path());
    put_file(dir / ".manifest.local", unverified_list);
    put_file(dir / ("big.bin." + tag), "named like a partial file");
    if (c.placed) put_file(dir / "big.bin", big);
    if (c.partial) put_file(dir / part, c.partial);
    if (c.record) put_file(dir / record, "0 4\n");
    auto result = run(c.url, list());
    EXPECT_EQ(result.has_value(), c.url == server.url());
    EXPECT_FALSE(std::filesystem::exists(dir / record));
    EXPECT_EQ(std::filesystem::exists(dir / part), c.partial_stays);
    if (c.partial_stays) {
      EXPECT_EQ(get_file(dir / part), c.partial);
    }
    if (result) {
      EXPECT_TRUE(get_file(dir / "big.bin") == big);
    }
    EXPECT_EQ(get_file(dir / ("big.bin." + tag)), "named like a partial file");
  }
}
