/*
 * Turns key presses into focus moves and activations for controls that are announced afresh each
 * frame. begin_frame makes last frame's offers the tab order and reads the keys, offer records
 * each control and reports activation, and end_frame draws the ring. Keys therefore work on the
 * previous frame's layer and order, and a dialog responds from its second frame.
 */
#include "main/look/focus.h"

#include <algorithm>

#include "imgui_internal.h"

namespace {

bool pressed(ImGuiKey key, bool repeat) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), repeat); }

}  // namespace

void KeyFocus::begin_frame() {
  for (Layer& layer : layers_) {
    std::stable_sort(layer.offered.begin(), layer.offered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    layer.order.clear();
    for (auto& [place, name] : layer.offered) layer.order.push_back(std::move(name));
    layer.offered.clear();
  }
  // Last frame's topmost layer must be saved before top_ is reset.
  keyboard_ = top_;
  top_ = layer_ = FocusLayer::Screen;
  arrived_.clear();
  ring_.reset();

  const ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsAnyMouseDown()) visible_ = false;
  // No key repeat here, so holding Enter activates once.
  activate_ = pressed(ImGuiKey_Enter, false) || pressed(ImGuiKey_KeyPadEnter, false) || pressed(ImGuiKey_Space, false);
  if (activate_) visible_ = true;
  if (!pressed(ImGuiKey_Tab, true) || io.KeyCtrl || io.KeyAlt) return;
  // The toolkit's own tabbing visits only text fields; the launcher's visits every control.
  ImGui::NavMoveRequestCancel();
  visible_ = true;
  Layer& layer = layers_[static_cast<std::size_t>(keyboard_)];
  if (layer.order.empty()) return;
  auto count = static_cast<std::ptrdiff_t>(layer.order.size());
  auto at = std::find(layer.order.begin(), layer.order.end(), layer.focused) - layer.order.begin();
  std::ptrdiff_t step = io.KeyShift ? -1 : 1;
  // With three controls, Tab from index 2 gives (2+1+3)%3 = 0 and Shift+Tab from 0 gives 2; a
  // focus not in the list starts at the first or last.
  at = at == count ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
  layer.focused = arrived_ = layer.order[static_cast<std::size_t>(at)];
}

void KeyFocus::begin_layer(FocusLayer layer) {
  layer_ = layer;
  top_ = std::max(top_, layer);
}

bool KeyFocus::offer(std::string_view name, Rect rect, int place) {
  // Recorded even when the layer lacks the keyboard, so its order is ready for the next frame.
  current().offered.emplace_back(place, std::string(name));
  if (layer_ != keyboard_ || current().focused != name) return false;
  if (visible_) ring_ = rect;
  return activate_;
}

void KeyFocus::end_frame() {
  // The ring of a layer no longer on top (its dialog just opened over it) is not drawn.
  if (top_ != keyboard_) ring_.reset();
  drawn_ = ring_;
  if (!ring_) return;
  ImDrawList* painter = ImGui::GetForegroundDrawList();
  painter->AddRect({ring_->x0 - 3, ring_->y0 - 3}, {ring_->x1 + 3, ring_->y1 + 3}, GOLD, 5, 0, 2.0f);
}

bool KeyFocus::focused(std::string_view name) const {
  return layers_[static_cast<std::size_t>(layer_)].focused == name;
}

void KeyFocus::focus(std::string_view name) { current().focused = name; }

void KeyFocus::forget(FocusLayer layer) { layers_[static_cast<std::size_t>(layer)].focused.clear(); }
