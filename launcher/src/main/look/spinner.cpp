/*
 * Reserves an item at the cursor and strokes an open arc whose angle comes from the toolkit's
 * clock alone, so nothing is kept between frames.
 */
#include "main/look/spinner.h"

#include <cmath>

#include "imgui.h"
#include "imgui_internal.h"

void spinner(const char* id, float radius) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiStyle& style = ImGui::GetStyle();
  float line_height = ImGui::GetTextLineHeight();
  ImVec2 at = window->DC.CursorPos;
  ImVec2 size{radius * 2, std::max(radius * 2, line_height)};
  ImRect box(at, {at.x + size.x, at.y + size.y + style.FramePadding.y});
  ImGui::ItemSize(box, style.FramePadding.y);
  // ItemSize has already moved the cursor, so a clipped spinner still keeps its place in the
  // layout.
  if (!ImGui::ItemAdd(box, window->GetID(id))) return;
  // The arc turns once a second; the frame pacing while checking keeps it moving.
  float t = static_cast<float>(ImGui::GetTime());
  ImVec2 centre{at.x + radius, at.y + size.y / 2 + style.FramePadding.y / 2};
  float start = std::fmod(t * 6.2831853f, 6.2831853f);
  window->DrawList->PathClear();
  // Half the 2.5 stroke is 1.25, so the arc's outer edge stays within the radius.
  window->DrawList->PathArcTo(centre, radius - 1.5f, start, start + 4.2f, 24);
  window->DrawList->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.5f);
}
