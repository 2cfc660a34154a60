// The system's own fonts, asked for characters the launcher's faces do not draw. Fontconfig answers
// here; on Windows the fonts in the system's font folder do.
#pragma once
#include <bitset>
#include <compare>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// One face of an installed font file.
struct SystemFont {
  std::string file;  // UTF-8 path
  int index = 0;     // the face inside a collection (.ttc)
  auto operator<=>(const SystemFont&) const = default;
};

// A scalable installed font that draws the character, of bold weight where the system has a choice;
// absent when no installed font has it.
[[nodiscard]] std::optional<SystemFont> system_font_for(char32_t c, bool bold);
// The font file's bytes; absent when it cannot be read.
[[nodiscard]] std::optional<std::vector<unsigned char>> system_font_data(const SystemFont& font);

// The characters of the Basic Multilingual Plane that a TrueType or OpenType face maps to a glyph;
// absent when the bytes are not such a font.
using Coverage = std::bitset<0x10000>;
[[nodiscard]] std::optional<Coverage> font_coverage(std::span<const unsigned char> bytes, int index);

}  // namespace platform
