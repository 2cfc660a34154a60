// Keyboard use of the controls: each frame the controls are offered with their place in reading order;
// Tab and Shift+Tab move the focus through them, Enter or Space activate the focused one as a click
// would. The ring around the focused control is drawn only once the keyboard has been used, and a
// pointer press hides it again, so a player who only uses the pointer sees the screen unchanged.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/look/paint.h"

// The layers controls sit on: a dialog over the screen takes the keyboard while it is shown, and each
// layer keeps its own focus, so the screen's focused control is still focused when the dialog closes.
enum class FocusLayer { Screen, Dialog };

class KeyFocus {
 public:
  // Once per frame, before any control is offered: reads the keys and moves the focus.
  void begin_frame();
  // The controls offered from here on sit on this layer.
  void begin_layer(FocusLayer layer);
  // Offers a control at a rectangle of the window, with its place in reading order (ties keep the order
  // of offering). True when the keyboard activated it this frame.
  bool offer(std::string_view name, Rect rect, int place);
  // Draws the ring around the focused control, over everything; call after every control.
  void end_frame();

  [[nodiscard]] bool focused(std::string_view name) const;
  // The keyboard moved the focus to this control in this frame.
  [[nodiscard]] bool arrived(std::string_view name) const { return !arrived_.empty() && arrived_ == name; }
  // Focuses a control of the current layer (the pointer chose it, or a dialog opened on it).
  void focus(std::string_view name);
  // Forgets a layer's focus (its dialog closed).
  void forget(FocusLayer layer);
  // Where the ring was drawn in the last frame; none while it is hidden.
  [[nodiscard]] std::optional<Rect> ring() const { return drawn_; }
  [[nodiscard]] bool ring_visible() const { return visible_; }

 private:
  struct Layer {
    std::string focused;
    std::vector<std::string> order;                    // last frame's controls, in reading order
    std::vector<std::pair<int, std::string>> offered;  // this frame's
  };
  [[nodiscard]] Layer& current() { return layers_[static_cast<std::size_t>(layer_)]; }
  std::array<Layer, 2> layers_;
  FocusLayer layer_ = FocusLayer::Screen;
  FocusLayer top_ = FocusLayer::Screen;       // the topmost layer offered in this frame
  FocusLayer keyboard_ = FocusLayer::Screen;  // the layer the keys work on: last frame's topmost
  bool activate_ = false;
  bool visible_ = false;
  std::string arrived_;
  std::optional<Rect> ring_, drawn_;
};
