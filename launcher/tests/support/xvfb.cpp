#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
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
  // The server picks a free display itself and writes its number to the pipe: tests starting servers at
  // the same moment never end up sharing one (and one test's display scale reaching the other's window).
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return;
  // The child does no more than async-signal-safe calls: its descriptor number is chosen here.
  constexpr int report_fd = 64;
  const std::string report_text = std::to_string(report_fd);
  pid_t pid = fork();
  if (pid == 0) {
    // The server ends with the test even when the test dies, and never holds the test's output open
    // (ctest waits for that output to close).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    dup2(report[1], report_fd);  // without close-on-exec
    // No reset when the last client leaves: the resources stay on the root window for the program.
    execlp("Xvfb", "Xvfb", "-displayfd", report_text.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(report[1]);
  std::string number;
  pollfd wait{report[0], POLLIN, 0};
  while (pid > 0 && number.find('\n') == std::string::npos && poll(&wait, 1, 5000) == 1) {
    char buffer[16];
    auto n = read(report[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(report[0]);
  if (pid > 0 && !number.empty() && number.back() == '\n') {
    name_ = ":" + number.substr(0, number.size() - 1);
    pid_ = pid;
  } else if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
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

unsigned long Xvfb::find_window(const std::string& title, int seconds) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string command = "DISPLAY=" + name_ + " xdotool search --name '" + title + "' 2>/dev/null";
  do {
    if (unsigned long id = std::strtoul(output_of(command).c_str(), nullptr, 10); id != 0) return id;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return 0;
}

std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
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
