// The player's say over the download on the main screen: "Pause" / "Resume" beside the progress texts
// while a run is under way, and the speed limit in the bottom row, with its menu of limits.
#include <array>
#include <cmath>

#include "main/core/app.h"
// After the toolkit's own header, which it needs.
#include "imgui_stdlib.h"
#include "main/core/status.h"
#include "imgui_internal.h"
#include "main/lang/catalog.h"
#include "main/look/text_fit.h"
#include "main/look/theme.h"
#include "update/net/governor.h"

namespace {

// The limits the menu offers, in MB/s; 0 is no limit.
constexpr std::array<std::uint64_t, 7> offered{0, 1, 2, 5, 10, 20, 50};
constexpr float row_height = 26, menu_width = 176;

struct Hit {
  bool hovered = false;
  bool clicked = false;
};

Hit hit_area(const char* id, Rect rect) {
  ImGui::SetCursorScreenPos(rect.min());
  Hit out;
  out.clicked = ImGui::InvisibleButton(id, {rect.width(), rect.height()});
  out.hovered = ImGui::IsItemHovered();
  return out;
}

// A row's name for the keyboard focus, the same in every language.
std::string choice_name(std::uint64_t megabytes) { return "limit " + std::to_string(megabytes); }

}  // namespace

std::uint64_t parse_whole_megabytes(std::string_view text) {
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > (1u << 20)) return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value > (1u << 20) ? 0 : value << 20;
}

void App::set_speed_limit(std::uint64_t bytes_per_second) {
  update::governor().set_limit(bytes_per_second);
  // Kept for the next start; a failed write changes this run only.
  (void)update::write_speed_limit(dir, bytes_per_second);
}

void App::pause_control(const Phase& phase) {
  download_hits.pause.reset();
  if (phase.kind != PhaseKind::Updating || shared->files_total.load() == 0) return;
  ImDrawList* painter = ImGui::GetWindowDrawList();
  bool paused = update::governor().paused();
  std::string_view word = paused ? lang::tr("Resume") : lang::tr("Pause");
  // As wide as its word, never narrower than the English one's area.
  Rect rect = pause_rect;
  rect.x0 = std::min(rect.x0, rect.x1 - std::ceil(text_width(bold(14), word)));
  Hit hit = hit_area("pause", rect);
  // On the status texts' line, whose foot is the rectangle's.
  text(painter, {rect.x1, rect.y1 - 9}, {Align::End, Align::End}, word, bold(14), hit.hovered ? GOLD : BRONZE);
  if (hit.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  download_hits.pause = rect;
  if (!keys.offer("pause", rect, 1) && !hit.clicked) return;
  cue();
  if (paused)
    update::governor().resume();
  else
    update::governor().pause();
}

void App::speed_control() {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  Hit hit = hit_area("speed", speed_rect);
  text(painter, {speed_rect.x1, speed_rect.center().y}, {Align::End, Align::Center},
       speed_label(update::governor().limit()), bold(14), hit.hovered ? GOLD : BRONZE);
  download_hits.speed = speed_rect;
  download_hits.choices.clear();
  download_hits.other.reset();
  if (keys.offer("speed", speed_rect, 4) || hit.clicked) {
    cue();
    speed_other.clear();
    speed_other_refused = false;
    ImGui::OpenPopup("speed menu");
  }
  speed_menu();
}

// Above the control, since the bottom row is near the window's edge. The menu takes the keyboard while
// it is open, as a dialog does: Tab moves through its rows and the typed field, Enter or Space choose a
// row, Escape closes it; the screen's focus stays on "Speed".
void App::speed_menu() {
  ImGui::SetNextWindowPos({speed_rect.x1, speed_rect.y0 - 6}, ImGuiCond_Always, {1.0f, 1.0f});
  ImGui::SetNextWindowSize({menu_width, 0});
  bool open = ImGui::BeginPopup("speed menu", ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  bool opened = open && !speed_menu_open;
  if (!open && speed_menu_open) keys.forget(FocusLayer::Dialog);
  speed_menu_open = open;
  if (!open) return;
  keys.begin_layer(FocusLayer::Dialog);
  std::uint64_t now = update::governor().limit();
  if (opened) keys.focus(choice_name(now >> 20));
  ImGui::PushFont(font(body(16)));
  int place = 0;
  for (auto megabytes : offered) {
    std::uint64_t limit = megabytes << 20;
    std::string label =
        megabytes == 0 ? std::string(lang::tr("No limit")) : fill(lang::tr("%s MB/s"), std::array{group(megabytes)});
    use_text(body(16), label);
    ImVec2 at = ImGui::GetCursorScreenPos();
    Rect row{at.x, at.y, at.x + menu_width - 16, at.y + row_height - 8};
    bool chosen = ImGui::Selectable(label.c_str(), limit == now, 0, {0, row_height - 8});
    if (keys.offer(choice_name(megabytes), row, place++) || chosen) {
      set_speed_limit(limit);
      ImGui::CloseCurrentPopup();
    }
    download_hits.choices.emplace_back(limit, row);
  }
  ImGui::Separator();
  other_limit(place);
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
  ImGui::PopFont();
  ImGui::EndPopup();
  keys.begin_layer(FocusLayer::Screen);
}

// Another whole number of MB/s, typed; Enter in the field takes it.
void App::other_limit(int place) {
  ImVec2 at = ImGui::GetCursorScreenPos();
  Rect field{at.x, at.y, at.x + menu_width - 70, at.y + ImGui::GetFrameHeight()};
  // Focus only: Enter is the field's own, and Space is no digit.
  (void)keys.offer("other", field, place);
  if (keys.arrived("other")) ImGui::SetKeyboardFocusHere();
  // Tabbed away from, the field stops taking the keys.
  if (!keys.focused("other") && ImGui::GetActiveID() == ImGui::GetID("##other")) ImGui::ClearActiveID();
  ImGui::SetNextItemWidth(field.width());
  std::string other(lang::tr("Other"));
  use_text(body(16), other);
  // A number Enter did not take keeps an alert border until it is edited, so the menu staying open says why.
  if (speed_other_refused) ImGui::PushStyleColor(ImGuiCol_Border, ALERT);
  bool entered = ImGui::InputTextWithHint("##other", other.c_str(), &speed_other,
                                          ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_EnterReturnsTrue);
  if (speed_other_refused) ImGui::PopStyleColor();
  if (ImGui::IsItemEdited()) speed_other_refused = false;
  if (ImGui::IsItemActivated()) keys.focus("other");
  download_hits.other = field;
  ImGui::SameLine();
  std::string unit(lang::tr("MB/s"));
  use_text(body(16), unit);
  ImGui::TextUnformatted(unit.c_str());
  if (!entered) return;
  if (auto limit = parse_whole_megabytes(speed_other); limit > 0) {
    set_speed_limit(limit);
    ImGui::CloseCurrentPopup();
  } else {
    speed_other_refused = true;
  }
}
