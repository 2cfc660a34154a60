// Shaped text: every script as HarfBuzz itself shapes it in the same face, right-to-left lines in the
// order of the bidirectional algorithm, and a shortened right-to-left line with its ellipsis at the left.
#include <gtest/gtest.h>

#include <regex>

#include "main/look/glyphs.h"
#include "main/look/shaping.h"
#include "main/look/text_fit.h"
#include "support/ui_harness.h"
#include "support/xvfb.h"

namespace {

struct Reference {
  unsigned int glyph;
  float x, y;  // pen position in points
};

// HarfBuzz's own shaping of the text in the face (hb-shape, in font units), in points at `size`.
std::vector<Reference> hb_shape(const ShapeFace& face, const std::string& text, float size) {
  std::string json =
      output_of("hb-shape --no-glyph-names --output-format=json --face-index=" + std::to_string(face.index) + " '" +
                face.file + "' '" + text + "'");
  static const std::regex glyph(R"re(\{"g":(\d+),"cl":\d+,"dx":(-?\d+),"dy":(-?\d+),"ax":(-?\d+))re");
  std::vector<Reference> out;
  float pen = 0, unit = face.points_per_unit * size;
  for (std::sregex_iterator at(json.begin(), json.end(), glyph), end; at != end; ++at) {
    out.push_back({static_cast<unsigned int>(std::stoul((*at)[1])), (pen + std::stof((*at)[2])) * unit,
                   -std::stof((*at)[3]) * unit});
    pen += std::stof((*at)[4]);
  }
  return out;
}

// The glyphs of the text's one line, whose characters are at these indices.
float x_of(const ShapedLine& line, std::uint32_t first, std::uint32_t last) {
  for (const PlacedGlyph& glyph : line.glyphs)
    if (glyph.cluster >= first && glyph.cluster <= last) return glyph.x;
  ADD_FAILURE() << "no glyph for characters " << first << " to " << last;
  return 0;
}

}  // namespace

TEST(Shaping, EveryScriptAsHarfBuzzShapesItInTheSameFace) {
  Harness ui;
  // Joined letters and the lam-alef ligature; Persian letters; Hebrew with its points; Devanagari and
  // Bengali conjuncts with vowel signs written before their consonant; Thai with stacked marks.
  const std::pair<const char*, const char*> texts[] = {
      {"Arabic", "\u0627\u0644\u0633\u0644\u0627\u0645"},
      {"Persian", "\u06A9\u062A\u0627\u0628\u062E\u0627\u0646\u0647\u0654\u06CC"},
      {"Hebrew", "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD"},
      {"Devanagari", "\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F"},
      {"Hindi", "\u0939\u093F\u0928\u094D\u0926\u0940"},
      {"Bengali", "\u09AC\u09BE\u0982\u09B2\u09BE"},
      {"Thai", "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A"},
  };
  for (auto [script, text] : texts) {
    SCOPED_TRACE(script);
    ASSERT_TRUE(needs_shaping(text));
    const ShapedText* shaped = shaped_text(body(16), text);
    ASSERT_NE(shaped, nullptr);
    ASSERT_EQ(shaped->lines.size(), 1u);
    const ShapedLine& line = shaped->lines[0];
    ASSERT_FALSE(line.glyphs.empty());
    const ShapeFace& face = *line.glyphs[0].face;
    ASSERT_FALSE(face.file.empty()) << "no system face for the script";
    auto reference = hb_shape(face, text, 16);
    ASSERT_EQ(line.glyphs.size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
      EXPECT_EQ(line.glyphs[i].face, &face);
      EXPECT_EQ(line.glyphs[i].glyph, reference[i].glyph) << "glyph " << i;
      EXPECT_NEAR(line.glyphs[i].x, reference[i].x, 0.02) << "glyph " << i;
      EXPECT_NEAR(line.glyphs[i].y, reference[i].y, 0.02) << "glyph " << i;
    }
  }
  // Latin, Cyrillic, Greek, CJK and emoji stay with the toolkit's drawing.
  for (const char* plain : {"Fixed a crash", "Привет", "Ωμέγα", "中文说明", "\U0001F3F0 \u2694"})
    EXPECT_FALSE(needs_shaping(plain)) << plain;
}

