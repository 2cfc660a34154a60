#include "support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "main/look/art.h"

using namespace std::chrono_literals;

Xvfb::Xvfb(XvfbScreen screen) {
  std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24";
  for (int display = 90 + getpid() % 50; display < 200 && pid_ < 0; ++display) {
    auto socket = "/tmp/.X11-unix/X" + std::to_string(display);
    if (std::filesystem::exists(socket) || std::filesystem::exists("/tmp/.X" + std::to_string(display) + "-lock"))
      continue;
    name_ = ":" + std::to_string(display);
    pid_t pid = fork();
    if (pid == 0) {
      // The server ends with the test even when the test dies, and never holds the test's output open
      // (ctest waits for that output to close).
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      // No reset when the last client leaves: the resources stay on the root window for the program.
      execlp("Xvfb", "Xvfb", name_.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500; ++i) {
      if (std::filesystem::exists(socket)) {
        pid_ = pid;
        break;
      }
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      std::this_thread::sleep_for(10ms);
    }
    if (pid_ < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, WNOHANG);
    }
  }
  if (pid_ > 0 && screen.dpi != 0) {
    TempFolder folder;
    put_file(folder / "resources", "Xft.dpi: " + std::to_string(screen.dpi) + "\n");
    std::string command = "DISPLAY=" + name_ + " xrdb -nocpp -merge '" + (folder / "resources").string() + "'";
    if (std::system(command.c_str()) != 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
}

Xvfb::~Xvfb() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

Run launch(const std::string& program, const std::string& environment) {
  TempFolder err;
  auto started = std::chrono::steady_clock::now();
  // A quarter of the test's own limit: 30 s normally, more in the slower sanitizer builds.
  std::string command = environment + " timeout " + std::to_string(DUSKHARBOR_TEST_TIMEOUT / 4) + " " + program +
                        " 2>" + (err / "stderr").string();
  int status = std::system(command.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return {WEXITSTATUS(status), get_file(err / "stderr"), seconds};
}

std::optional<Picture> load_picture(const std::filesystem::path& path) {
  std::string bytes = get_file(path);
  return decode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}
