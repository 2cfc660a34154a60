// The embedded pictures measured against the layout that is drawn on them, and the Windows icon file
// against the window's own icons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "main/look/art.h"
#include "main/look/assets.h"
#include "support/temp_folder.h"

namespace {

// The panel's body is deep blue-green water; every part of its border is bronze or gold (red above blue).
bool water(const Picture& picture, std::uint32_t x, std::uint32_t y) {
  const unsigned char* p = &picture.rgba[(std::size_t{y} * picture.width + x) * 4];
  return p[3] > 128 && p[2] > p[0] + 4;
}

unsigned little(const std::string& bytes, std::size_t at, int size) {
  unsigned value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

}  // namespace

// The notes are laid out inside a border of 19 % of the panel's width left and right, 16 % of its height
// at the top and 15 % at the bottom; the picture's opening must be exactly there, neither a gutter of
// border colour beside the text nor a band of empty water below it.
TEST(Art, PanelOpeningIsTheNotesBorder) {
  auto bytes = assets::panel();
  if (!bytes) GTEST_SKIP() << "built without pictures";
  auto panel = decode(*bytes);
  ASSERT_TRUE(panel);
  ASSERT_EQ(panel->width, 703u);
  ASSERT_EQ(panel->height, 1000u);
  // Measured through the middle: the first and last water pixel of the middle row and column.
  std::uint32_t left = 0, right = panel->width, top = 0, bottom = panel->height;
  while (left < panel->width && !water(*panel, left, 500)) ++left;
  while (right > 0 && !water(*panel, right - 1, 500)) --right;
  while (top < panel->height && !water(*panel, 351, top)) ++top;
  while (bottom > 0 && !water(*panel, 351, bottom - 1)) --bottom;
  // Within a pixel: the edge pixel is shared between the gold lip and the water.
  EXPECT_NEAR(left, 0.19 * 703, 1.0);
  EXPECT_NEAR(703 - right, 0.19 * 703, 1.0);
  EXPECT_NEAR(top, 0.16 * 1000, 1.0);
  EXPECT_NEAR(1000 - bottom, 0.15 * 1000, 1.0);
  // Nothing but water inside (away from the rounded corners): no ornament runs through the text column.
  for (std::uint32_t y = top + 12; y < bottom - 12; y += 7)
    for (std::uint32_t x = left; x < right; x += 3) ASSERT_TRUE(water(*panel, x, y)) << x << ", " << y;
}

TEST(Art, WindowIconsAtEverySize) {
  if (!assets::icon()) GTEST_SKIP() << "built without pictures";
  auto icons = window_icons();
  ASSERT_EQ(icons.size(), 5u);
  const std::uint32_t sizes[] = {16, 24, 32, 48, 256};
  for (std::size_t i = 0; i < icons.size(); ++i) {
    EXPECT_EQ(icons[i].width, sizes[i]);
    EXPECT_EQ(icons[i].height, sizes[i]);
    // The lamp is lit at every size: a bright pixel in the upper middle, where a shrunk picture loses it.
    const Picture& icon = icons[i];
    std::uint32_t x = icon.width / 2, y = icon.height * 4 / 16;
    const unsigned char* lamp = &icon.rgba[(std::size_t{y} * icon.width + x) * 4];
    EXPECT_GT(lamp[0], 220) << sizes[i];
    EXPECT_EQ(lamp[3], 255) << sizes[i];
  }
}

// The executable's icon file holds exactly the window's icons: 32-bit bitmaps at 16, 24, 32 and 48 pixels
// with the same pixels, and the 256-pixel picture as PNG.
TEST(Art, WindowsIconFileHoldsTheSameFiveSizes) {
  if (!assets::icon()) GTEST_SKIP() << "built without pictures";
  std::string ico = get_file(DUSKHARBOR_ASSETS "/icon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(little(ico, 0, 2), 0u);
  EXPECT_EQ(little(ico, 2, 2), 1u);  // an icon, not a cursor
  ASSERT_EQ(little(ico, 4, 2), 5u);
  auto icons = window_icons();
  ASSERT_EQ(icons.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    std::size_t entry = 6 + 16 * i;
    unsigned size = little(ico, entry, 1) == 0 ? 256 : little(ico, entry, 1);
    ASSERT_EQ(size, icons[i].width);
    EXPECT_EQ(little(ico, entry + 1, 1), little(ico, entry, 1));
    EXPECT_EQ(little(ico, entry + 4, 2), 1u);   // planes
    EXPECT_EQ(little(ico, entry + 6, 2), 32u);  // bits per pixel
    std::string data = ico.substr(little(ico, entry + 12, 4), little(ico, entry + 8, 4));
    if (size == 256) {
      auto picture = decode({reinterpret_cast<const unsigned char*>(data.data()), data.size()});
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->rgba, icons[i].rgba);
      continue;
    }
    // A bitmap header, then rows bottom-up in BGRA, then the transparency mask.
    ASSERT_EQ(little(data, 0, 4), 40u);
    EXPECT_EQ(little(data, 4, 4), size);
    EXPECT_EQ(little(data, 8, 4), 2 * size);
    EXPECT_EQ(little(data, 14, 2), 32u);
    std::size_t mask_row = (size + 31) / 32 * 4;
    ASSERT_EQ(data.size(), 40 + size * size * 4 + size * mask_row);
    bool same = true;
    for (unsigned y = 0; y < size; ++y)
      for (unsigned x = 0; x < size; ++x) {
        const unsigned char* want = &icons[i].rgba[(std::size_t{y} * size + x) * 4];
        const char* got = &data[40 + (std::size_t{size - 1 - y} * size + x) * 4];
        const unsigned char bgra[] = {want[2], want[1], want[0], want[3]};
        same = same && std::memcmp(got, bgra, 4) == 0;
      }
    EXPECT_TRUE(same) << size;
  }
}

// The window's first frame shows the background's half-size copy as soon as it is decoded; the creation
// step then uploads the seven pictures, the full background among them, and the copy is not kept. The
// icons decoded on the first frame's thread are the ones decoded directly.
TEST(Art, FirstFrameShowsTheSmallBackgroundAndTheOthersFollow) {
  if (!assets::bg() || !assets::bg_first()) GTEST_SKIP() << "built without pictures";
  EXPECT_TRUE(has_frame_picture());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> uploaded;
  Uploader upload = [&](const Picture& picture) -> std::optional<Texture> {
    uploaded.emplace_back(picture.width, picture.height);
    return Texture{reinterpret_cast<ImTextureID>(uploaded.size()), picture.width, picture.height, nullptr};
  };
  start_first_decoding();
  auto icons = window_icons();
  auto direct = window_icons();  // nothing pending any more: decoded here
  ASSERT_EQ(icons.size(), 5u);
  for (std::size_t i = 0; i < icons.size(); ++i) EXPECT_EQ(icons[i].rgba, direct[i].rgba) << i;

  FirstArt first = first_art(upload);
  ASSERT_EQ(uploaded.size(), 1u);
  ASSERT_TRUE(first.shown.bg);
  EXPECT_EQ(first.shown.bg->width, 768u);
  EXPECT_EQ(first.shown.bg->height, 512u);
  EXPECT_FALSE(first.shown.frame || first.shown.logo || first.shown.panel);
  EXPECT_FALSE(first.kept.bg || first.kept.frame);

  Art all = load_art(upload, std::move(first.kept));
  EXPECT_EQ(uploaded.size(), 8u);
  ASSERT_TRUE(all.bg && all.logo && all.button && all.bar && all.panel && all.divider && all.frame);
  EXPECT_EQ(all.bg->width, 1536u);
  EXPECT_EQ(all.panel->width, 703u);
  EXPECT_EQ(all.panel->height, 1000u);

  // Started anew, the whole set is decoded and uploaded again.
  Art again = load_art(upload);
  EXPECT_EQ(uploaded.size(), 15u);
  EXPECT_TRUE(again.bg && again.frame && again.logo);
}

// The first frame's copy is the background itself at half size, not a picture that has drifted from it:
// each of its pixels is close to the mean of the 2 x 2 pixels it stands for.
TEST(Art, FirstFrameBackgroundIsTheBackgroundHalved) {
  if (!assets::bg() || !assets::bg_first()) GTEST_SKIP() << "built without pictures";
  auto full = decode(*assets::bg());
  auto half = decode(*assets::bg_first());
  ASSERT_TRUE(full && half);
  ASSERT_EQ(half->width * 2, full->width);
  ASSERT_EQ(half->height * 2, full->height);
  double difference = 0;
  for (std::uint32_t y = 0; y < half->height; ++y)
    for (std::uint32_t x = 0; x < half->width; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (std::uint32_t dy = 0; dy < 2; ++dy)
          for (std::uint32_t dx = 0; dx < 2; ++dx)
            sum += full->rgba[((std::size_t{2 * y + dy}) * full->width + 2 * x + dx) * 4 + c];
        difference += std::abs(sum / 4.0 - half->rgba[(std::size_t{y} * half->width + x) * 4 + c]);
      }
  EXPECT_LT(difference / (half->width * half->height * 3.0), 3.0);
}
