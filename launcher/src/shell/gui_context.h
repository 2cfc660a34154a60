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
  std::function<void()> waker_;
};

using Gui = std::shared_ptr<GuiContext>;
