// The patch notes: one entry per non-blank line, with an optional heading before two spaces.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct NoteEntry {
  std::string heading;  // empty when the line has none
  std::string text;
  bool operator==(const NoteEntry&) const = default;
};

[[nodiscard]] std::vector<NoteEntry> note_entries(std::string_view notes);
