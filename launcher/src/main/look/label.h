// A text label in the toolkit's layout (the notes list, the data-folder dialog, tooltips): drawn by the
// toolkit like its own label, or shaped when the text needs it.
#pragma once
#include <string_view>

#include "main/look/paint.h"

// How wide a shaped label's box is: as its widest line, or the whole wrap width (there a right-to-left
// paragraph is aligned to the right edge).
enum class Span { Text, Area };

// Adds a label at the layout's cursor. A positive wrap width breaks its lines between words at that many
// points; zero keeps each paragraph on one line.
void text_label(std::string_view content, FontId id, ImU32 colour, float wrap = 0, Span span = Span::Text);
