// The built launcher in a real window under Xvfb, photographing itself in screenshot mode.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "main/art.h"
#include "support/server.h"

using namespace std::chrono_literals;

namespace {

// An X server of the test's own, on a display number nobody else uses.
class Xvfb {
 public:
  Xvfb() {
    // The search starts between 90 and 139 by process id, so tests running side by side seldom
    // begin at the same number. It ends once a server is up or at 200.
    for (int display = 90 + getpid() % 50; display < 200 && pid_ < 0; ++display) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(display))) continue;
      name_ = ":" + std::to_string(display);
      pid_t pid = fork();
      if (pid == 0) {
        execlp("Xvfb", "Xvfb", name_.c_str(), "-screen", "0", "1280x900x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // Reached only if Xvfb cannot be started; _exit ends the child without running the test
        // program's exit handlers.
        _exit(127);
      }
      // The socket appears once the server is up; it gets about 3 s, 300 waits of 10 ms.
      for (int i = 0; i < 300; ++i) {
        if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(display))) {
          pid_ = pid;
          break;
        }
        std::this_thread::sleep_for(10ms);
      }
      if (pid_ < 0) {
        // A server that showed no socket is ended and reaped before the next number is tried.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  ~Xvfb() {
    // Without this check, kill with a pid of -1 would signal every process the user may signal.
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return name_; }
  bool running() const { return pid_ > 0; }

 private:
  std::string name_;
  pid_t pid_ = -1;
};

struct Run {
  int status = -1;
  std::string errors;
  double seconds = 0;
};

Run launch(const std::string& environment) {
  TempFolder err;
  auto started = std::chrono::steady_clock::now();
  // The environment text stands before the command in the shell, so it can be assignments or an
  // env call. A launcher that hangs is ended after 30 s, and the status is then 124.
  std::string command = environment + " timeout 30 " + DUSKHARBOR_BINARY + " 2>" + (err / "stderr").string();
  int status = std::system(command.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return {WEXITSTATUS(status), get_file(err / "stderr"), seconds};
}

std::optional<Picture> load(const std::filesystem::path& path) {
  std::string bytes = get_file(path);
  return decode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

}  // namespace

TEST(Window, ScreenshotModeWritesByExtensionAndCloses) {
  Xvfb x;
  ASSERT_TRUE(x.running());
  TempFolder dir, out;
  std::string base = "DISPLAY=" + x.display() + " DUSKHARBOR_DIR='" + dir.path().string() +
                     "' DUSKHARBOR_URL=http://127.0.0.1:" + std::to_string(closed_port()) + "/ WINEPREFIX='" +
                     (dir / "wine").string() + "'";
  struct Case {
    std::string name;
    bool written;
  };
  // The extension picks the format whatever its case. An unknown or absent one, or a missing
  // folder, writes nothing, yet the run still ends with status 0 and no message.
  for (const Case& c : {Case{"a.png", true}, Case{"b.PNG", true}, Case{"c.bmp", true}, Case{"d.jpg", false},
                        Case{"noextension", false}, Case{"missing/e.png", false}}) {
    auto run = launch(base + " DUSKHARBOR_SCREENSHOT='" + (out / c.name).string() + "'");
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.errors, "") << c.name;
    EXPECT_GT(run.seconds, 2.0) << c.name;
    EXPECT_LT(run.seconds, 10.0) << c.name;
    EXPECT_EQ(std::filesystem::exists(out / c.name), c.written) << c.name;
  }
  auto png = load(out / "a.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 1152u);
  EXPECT_EQ(png->height, 768u);
  EXPECT_EQ(get_file(out / "c.bmp").substr(0, 2), "BM");
}

TEST(Window, NoDisplayIsAnError) {
  TempFolder dir;
  // Both variables are removed so that the launcher does not inherit the display of the session
  // running the tests.
  auto run = launch("env -u DISPLAY -u WAYLAND_DISPLAY DUSKHARBOR_DIR='" + dir.path().string() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.errors.starts_with("Error: ")) << run.errors;
}
