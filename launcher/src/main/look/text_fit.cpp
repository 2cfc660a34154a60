#include "main/look/text_fit.h"

#include <algorithm>
#include <vector>

#include "main/look/theme.h"

namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6";

// Byte offsets at which the UTF-8 characters of a text start, and its end. A stray continuation byte
// belongs to the character before it, so no cut ever lands inside a character.
std::vector<std::size_t> character_starts(std::string_view content) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < content.size(); ++i)
    if ((static_cast<unsigned char>(content[i]) & 0xC0) != 0x80 || starts.empty()) starts.push_back(i);
  starts.push_back(content.size());
  return starts;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view trim_start(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

}  // namespace

float text_width(FontId id, std::string_view content) {
  const char* begin = content.data();
  return font(id)->CalcTextSizeA(id.size, FLT_MAX, 0.0f, begin, begin + content.size()).x;
}

std::string ellipsize(FontId id, std::string_view content, float max_width, Cut cut) {
  if (text_width(id, content) <= max_width) return std::string(content);
  auto starts = character_starts(content);
  std::size_t count = starts.size() - 1;
  // The shortening that keeps `kept` characters of the text.
  auto shortened = [&](std::size_t kept) {
    if (cut == Cut::End) return std::string(trim_end(content.substr(0, starts[kept]))) + std::string(ellipsis);
    std::size_t head = kept / 2, tail = kept - head;
    return std::string(trim_end(content.substr(0, starts[head]))) + std::string(ellipsis) +
           std::string(trim_start(content.substr(starts[count - tail])));
  };
  // Widths grow with the characters kept, so the longest fitting shortening is found by bisection.
  std::size_t low = 0, high = count - 1;
  if (text_width(id, shortened(0)) > max_width) return "";
  while (low < high) {
    std::size_t mid = (low + high + 1) / 2;
    if (text_width(id, shortened(mid)) <= max_width)
      low = mid;
    else
      high = mid - 1;
  }
  return shortened(low);
}

RowWidths share_row(float left, float right, float row, float gap) {
  float room = left > 0 && right > 0 ? row - gap : row;
  if (left + right <= room) return {left, right};
  float half = room / 2;
  if (left <= half) return {left, room - left};
  if (right <= half) return {room - right, right};
  return {half, half};
}

Rect zone_text(ImDrawList* painter, ImVec2 pos, Anchor anchor, std::string_view content, FontId id, ImU32 colour,
               float max_width, Cut cut) {
  std::string shown = ellipsize(id, content, max_width, cut);
  Rect painted = text(painter, pos, anchor, shown, id, colour);
  if (shown == content) return painted;
  // A hover-only item over the painted text: the toolkit decides whether this window has the pointer,
  // so a dialog above the screen keeps the tooltip away.
  ImVec2 cursor = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(painted.min());
  ImGui::Dummy({std::max(painted.width(), 1.0f), std::max(painted.height(), 1.0f)});
  if (ImGui::IsItemHovered()) tooltip(content);
  ImGui::SetCursorScreenPos(cursor);
  return painted;
}

void tooltip(std::string_view content) {
  use_text(body(16), content);
  ThemeScope theme;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {10, 7});
  ImGui::BeginTooltip();
  ImGui::PushFont(font(body(16)));
  ImGui::PushTextWrapPos(560);
  ImGui::TextUnformatted(content.data(), content.data() + content.size());
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
  ImGui::EndTooltip();
  ImGui::PopStyleVar();
}
