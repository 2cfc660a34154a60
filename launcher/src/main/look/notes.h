// The patch notes: one entry per non-blank line, with an optional heading before two spaces.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "main/look/art.h"

struct NoteEntry {
  std::string heading;  // empty when the line has none
  std::string text;
  bool operator==(const NoteEntry&) const = default;
};

[[nodiscard]] std::vector<NoteEntry> note_entries(std::string_view notes);
// Paints the patch-notes panel at its fixed place: the framed panel, its heading and the notes in a
// scroll area of their own, or "No notes yet." when there are none.
void notes_panel(const Art& art, std::string_view notes);
