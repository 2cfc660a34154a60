#include "main/look/text_fit.h"

#include <algorithm>
#include <vector>

#include "main/look/label.h"
#include "main/look/shaping.h"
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
  if (needs_shaping(content))
    if (const ShapedText* shaped = shaped_text(id, content)) return shaped->width;
  const char* begin = content.data();
  return font(id)->CalcTextSizeA(id.size, FLT_MAX, 0.0f, begin, begin + content.size()).x;
}

TwoLines split_at_word(FontId id, std::string_view content, float max_width) {
  if (text_width(id, content) <= max_width) return {std::string(content), ""};
  // Widths grow with the words kept, so the last fitting space is found by walking back from the end.
  for (auto space = content.rfind(' '); space != std::string_view::npos && space > 0;
       space = content.rfind(' ', space - 1)) {
    std::string_view first = trim_end(content.substr(0, space));
    if (!first.empty() && text_width(id, first) <= max_width)
      return {std::string(first), std::string(trim_start(content.substr(space + 1)))};
  }
  return {std::string(content), ""};
}

std::string ellipsize(FontId id, std::string_view content, float max_width, Cut cut) {
  // No room, or a width that is no number: nothing is shown. An unbounded width fits every text.
  if (content.empty() || !(max_width > 0)) return "";
  if (text_width(id, content) <= max_width) return std::string(content);
  auto starts = character_starts(content);
  std::size_t count = starts.size() - 1;
  // The characters kept at the front and at the back by the shortening that keeps `kept` of them.
  auto head_of = [&](std::size_t kept) { return cut == Cut::End ? kept : kept / 2; };
  auto shortened = [&](std::size_t kept) {
    std::size_t head = head_of(kept), tail = kept - head;
    return std::string(trim_end(content.substr(0, starts[head]))) + std::string(ellipsis) +
           std::string(trim_start(content.substr(starts[count - tail])));
  };
  auto fits = [&](std::size_t kept) { return text_width(id, shortened(kept)) <= max_width; };
  if (!fits(0)) return "";
  // A text is as wide as its widest line. While the kept front and back take in no further line break,
  // the whole lines stay as they are and only the line holding the ellipsis grows, so widths grow with
  // the characters kept; where one more break is taken in, that line starts anew and may be narrower.
  // So the counts are split into stretches between breaks: the highest stretch whose first count fits
  // holds the answer, found there by bisection.
  std::vector<std::size_t> breaks_before(count + 1, 0);  // line breaks among the first i characters
  for (std::size_t i = 0; i < count; ++i) breaks_before[i + 1] = breaks_before[i] + (content[starts[i]] == '\n');
  auto breaks_kept = [&](std::size_t kept) {
    std::size_t head = head_of(kept), tail = kept - head;
    return std::pair(breaks_before[head], breaks_before[count] - breaks_before[count - tail]);
  };
  std::vector<std::size_t> stretch_starts{0};
  for (std::size_t kept = 1; kept < count; ++kept)
    if (breaks_kept(kept) != breaks_kept(kept - 1)) stretch_starts.push_back(kept);
  std::size_t stretch_end = count - 1;  // every character kept is the text itself, which does not fit
  for (auto first = stretch_starts.rbegin(); first != stretch_starts.rend(); ++first) {
    if (fits(*first)) {
      std::size_t low = *first, high = stretch_end;
      while (low < high) {
        std::size_t mid = low + (high - low + 1) / 2;
        if (fits(mid))
          low = mid;
        else
          high = mid - 1;
      }
      return shortened(low);
    }
    stretch_end = *first - 1;
  }
  return shortened(0);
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
  ThemeScope theme;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {10, 7});
  ImGui::BeginTooltip();
  ImGui::PushFont(font(body(16)));
  text_label(content, body(16), ImGui::GetColorU32(ImGuiCol_Text), 560 - ImGui::GetCursorPosX());
  ImGui::PopFont();
  ImGui::EndTooltip();
  ImGui::PopStyleVar();
}