TEST(Shaping, MixedLinesFollowTheBidirectionalAlgorithm) {
  Harness ui;
  // A Hebrew sentence holding a file name and a number reads right to left; the name and the number
  // keep their own order.
  const ShapedText* hebrew = shaped_text(body(16), "\u05E7\u05D5\u05D1\u05E5 data.mpq 42");
  ASSERT_NE(hebrew, nullptr);
  const ShapedLine& rtl = hebrew->lines.at(0);
  EXPECT_TRUE(rtl.right_to_left);
  EXPECT_LT(x_of(rtl, 5, 5), x_of(rtl, 14, 14));  // "d" left of "4"
  EXPECT_LT(x_of(rtl, 14, 14), x_of(rtl, 0, 3));  // the number left of the Hebrew word
  EXPECT_LT(x_of(rtl, 3, 3), x_of(rtl, 0, 0));    // the word's first letter rightmost

  // An Arabic word inside an English sentence: the sentence left to right, the word right to left.
  const ShapedText* english = shaped_text(body(16), "Use \u0639\u0631\u0628\u064A now");
  ASSERT_NE(english, nullptr);
  const ShapedLine& ltr = english->lines.at(0);
  EXPECT_FALSE(ltr.right_to_left);
  EXPECT_LT(x_of(ltr, 0, 0), x_of(ltr, 4, 7));
  EXPECT_LT(x_of(ltr, 7, 7), x_of(ltr, 4, 4));
  EXPECT_LT(x_of(ltr, 4, 7), x_of(ltr, 9, 9));
}

TEST(Shaping, LongRightToLeftLineLosesItsEndAtTheLeft) {
  Harness ui;
  std::string sentence;
  for (int i = 0; i < 12; ++i) sentence += "\u05E2\u05D3\u05DB\u05D5\u05DF \u05D7\u05D3\u05E9 ";
  std::string shown = ellipsize(body(16), sentence, 200);
  ASSERT_TRUE(shown.ends_with("\xE2\x80\xA6")) << "cut at the logical end";
  ASSERT_TRUE(sentence.starts_with(shown.substr(0, shown.size() - 3)));
  EXPECT_LE(text_width(body(16), shown), 200.0f);
  const ShapedText* shaped = shaped_text(body(16), shown);
  ASSERT_NE(shaped, nullptr);
  const ShapedLine& line = shaped->lines.at(0);
  ASSERT_TRUE(line.right_to_left);
  // The ellipsis is the last character and the leftmost glyph.
  std::uint32_t last = 0;
  for (const PlacedGlyph& glyph : line.glyphs) last = std::max(last, glyph.cluster);
  EXPECT_EQ(line.glyphs.front().cluster, last);
}

TEST(Shaping, WrapsBetweenWordsAndDrawsFromTheAtlas) {
  Harness ui;
  std::string paragraph;
  for (int i = 0; i < 10; ++i)
    paragraph += "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 ";
  const ShapedText* wrapped = shaped_text(body(16), paragraph, 150);
  ASSERT_NE(wrapped, nullptr);
  ASSERT_GT(wrapped->lines.size(), 2u);
  for (const ShapedLine& line : wrapped->lines) {
    EXPECT_TRUE(line.right_to_left);
    EXPECT_LE(line.width, 150.0f + 8.0f);  // a trailing space may hang over
  }
  // Drawn once, its glyphs are baked by index when the atlas is next rebuilt.
  std::size_t before = baked_glyphs();
  ui.app->shared->notes.set(paragraph);
  ui.frame();
  ui.frame();
  EXPECT_GT(baked_glyphs(), before);
  EXPECT_FALSE(refresh_fonts(1.0f));
}
