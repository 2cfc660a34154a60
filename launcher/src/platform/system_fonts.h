// The system's own fonts, asked for characters the launcher's faces do not draw. Fontconfig answers
// here; on Windows the fonts in the system's font folder do.
#pragma once
#include <bitset>
#include <compare>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// A set of Unicode characters (up to U+10FFFF), kept in pages of 256 so that the few blocks a text or a
// font uses cost little.
class Coverage {
 public:
  void set(char32_t c);
  void set(char32_t first, char32_t last);  // every character from first to last
  [[nodiscard]] bool test(char32_t c) const;
  [[nodiscard]] bool any() const { return !pages_.empty(); }
  Coverage& operator|=(const Coverage& other);
  Coverage& operator&=(const Coverage& other);
  Coverage& operator-=(const Coverage& other);  // takes the other's characters out
  friend Coverage operator|(Coverage a, const Coverage& b) { return a |= b; }
  friend Coverage operator&(Coverage a, const Coverage& b) { return a &= b; }
  friend Coverage operator-(Coverage a, const Coverage& b) { return a -= b; }
  bool operator==(const Coverage&) const = default;
  // The characters in ascending order, as runs of consecutive ones: first and last of each.
  [[nodiscard]] std::vector<std::pair<char32_t, char32_t>> runs() const;

 private:
  using Page = std::bitset<256>;
  std::map<char32_t, Page> pages_;  // by character / 256; no empty page is kept
};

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

// The characters (from U+0020) that a TrueType or OpenType face maps to a glyph; absent when the bytes are
// not such a font.
[[nodiscard]] std::optional<Coverage> font_coverage(std::span<const unsigned char> bytes, int index);

}  // namespace platform
