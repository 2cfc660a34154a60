#include "main/look/heading.h"

#include <algorithm>
#include <optional>

#include "main/look/assets.h"
#include "platform/system_fonts.h"

namespace {

// Cinzel's characters, read from the face once; none when the build has no face (the toolkit's own
// font then stands in for it and for the fallback alike).
const std::optional<platform::Coverage>& cinzel_characters() {
  static const std::optional<platform::Coverage> characters = []() -> std::optional<platform::Coverage> {
    auto bytes = assets::cinzel();
    if (!bytes) return std::nullopt;
    return platform::font_coverage(*bytes, 0);
  }();
  return characters;
}

// The next character of UTF-8 text; a broken sequence reads as U+FFFD, one byte at a time.
char32_t next_character(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char first = byte(at);
  int length = first < 0x80 ? 1 : (first >> 5) == 6 ? 2 : (first >> 4) == 14 ? 3 : (first >> 3) == 30 ? 4 : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  char32_t c = length == 1 ? first : first & (0x7F >> length);
  for (int i = 1; i < length; ++i) c = (c << 6) | (byte(at + i) & 0x3F);
  at += length;
  return c;
}

}  // namespace

FontId heading(float size, std::string_view text) {
  // Cinzel has every printable ASCII character: such a heading needs no look at the face.
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (ascii) return head(size);
  const auto& characters = cinzel_characters();
  if (!characters) return head(size);
  for (std::size_t at = 0; at < text.size();)
    if (!characters->test(next_character(text, at))) return bold(size);
  return head(size);
}
