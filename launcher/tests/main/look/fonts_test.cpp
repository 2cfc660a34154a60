// Glyphs baked on demand: a text's new characters join the atlas at the sizes it is drawn in and no
// others, from the faces or the system's fonts, and a character no font has is the replacement glyph.
#include <gtest/gtest.h>

#include "support/ui_harness.h"

namespace {

// Code points no font has: unassigned in the Greek block, and beyond U+FFFF in the tags' plane.
constexpr char32_t unassigned = 0x0378;
constexpr char32_t unassigned_beyond = 0xE0080;

}  // namespace

TEST(Fonts, TextsBringExactlyTheirGlyphsAtTheirSizes) {
  Harness ui;
  // The screen as it settles: sizes drawn only without the art join after the first frame.
  ui.frame();
  ui.frame();
  AtlasStats before = atlas_stats();
  EXPECT_TRUE(has_glyph(body(16), U'A'));
  EXPECT_FALSE(has_glyph(body(16), U'П'));

  // Cyrillic and Greek from the face, Han from the system's CJK font; the heading stays Latin.
  ui.app->shared->notes.set("Dec 1  Привет Ωμέγα 中文");
  ui.frame();  // announces the texts, drawn with what the atlas has
  ui.frame();  // the atlas was rebuilt between the frames
  for (char32_t c : {U'П', U'р', U'Ω', U'έ', U'中', U'文'}) EXPECT_TRUE(has_glyph(body(16), c)) << int(c);
  EXPECT_FALSE(has_glyph(bold(13), U'П'));  // the heading's font got nothing new
  EXPECT_FALSE(has_glyph(body(14), U'П'));  // nor a font the notes are not drawn in
  EXPECT_FALSE(has_glyph(body(16), U'Ж'));  // nor a character never shown
  AtlasStats after = atlas_stats();
  // П р и в е т, Ω μ έ γ α, 中 文: thirteen glyphs, and not one more.
  EXPECT_EQ(after.glyphs, before.glyphs + 13);
  EXPECT_EQ(after.fonts, before.fonts);
  RecordProperty("atlas_before", std::to_string(before.width) + "x" + std::to_string(before.height) + ", " +
                                     std::to_string(before.glyphs) + " glyphs");
  RecordProperty("atlas_after", std::to_string(after.width) + "x" + std::to_string(after.height) + ", " +
                                    std::to_string(after.glyphs) + " glyphs");

  // The same texts again: nothing to rebuild.
  ui.frame();
  EXPECT_FALSE(refresh_fonts(1.0f));
}

TEST(Fonts, DialogEntriesAndTheTypedPath) {
  Harness ui;
  ui.app->show_data = true;
  ui.app->found->set(std::vector<std::string>{"D:\\Игры\\World of Warcraft\\Data"});
  ui.app->data_input = "E:\\Jeux\\Ωmega";
  ui.frame();
  ui.frame();
  EXPECT_TRUE(has_glyph(bold(16), U'И'));   // the found folder's entry
  EXPECT_TRUE(has_glyph(body(16), U'Ω'));   // the path field
  EXPECT_FALSE(has_glyph(body(16), U'И'));  // each text only in its own font
}

TEST(Fonts, MissingCharacterIsTheReplacementGlyphNeverQuestionMark) {
  Harness ui;
  ui.app->shared->notes.set("Missing \xCD\xB8 and \xF3\xA0\x82\x80");
  ui.frame();
  ui.frame();
  ImFont* face = font(body(16));
  for (char32_t c : {unassigned, unassigned_beyond}) {
    EXPECT_FALSE(has_glyph(body(16), c));
    const ImFontGlyph* glyph = face->FindGlyph(static_cast<ImWchar>(c));
    ASSERT_NE(glyph, nullptr);
    EXPECT_NE(glyph->Codepoint, static_cast<unsigned>('?'));
    EXPECT_TRUE(glyph->Codepoint == 0xFFFD || glyph->Codepoint == 0x25A1) << glyph->Codepoint;
    EXPECT_EQ(face->FallbackChar, glyph->Codepoint);
  }
}

TEST(Fonts, EmojiAndSymbolsFromTheSystemsFonts) {
  Harness ui;
  // A castle and a smile beyond U+FFFF, crossed swords and sparkles below it: none in the faces, all in
  // the set-up's Symbola (or an installed font before it).
  const char32_t marks[] = {U'\U0001F3F0', U'\U0001F600', U'\u2694', U'\u2728'};
  for (char32_t c : marks) EXPECT_FALSE(has_glyph(body(16), c));
  ui.app->shared->notes.set("Dec 1  \U0001F3F0 The keep opens \U0001F600\n\u2694 Duels \u2728");
  ui.frame();
  ui.frame();
  for (char32_t c : marks) {
    EXPECT_TRUE(has_glyph(body(16), c)) << std::hex << std::uint32_t(c);
    // Its own outline, with ink (a colour-only font would leave it blank).
    const ImFontGlyph* glyph = font(body(16))->FindGlyphNoFallback(static_cast<ImWchar>(c));
    ASSERT_NE(glyph, nullptr);
    EXPECT_TRUE(glyph->Visible) << std::hex << std::uint32_t(c);
  }
}

TEST(Fonts, BakedAtTheDisplayScaleAndDrawnInPoints) {
  Harness ui;
  ui.frame();
  ImVec2 at_one = font(body(16))->CalcTextSizeA(16, FLT_MAX, 0, "Ready to play");
  ASSERT_TRUE(refresh_fonts(1.5f));
  RecordProperty("atlas_at_1_5", std::to_string(atlas_stats().width) + "x" + std::to_string(atlas_stats().height));
  ImFont* scaled = font(body(16));
  EXPECT_FLOAT_EQ(scaled->FontSize, 24.0f);  // pixels
  EXPECT_FLOAT_EQ(scaled->Scale, 1.0f / 1.5f);
  ImVec2 at_scale = scaled->CalcTextSizeA(16, FLT_MAX, 0, "Ready to play");
  // The same text takes the same points, within the rounding of the baked advances.
  EXPECT_NEAR(at_scale.x, at_one.x, 2.0f);
  EXPECT_NEAR(at_scale.y, at_one.y, 1.0f);
  EXPECT_FALSE(refresh_fonts(1.5f));
  EXPECT_TRUE(refresh_fonts(1.0f));
}
