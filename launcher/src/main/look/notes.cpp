#include "main/look/notes.h"

#include <algorithm>

#include "imgui_internal.h"
#include "main/lang/catalog.h"
#include "main/look/heading.h"
#include "main/look/label.h"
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

namespace {

// The panel's box, from the picture or drawn; returns the opening the notes go in.
Rect paint_box(ImDrawList* painter, const Art& art) {
  if (art.panel) {
    Rect p = fit(*art.panel, {902 - 180, 317 - 225, 902 + 180, 317 + 225}, false);
    draw(painter, *art.panel, p, WHITE);
    return {p.x0 + p.width() * 0.19f, p.y0 + p.height() * 0.16f, p.x1 - p.width() * 0.19f, p.y1 - p.height() * 0.15f};
  }
  Rect box{722, 92, 1082, 542};
  painter->AddRectFilled(box.min(), box.max(), rgba(0x08, 0x0c, 0x10, 205), 6);
  painter->AddRect({box.x0 + 0.75f, box.y0 + 0.75f}, {box.x1 - 0.75f, box.y1 - 0.75f}, BRONZE, 6, 0, 1.5f);
  painter->AddRect({727.5f, 97.5f}, {1076.5f, 536.5f}, rgba(0x8a, 0x6a, 0x35, 90), 4, 0, 1.0f);
  return {744, 110, 1060, 524};
}

// A divider line across the strip: the picture, or a bronze line through its middle.
void divider(ImDrawList* painter, const Art& art, Rect strip) {
  float y = strip.center().y;
  if (art.divider)
    draw(painter, *art.divider, fit(*art.divider, strip, false), WHITE);
  else
    painter->AddLine({strip.x0, y}, {strip.x1, y}, BRONZE, 1);
}

void paint_heading(ImDrawList* painter, const Art& art, Rect inner) {
  float cx = (inner.x0 + inner.x1) / 2;
  text(painter, {cx, inner.y0 + 14}, {Align::Center, Align::Center}, lang::tr("PATCH NOTES"),
       heading(20, lang::tr("PATCH NOTES")), GOLD);
  divider(painter, art, {inner.x0 + 30, inner.y0 + 34 - 8, inner.x1 - 30, inner.y0 + 34 + 8});
}

// The notes' scrolling list, written into the current child window.
struct NotesList {
  const Art& art;
  float wrap = ImGui::GetContentRegionAvail().x;

  void label(const std::string& content, FontId id, ImU32 colour) const {
    text_label(content, id, colour, wrap, Span::Area);
  }

  void separator() const {
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({wrap, 14});
    float y = at.y + 7;
    divider(ImGui::GetWindowDrawList(), art, {at.x + 40, y - 8, at.x + wrap - 40, y + 8});
    ImGui::Dummy({0, 4});
  }

  void write(std::string_view notes) const {
    if (trim(notes).empty()) label(std::string(lang::tr("No notes yet.")), body(16), MIST);
    auto entries = note_entries(notes);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) separator();
      if (!entries[i].heading.empty()) label(entries[i].heading, bold(13), GOLD);
      label(entries[i].text, body(16), PARCHMENT);
      ImGui::Dummy({0, 8});
    }
  }
};

// Dragging the notes with the pointer scrolls them, as the wheel and the scroll bar do: a hover and
// drag area over the visible part of the list (the scroll bar beside it keeps its own handling).
void drag_to_scroll() {
  ImGuiWindow* list = ImGui::GetCurrentWindow();
  ImVec2 cursor = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(list->InnerRect.Min);
  ImGui::InvisibleButton("drag",
                         {std::max(list->InnerRect.GetWidth(), 1.0f), std::max(list->InnerRect.GetHeight(), 1.0f)});
  if (ImGui::IsItemActive()) ImGui::SetScrollY(ImGui::GetScrollY() - ImGui::GetIO().MouseDelta.y);
  ImGui::SetCursorScreenPos(cursor);
}

}  // namespace

void notes_panel(const Art& art, std::string_view notes) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  Rect inner = paint_box(painter, art);
  paint_heading(painter, art, inner);
  ImGui::SetCursorScreenPos({inner.x0, inner.y0 + 46});
  // A small margin inside the opening: the art's gold edge runs right along it, and a glyph set flush
  // against the edge loses its first column.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {6, 0});
  ImGui::BeginChild("notes", {inner.width(), inner.y1 - (inner.y0 + 46)}, false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 2});
  NotesList{art}.write(notes);
  ImGui::PopStyleVar();
  drag_to_scroll();
  ImGui::EndChild();
  ImGui::PopStyleVar();
}
