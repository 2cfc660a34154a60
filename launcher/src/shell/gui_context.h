// The window's thread-safe handle. Worker threads hold a counted reference to it: they may ask for a
// redraw (now or after a delay) and send window commands from any thread; each request wakes the
// window's sleeping loop, which carries the commands out on the UI thread.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/taskbar.h"

enum class WindowCommand {
  StartMove,  // move the window with the pointer until the button is released
  Minimize,
  Restore,
  Focus,
  Close,
  Screenshot,  // the rendered frame's pixels arrive with a following frame
};

class GuiContext {
 public:
  using Clock = std::chrono::steady_clock;

  void request_redraw();
  void request_redraw_after(Clock::duration delay);
  void send(WindowCommand command);
  // What the window's taskbar button shows, and a flash of it until the player comes to the window
  // (when not in front); the shell passes a change on after the frame that made it.
  void show_progress(platform::TaskbarState state, std::uint64_t done = 0, std::uint64_t total = 0);
  void flash();
  struct Progress {
    platform::TaskbarState state = platform::TaskbarState::none;
    std::uint64_t done = 0, total = 0;
    std::uint64_t flashes = 0;
    bool operator==(const Progress&) const = default;
  };
  [[nodiscard]] Progress progress() const;

  // The shell's side.
  void set_waker(std::function<void()> waker);
  [[nodiscard]] std::vector<WindowCommand> take_commands();
  // The earliest moment a frame was asked for; absent when none is pending.
  [[nodiscard]] std::optional<Clock::time_point> deadline() const;
  // A frame is being drawn: the requests it answers are done.
  void frame_started(Clock::time_point now);

 private:
  void wake();
  mutable std::mutex lock_;
  std::optional<Clock::time_point> deadline_;
  std::vector<WindowCommand> commands_;
  Progress progress_;
  std::function<void()> waker_;
};

using Gui = std::shared_ptr<GuiContext>;
