// A headless UI harness: a Dear ImGui context without a window (fonts built, textures faked) that
// drives App::update frame by frame with a fake clock and simulated pointer input.
#pragma once
#include <chrono>
#include <memory>

#include "main/core/app.h"
#include "support/temp_folder.h"

class Harness {
 public:
  using Clock = std::chrono::steady_clock;
  Harness();
  ~Harness();

  // One frame at the current fake time; the pointer stays where it was unless moved.
  void frame(std::optional<Picture> screenshot = std::nullopt);
  void advance(Clock::duration step) { now += step; }
  void move_to(float x, float y);
  // Press and release the primary button at a point, over the frames ImGui needs to see a click.
  void click(float x, float y);
  void type(const std::string& text);
  // Press and release a key, over the frames ImGui needs to see a press.
  void press(ImGuiKey key);
  void set_phase(Phase phase) { App::set_phase(*app->shared, *gui, std::move(phase)); }
  // The commands the window shell would have received since the last call.
  std::vector<WindowCommand> commands() { return gui->take_commands(); }
  // Waits for the check thread's last act (bounded far above any run here, so load never decides) and
  // returns the phase it left.
  Phase settle();
  // The next moment a frame was asked for, relative to the real clock's now.
  Clock::duration redraw_delay() const;

  TempFolder dir;
  Gui gui = std::make_shared<GuiContext>();
  std::unique_ptr<App> app;
  Clock::time_point now = Clock::now();
  double time = 0.0;

 private:
  ImGuiContext* context_;
};
