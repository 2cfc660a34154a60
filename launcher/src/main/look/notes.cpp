#include "main/look/notes.h"

#include <algorithm>

#include "imgui_internal.h"
#include "main/look/paint.h"
#include "text.h"

std::vector<NoteEntry> note_entries(std::string_view notes) {
  std::vector<NoteEntry> entries;
  while (!notes.empty()) {
    auto end = notes.find('\n');
    std::string_view line = notes.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    notes.remove_prefix(end == std::string_view::npos ? notes.size() : end + 1);
    if (trim(line).empty()) continue;
    auto split = line.find("  ");
    if (split == std::string_view::npos)
      entries.push_back({"", std::string(trim(line))});
    else
      entries.push_back({std::string(line.substr(0, split)), std::string(trim(line.substr(split + 2)))});
  }
  return entries;
}

void notes_panel(const Art& art, std::string_view notes) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  Rect box{722, 92, 1082, 542};
  Rect inner{744, 110, 1060, 524};
  if (art.panel) {
    Rect p = fit(*art.panel, {902 - 180, 317 - 225, 902 + 180, 317 + 225}, false);
    draw(painter, *art.panel, p, WHITE);
    inner = {p.x0 + p.width() * 0.19f, p.y0 + p.height() * 0.16f, p.x1 - p.width() * 0.19f, p.y1 - p.height() * 0.15f};
  } else {
    painter->AddRectFilled(box.min(), box.max(), rgba(0x08, 0x0c, 0x10, 205), 6);
    painter->AddRect({box.x0 + 0.75f, box.y0 + 0.75f}, {box.x1 - 0.75f, box.y1 - 0.75f}, BRONZE, 6, 0, 1.5f);
    painter->AddRect({727.5f, 97.5f}, {1076.5f, 536.5f}, rgba(0x8a, 0x6a, 0x35, 90), 4, 0, 1.0f);
  }
  float cx = (inner.x0 + inner.x1) / 2;
  text(painter, {cx, inner.y0 + 14}, {Align::Center, Align::Center}, "PATCH NOTES", head(20), GOLD);
  Rect strip{inner.x0 + 30, inner.y0 + 34 - 8, inner.x1 - 30, inner.y0 + 34 + 8};
  if (art.divider)
    draw(painter, *art.divider, fit(*art.divider, strip, false), WHITE);
  else
    painter->AddLine({strip.x0, inner.y0 + 34}, {strip.x1, inner.y0 + 34}, BRONZE, 1);

  ImGui::SetCursorScreenPos({inner.x0, inner.y0 + 46});
  // A small margin inside the opening: the art's gold edge runs right along it, and a glyph set flush
  // against the edge loses its first column.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {6, 0});
  ImGui::BeginChild("notes", {inner.width(), inner.y1 - (inner.y0 + 46)}, false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 2});
  float wrap = ImGui::GetContentRegionAvail().x;
  auto label = [&](const std::string& content, FontId id, ImU32 colour) {
    use_text(id, content);
    ImGui::PushFont(font(id));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(content.data(), content.data() + content.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
  };
  if (trim(notes).empty()) label("No notes yet.", body(16), MIST);
  auto entries = note_entries(notes);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) {
      ImVec2 at = ImGui::GetCursorScreenPos();
      ImGui::Dummy({wrap, 14});
      float y = at.y + 7, x0 = at.x + 40, x1 = at.x + wrap - 40;
      ImDrawList* list = ImGui::GetWindowDrawList();
      if (art.divider)
        draw(list, *art.divider, fit(*art.divider, {x0, y - 8, x1, y + 8}, false), WHITE);
      else
        list->AddLine({x0, y}, {x1, y}, BRONZE, 1);
      ImGui::Dummy({0, 4});
    }
    if (!entries[i].heading.empty()) label(entries[i].heading, bold(13), GOLD);
    label(entries[i].text, body(16), PARCHMENT);
    ImGui::Dummy({0, 8});
  }
  ImGui::PopStyleVar();

  // Dragging the notes with the pointer scrolls them, as the wheel and the scroll bar do: a hover and
  // drag area over the visible part of the list (the scroll bar beside it keeps its own handling).
  ImGuiWindow* list = ImGui::GetCurrentWindow();
  ImVec2 cursor = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(list->InnerRect.Min);
  ImGui::InvisibleButton("drag",
                         {std::max(list->InnerRect.GetWidth(), 1.0f), std::max(list->InnerRect.GetHeight(), 1.0f)});
  if (ImGui::IsItemActive()) ImGui::SetScrollY(ImGui::GetScrollY() - ImGui::GetIO().MouseDelta.y);
  ImGui::SetCursorScreenPos(cursor);
  ImGui::EndChild();
  ImGui::PopStyleVar();
}
