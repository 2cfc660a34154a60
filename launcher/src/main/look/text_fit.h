// Texts in zones: measured with the font that paints them, shortened with "…" when longer than their
// zone, and shown whole in a tooltip while the pointer rests on the shortened text.
#pragma once
#include <string>
#include <string_view>

#include "main/look/paint.h"

// Where a text too long for its zone loses characters: at its end (messages, build texts) or in its
// middle (folder paths, whose first and last components both tell the player which folder it is).
enum class Cut { End, Middle };

// The width in points of a text painted with this font id: that of its widest line.
[[nodiscard]] float text_width(FontId id, std::string_view content);

// The text itself when it fits max_width, else the longest shortening with "…" that fits (just "…",
// or nothing, when even that is too wide), measured as painted: a text with line breaks is as wide as
// its widest line. Characters are removed whole, never a part of one. Nothing for an empty text and
// for a width that is not a positive number.
[[nodiscard]] std::string ellipsize(FontId id, std::string_view content, float max_width, Cut cut = Cut::End);

// A message too long for one line of max_width, split in two at the last space that lets the first line
// fit: the first line and the rest (which may still need shortening). The whole text and nothing when it
// fits one line or no space lets a first line fit.
struct TwoLines {
  std::string first, rest;
};
[[nodiscard]] TwoLines split_at_word(FontId id, std::string_view content, float max_width);

// Two texts sharing a row, one at each end with at least `gap` points between them: how wide each may
// be. Both keep their width when they fit; otherwise a text narrower than half the room keeps its
// width and the other gets the rest, and two long texts get half each.
struct RowWidths {
  float left = 0, right = 0;
};
[[nodiscard]] RowWidths share_row(float left, float right, float row, float gap);

// Paints a text anchored like text(), shortened to max_width; when it had to be shortened, hovering its
// rectangle shows it whole in a tooltip. Returns the painted rectangle.
Rect zone_text(ImDrawList* painter, ImVec2 pos, Anchor anchor, std::string_view content, FontId id, ImU32 colour,
               float max_width, Cut cut = Cut::End);

// A tooltip in the launcher's colours beside the pointer, wrapping texts wider than about half the window.
void tooltip(std::string_view content);
