// The launcher as shipped, with a counter around its frame: how many frames it draws and how much
// processor time it takes while idle, and how long it takes from process start to the first frame.
//   idle_probe SECONDS   (DUSKHARBOR_DIR and DUSKHARBOR_URL as for the launcher)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "main/core/app.h"
#include "main/core/config.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point process_start = Clock::now();

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class Counted : public ShellApp {
 public:
  Counted(std::unique_ptr<App> app, double seconds) : app_(std::move(app)), seconds_(seconds) {}

  bool refresh_fonts(float pixels_per_point) override { return app_->refresh_fonts(pixels_per_point); }

  void update(Frame& frame) override {
    app_->update(frame);
    auto now = Clock::now();
    if (frames_++ == 0) {
      first_frame_ = std::chrono::duration<double>(now - process_start).count();
      return;
    }
    // The first seconds settle the update check; the window is idle after that.
    double since = std::chrono::duration<double>(now - process_start).count();
    if (!measuring_ && since > 5.0) {
      measuring_ = true;
      from_ = now;
      cpu_from_ = cpu_seconds();
      frames_from_ = frames_;
    }
    if (measuring_ && std::chrono::duration<double>(now - from_).count() >= seconds_) {
      double cpu = cpu_seconds() - cpu_from_;
      double wall = std::chrono::duration<double>(now - from_).count();
      std::printf(
          "first frame %.3f s after start; idle %.1f s: %llu frames, %.3f s of processor time (%.3f %% of a core)\n",
          first_frame_, wall, static_cast<unsigned long long>(frames_ - frames_from_), cpu, 100.0 * cpu / wall);
      frame.gui->send(WindowCommand::Close);
    }
    // Wake up in time to end the measurement.
    if (measuring_)
      frame.gui->request_redraw_after(
          from_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds_)) - now);
    else
      frame.gui->request_redraw_after(std::chrono::milliseconds(5100) - (now - process_start));
  }

 private:
  std::unique_ptr<App> app_;
  double seconds_;
  std::uint64_t frames_ = 0, frames_from_ = 0;
  double first_frame_ = 0, cpu_from_ = 0;
  bool measuring_ = false;
  Clock::time_point from_;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  auto dir = platform::env_path("DUSKHARBOR_DIR").value_or(".");
  auto url = base_address(platform::env_text("DUSKHARBOR_URL"));
  WindowOptions options{"Duskharbor", 1152, 768, false, true, false, true, {}, {}};
  auto result = run_window(options, [&](Creation& creation) -> std::unique_ptr<ShellApp> {
    return std::make_unique<Counted>(App::create(creation, dir, url), seconds);
  });
  return result ? 0 : 1;
}
