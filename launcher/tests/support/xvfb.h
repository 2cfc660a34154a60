// Real windows for the tests: an X server of the test's own, and runs of the built launcher in it.
#pragma once
#include <optional>
#include <string>

#include "shell/picture.h"
#include "support/temp_folder.h"

// The screen of a test's X server: its size in pixels and, when not 0, the "Xft.dpi" resource that
// desktops set for a scaled display (144 is 150 %).
struct XvfbScreen {
  int width = 1280;
  int height = 900;
  int dpi = 0;
};

class Xvfb {
 public:
  explicit Xvfb(XvfbScreen screen = {});
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return name_; }
  bool running() const { return pid_ > 0; }
  // The X id of the first window of that title (a regular expression), waiting for it up to `seconds`;
  // 0 when none came. Asked again and again: a single search fails whenever a window it looks at goes
  // away meanwhile, as Wine's helper windows do.
  unsigned long find_window(const std::string& title, int seconds) const;

 private:
  std::string name_;
  int pid_ = -1;
};

struct Run {
  int status = -1;
  std::string errors;  // what the program wrote to standard error
  double seconds = 0;
};

// Runs a program with environment assignments (shell words) in front, bounded to a quarter of the test's
// time limit (30 s; status 124 when the bound ended it).
Run launch(const std::string& program, const std::string& environment);
std::optional<Picture> load_picture(const std::filesystem::path& path);
// What a shell command writes to its standard output.
std::string output_of(const std::string& command);
