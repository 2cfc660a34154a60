#include "platform/system_fonts.h"

#include "platform/platform.h"

// The toolkit compiles its own private copy of this parser; this one is private to this file.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include "stb_truetype.h"
#pragma GCC diagnostic pop

#include <climits>

namespace platform {

std::optional<Coverage> font_coverage(std::span<const unsigned char> bytes, int index) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  int offset = stbtt_GetFontOffsetForIndex(bytes.data(), index);
  stbtt_fontinfo info;
  if (offset < 0 || !stbtt_InitFont(&info, bytes.data(), offset)) return std::nullopt;
  Coverage covered;
  for (int c = 0x20; c < 0x10000; ++c)
    if (stbtt_FindGlyphIndex(&info, c) != 0) covered.set(static_cast<std::size_t>(c));
  return covered;
}

std::optional<std::vector<unsigned char>> system_font_data(const SystemFont& font) {
  auto path = from_utf8(font.file);
  std::error_code error;
  auto length = std::filesystem::file_size(path, error);
  if (error || length == 0 || length > static_cast<std::uintmax_t>(INT_MAX)) return std::nullopt;
  std::FILE* file = open_file(path, "rb");
  if (!file) return std::nullopt;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
  bool complete = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  if (!complete) return std::nullopt;
  return bytes;
}

}  // namespace platform
