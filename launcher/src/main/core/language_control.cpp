// The language control in the bottom row: the language in use, in its own name beside a globe, and a
// menu of every language the launcher speaks, each in its own name, so a player who cannot read the
// current one still finds theirs.
#include <cmath>

#include "main/core/app.h"
#include "main/lang/choice.h"
#include "main/look/text_fit.h"
#include "main/look/theme.h"

namespace {

constexpr float globe_radius = 6.5f, globe_gap = 6, row_height = 26, menu_width = 150;

// A globe of lines: its outline, the equator and one meridian's ellipse.
void globe(ImDrawList* painter, ImVec2 centre, ImU32 colour) {
  float r = globe_radius, m = r * 0.45f;  // m: the meridian's half width
  constexpr float k = 0.5523f;            // a quarter ellipse as a cubic Bézier
  painter->AddCircle(centre, r, colour, 24, 1.2f);
  painter->AddLine({centre.x - r, centre.y}, {centre.x + r, centre.y}, colour, 1.0f);
  for (float side : {-1.0f, 1.0f}) {
    float x = centre.x + side * m;
    painter->AddBezierCubic({centre.x, centre.y - r}, {centre.x + side * m * k, centre.y - r}, {x, centre.y - r * k},
                            {x, centre.y}, colour, 1.0f);
    painter->AddBezierCubic({x, centre.y}, {x, centre.y + r * k}, {centre.x + side * m * k, centre.y + r},
                            {centre.x, centre.y + r}, colour, 1.0f);
  }
}

}  // namespace

void App::choose_language(const lang::Language& language) {
  lang::use_language(language);
  // Kept for the next start; a failed write changes this run only.
  (void)lang::write_choice(dir, language);
}

void App::language_control() {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  Rect rect = language_rect;
  ImGui::SetCursorScreenPos(rect.min());
  bool clicked = ImGui::InvisibleButton("language", {rect.width(), rect.height()});
  bool hovered = ImGui::IsItemHovered();
  ImU32 colour = hovered ? GOLD : BRONZE;
  // Right-aligned like the controls beside it; the globe stands before the name.
  const lang::Language& in_use = lang::language_in_use();
  float room = rect.width() - 2 * globe_radius - globe_gap;
  Rect name =
      zone_text(painter, {rect.x1, rect.center().y}, {Align::End, Align::Center}, in_use.name, bold(14), colour, room);
  globe(painter, {name.x0 - globe_gap - globe_radius, rect.center().y}, colour);
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  language_hits.control = rect;
  language_hits.choices.clear();
  if (keys.offer("language", rect, 4) || clicked) {
    cue();
    ImGui::OpenPopup("language menu");
  }
  language_menu();
}

// Above the control, since the bottom row is near the window's edge.
void App::language_menu() {
  ImGui::SetNextWindowPos({language_rect.x1, language_rect.y0 - 6}, ImGuiCond_Always, {1.0f, 1.0f});
  ImGui::SetNextWindowSize({menu_width, 0});
  if (!ImGui::BeginPopup("language menu", ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) return;
  ImGui::PushFont(font(body(16)));
  const lang::Language* in_use = &lang::language_in_use();
  for (const lang::Language& language : lang::languages()) {
    std::string label(language.name);
    use_text(body(16), label);
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushID(std::string(language.tag).c_str());
    if (ImGui::Selectable(label.c_str(), &language == in_use, 0, {0, row_height - 8})) {
      choose_language(language);
      ImGui::CloseCurrentPopup();
    }
    ImGui::PopID();
    language_hits.choices.emplace_back(std::string(language.tag),
                                       Rect{at.x, at.y, at.x + menu_width - 16, at.y + row_height - 8});
  }
  ImGui::PopFont();
  ImGui::EndPopup();
}
