#include "main/look/label.h"

#include "main/look/shaping.h"

void text_label(std::string_view content, FontId id, ImU32 colour, float wrap, Span span) {
  if (needs_shaping(content)) {
    if (const ShapedText* shaped = shaped_text(id, content, wrap)) {
      use_text(id, "");  // the size, for its line height and baseline
      float width = span == Span::Area && wrap > 0 ? wrap : shaped->width;
      ImVec2 at = ImGui::GetCursorScreenPos();
      // Laid out as the toolkit lays out its own label: one item, as high as its lines.
      ImGui::Dummy({width, id.size * static_cast<float>(shaped->lines.size())});
      draw_shaped(ImGui::GetWindowDrawList(), *shaped, id, at, width, colour);
      return;
    }
  }
  use_text(id, content);
  ImGui::PushFont(font(id));
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  if (wrap > 0) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::TextUnformatted(content.data(), content.data() + content.size());
  if (wrap > 0) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}
