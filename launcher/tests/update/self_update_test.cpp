/*
 * These tests run a copy of a probe program as the installed launcher and judge it by its exit
 * status, its output and the files it leaves. A server offers a file list with a launcher in it,
 * and the probe gets the install folder and the server's address through its environment. The
 * cases are a new launcher, an identical one and one whose download is bad.
 */
#include "update/self_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/server.h"

using namespace std::chrono_literals;

namespace {

struct Outcome {
  int status;
  std::string output;
};

// The arguments go into the shell command unquoted, so the caller quotes them: "'first arg'
// second" arrives as two arguments. Only standard output is captured.
Outcome run_probe(const std::filesystem::path& program, const std::filesystem::path& dir, const std::string& url,
                  const std::string& arguments) {
  std::string command =
      "DUSKHARBOR_DIR='" + dir.string() + "' DUSKHARBOR_URL='" + url + "' '" + program.string() + "' " + arguments;
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = pclose(pipe);
  return {WEXITSTATUS(status), output};
}

// Waits for a file that a restarted program writes.
std::string wait_for(const std::filesystem::path& path) {
  // Gives up after 300 waits of 10 ms, about 3 s. The shell's redirection creates the file before
  // printf fills it, hence the short extra wait before reading.
  for (int i = 0; i < 300 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(20ms);
  return get_file(path);
}

class SelfUpdate : public ::testing::Test {
 protected:
  // Declared before the launcher path, whose initializer uses dir.
  TempFolder root, dir;
  std::filesystem::path launcher = dir / "Duskharbor.exe";
  std::string probe_bytes = get_file(DUSKHARBOR_PROBE);

  void SetUp() override {
    put_file(launcher, probe_bytes);
    // The shell starts this copy directly, so it must be executable.
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  }
};

}  // namespace

TEST_F(SelfUpdate, SwapsRecordsAndRestartsWithTheSameArguments) {
  // The "new launcher" is a small program that records how it was started.
  std::string fresh = "#!/bin/sh\nprintf '%s|' \"$@\" > \"$DUSKHARBOR_DIR/restarted.txt\"\n";
  put_file(root / "Duskharbor.exe", fresh);
  put_file(root / "Data/other.MPQ", "fetched later by the new launcher");
  publish(root.path());
  Nginx server(root.path());
  // A record of another file, which has to survive behind the launcher's new line.
  std::string previous = sha256_hex("x") + "\t1\tmine\n";
  put_file(dir / ".manifest.local", previous);
  put_file(dir / "Duskharbor.exe.old", "left by an earlier swap");

  auto outcome = run_probe(launcher, dir.path(), server.url(), "'first arg' second");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, "");  // the process ended inside the run
  // printf repeats its format for each argument, so the bar after "first arg" shows that its space
  // did not split it.
  EXPECT_EQ(wait_for(dir / "restarted.txt"), "first arg|second|");
  EXPECT_EQ(get_file(launcher), fresh);
  EXPECT_EQ(get_file(dir / "Duskharbor.exe.old"), probe_bytes);
  EXPECT_FALSE(std::filesystem::exists(dir / "Duskharbor.exe.new"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Data/other.MPQ"));
  EXPECT_EQ(get_file(dir / ".manifest.local"),
            sha256_hex(fresh) + "\t" + std::to_string(fresh.size()) + "\tDuskharbor.exe\n" + previous);
}

TEST_F(SelfUpdate, CurrentLauncherIsDroppedFromTheRun) {
  put_file(root / "Duskharbor.exe", probe_bytes);
  put_file(root / "a", "alpha");
  publish(root.path());
  Nginx server(root.path());
  // The install folder's copy differs in length, so the list marks it pending; its content is current.
  auto outcome = run_probe(launcher, dir.path(), server.url(), "");
  // Two files are published but one is counted: the launcher is left out.
  EXPECT_EQ(outcome.output, "ok files=1\n");
  EXPECT_EQ(get_file(launcher), probe_bytes);
  EXPECT_FALSE(std::filesystem::exists(dir / "Duskharbor.exe.old"));
}

TEST_F(SelfUpdate, FailedDownloadLeavesTheLauncherAndTheRunFails) {
  // 10 + 7 = 17 bytes, the size in the expected message; the 7 bytes of "corrupt" fall short of
  // it.
  std::string listed = "#!/bin/sh\nexit 0\n";
  FaultServer server([&](Connection& c) {
    if (c.path == "/manifest.txt")
      return (void)c.send(
          ok_response(sha256_hex(listed) + "\t" + std::to_string(listed.size()) + "\tDuskharbor.exe\n"));
    c.send(ok_response("corrupt"));
  });
  auto outcome = run_probe(launcher, dir.path(), server.url(), "");
  // The swap failed quietly; the run then fetched it like any file, which failed three times.
  EXPECT_EQ(outcome.output,
            "Could not download Duskharbor.exe: size mismatch: fewer bytes than the listed 17 files=1\n");
  EXPECT_EQ(get_file(launcher), probe_bytes);
  EXPECT_FALSE(std::filesystem::exists(dir / "Duskharbor.exe.new"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Duskharbor.exe.old"));
}
