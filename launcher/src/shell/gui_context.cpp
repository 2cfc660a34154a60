/*
 * Passes requests from any thread to the window's loop through fields under one mutex. Redraws and
 * commands store a deadline first and then call the waker; progress and flashes do neither, and
 * wait for the next frame.
 */
#include "shell/gui_context.h"

void GuiContext::request_redraw() { request_redraw_after(Clock::duration::zero()); }

void GuiContext::request_redraw_after(Clock::duration delay) {
  auto when = Clock::now() + delay;
  {
    std::lock_guard guard(lock_);
    // The earliest request wins: with one due in 10 ms, another for 50 ms changes nothing.
    if (deadline_ && *deadline_ <= when) return;
    deadline_ = when;
  }
  wake();
}

void GuiContext::send(WindowCommand command) {
  {
    std::lock_guard guard(lock_);
    commands_.push_back(command);
    deadline_ = Clock::now();
  }
  wake();
}

void GuiContext::show_progress(platform::TaskbarState state, std::uint64_t done, std::uint64_t total) {
  std::lock_guard guard(lock_);
  progress_.state = state;
  progress_.done = done;
  progress_.total = total;
}

void GuiContext::flash() {
  std::lock_guard guard(lock_);
  ++progress_.flashes;
}

GuiContext::Progress GuiContext::progress() const {
  std::lock_guard guard(lock_);
  return progress_;
}

void GuiContext::set_waker(std::function<void()> waker) {
  std::lock_guard guard(lock_);
  waker_ = std::move(waker);
}

std::vector<WindowCommand> GuiContext::take_commands() {
  std::lock_guard guard(lock_);
  return std::exchange(commands_, {});
}

std::optional<GuiContext::Clock::time_point> GuiContext::deadline() const {
  std::lock_guard guard(lock_);
  return deadline_;
}

void GuiContext::frame_started(Clock::time_point now) {
  std::lock_guard guard(lock_);
  // A deadline still ahead is kept, so an early frame does not cancel a timer.
  if (deadline_ && *deadline_ <= now) deadline_.reset();
}

void GuiContext::wake() {
  std::function<void()> waker;
  {
    std::lock_guard guard(lock_);
    // Copied so that it runs outside the lock; a waker calling back into this object would
    // otherwise deadlock.
    waker = waker_;
  }
  if (waker) waker();
}
