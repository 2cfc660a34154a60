// A font's coverage as the toolkit's rasteriser sees it, beyond U+FFFF too: read from an installed font
// with a character map of groups (Symbola, the emoji font of the set-up), and from the launcher's faces.
#include <gtest/gtest.h>

#include "main/look/assets.h"
#include "platform/system_fonts.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include "stb_truetype.h"
#pragma GCC diagnostic pop

namespace {

// Every code point from U+0020 to U+10FFFF: in the coverage exactly when the rasteriser finds a glyph.
void expect_same_as_rasteriser(const std::vector<unsigned char>& bytes, const platform::Coverage& covered) {
  stbtt_fontinfo info;
  ASSERT_TRUE(stbtt_InitFont(&info, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0)));
  int differences = 0;
  for (char32_t c = 0x20; c <= 0x10FFFF; ++c) {
    bool has = stbtt_FindGlyphIndex(&info, static_cast<int>(c)) != 0;
    if (covered.test(c) != has && ++differences <= 5) ADD_FAILURE() << std::hex << "U+" << std::uint32_t(c);
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace

TEST(FontCoverage, EmojiFontBeyondTheFirstPlane) {
  // The castle: in Symbola, not in the common text fonts.
  auto font = platform::system_font_for(U'\U0001F3F0', false);
  ASSERT_TRUE(font) << "no installed font has U+1F3F0: fonts-symbola is part of the set-up";
  auto bytes = platform::system_font_data(*font);
  ASSERT_TRUE(bytes) << font->file;
  auto covered = platform::font_coverage(*bytes, font->index);
  ASSERT_TRUE(covered) << font->file;
  for (char32_t c : {U'\U0001F600', U'\U0001F3F0', U'\u2694', U'\u2728'})
    EXPECT_TRUE(covered->test(c)) << std::hex << std::uint32_t(c);
  EXPECT_FALSE(covered->test(0xE0080));  // unassigned
  expect_same_as_rasteriser(*bytes, *covered);
}

TEST(FontCoverage, TheFaces) {
  for (auto face : {assets::cinzel(), assets::alegreya(), assets::alegreya_bold()}) {
    ASSERT_TRUE(face);
    std::vector<unsigned char> bytes(face->begin(), face->end());
    auto covered = platform::font_coverage(bytes, 0);
    ASSERT_TRUE(covered);
    EXPECT_TRUE(covered->test(U'A'));
    expect_same_as_rasteriser(bytes, *covered);
  }
  EXPECT_FALSE(platform::font_coverage(std::vector<unsigned char>(64, 0), 0));  // not a font
}

TEST(FontCoverage, SetsOfCharacters) {
  platform::Coverage a, b;
  a.set(0x41, 0x5A);
  a.set(0x1F600, 0x1F64F);
  a.set(0x10FFFF);
  a.set(0x110000);  // beyond Unicode: ignored
  b.set(0x50, 0x1F601);
  using Runs = std::vector<std::pair<char32_t, char32_t>>;
  EXPECT_EQ(a.runs(), (Runs{{0x41, 0x5A}, {0x1F600, 0x1F64F}, {0x10FFFF, 0x10FFFF}}));
  EXPECT_EQ((a & b).runs(), (Runs{{0x50, 0x5A}, {0x1F600, 0x1F601}}));
  EXPECT_EQ((a - b).runs(), (Runs{{0x41, 0x4F}, {0x1F602, 0x1F64F}, {0x10FFFF, 0x10FFFF}}));
  EXPECT_EQ((a | b).runs(), (Runs{{0x41, 0x1F64F}, {0x10FFFF, 0x10FFFF}}));
  EXPECT_FALSE((a - a).any());
  EXPECT_EQ(a - a, platform::Coverage{});  // no empty page left behind
  EXPECT_TRUE(a.test(0x1F64F));
  EXPECT_FALSE(a.test(0x1F650));
}
