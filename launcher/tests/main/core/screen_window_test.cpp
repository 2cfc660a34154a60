// The painted screen in a real window: screenshots with the art and with every picture left out,
// probed at known pixels in three phases.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "main/core/status.h"
#include "main/look/text_fit.h"
#include "main/look/theme.h"
#include "support/server.h"
#include "support/ui_harness.h"
#include "support/xvfb.h"

using namespace std::chrono_literals;

namespace {

struct Pixel {
  int r, g, b, a;
};

Pixel at(const Picture& picture, int x, int y) {
  const unsigned char* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

void expect_near(const Picture& picture, int x, int y, Pixel want, int tolerance, const std::string& where) {
  Pixel got = at(picture, x, y);
  EXPECT_NEAR(got.r, want.r, tolerance) << where << " at " << x << "," << y;
  EXPECT_NEAR(got.g, want.g, tolerance) << where << " at " << x << "," << y;
  EXPECT_NEAR(got.b, want.b, tolerance) << where << " at " << x << "," << y;
  EXPECT_EQ(got.a, want.a) << where << " at " << x << "," << y;
}

int brightness(Pixel p) { return p.r + p.g + p.b; }

class ScreenWindow : public ::testing::Test {
 protected:
  Xvfb x;
  TempFolder root, out;

  // Photographs the launcher with a recorded data folder, talking to the given server.
  Picture shoot(const std::string& program, const std::string& url, const std::string& name,
                const std::string& folder = "wow/Data") {
    TempFolder dir;
    put_file(dir / folder / "common.MPQ", "mpq");
    put_file(dir / "wowdata.txt", (dir / folder).string());
    return shoot_in(dir, program, url, name);
  }

  // Photographs the launcher with an install folder the test prepared, with further environment words.
  Picture shoot_in(const TempFolder& dir, const std::string& program, const std::string& url, const std::string& name,
                   const std::string& environment = "") {
    auto file = out / (name + ".png");
    auto run = launch(program, environment + " DISPLAY=" + x.display() + " DUSKHARBOR_DIR='" + dir.path().string() +
                                   "' DUSKHARBOR_URL=" + url + " DUSKHARBOR_SCREENSHOT='" + file.string() + "'");
    EXPECT_EQ(run.status, 0) << name << run.errors;
    auto picture = load_picture(file);
    EXPECT_TRUE(picture) << name;
    return picture.value_or(Picture{1152, 768, std::vector<unsigned char>(1152 * 768 * 4)});
  }
};

}  // namespace

TEST_F(ScreenWindow, PhasesWithAndWithoutArt) {
  ASSERT_TRUE(x.running());
  put_file(root / "Data/patch.MPQ", "patch");
  publish(root.path(), "2026-12-01T10:00:00Z");
  Nginx ready_server(root.path());
  // A server that keeps the check waiting past the moment of the picture.
  FaultServer slow_server([](Connection& c) {
    std::this_thread::sleep_for(4s);
    c.keep_open = false;
  });
  std::string failed_url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";

  for (bool art : {true, false}) {
    std::string program = art ? DUSKHARBOR_BINARY : DUSKHARBOR_NO_ART_BINARY;
    std::string look = art ? "art " : "drawn ";
    Picture checking = shoot(program, slow_server.url(), look + "checking");
    Picture ready = shoot(program, ready_server.url(), look + "ready");
    Picture failed = shoot(program, failed_url, look + "failed");

    // The full bar in Ready: dark bronze at its left end, bright gold at its right; none when Failed.
    Pixel left = at(ready, 127, 646), right = at(ready, 792, 646);
    EXPECT_GT(right.r, 200) << look;
    EXPECT_GT(right.g, 160) << look;
    EXPECT_LT(left.r, 150) << look;
    EXPECT_LT(brightness(at(failed, 460, 646)), 90) << look;
    // The main button: enabled PLAY in Ready is much brighter than the disabled plate while checking.
    EXPECT_GT(brightness(at(ready, 850, 648)), brightness(at(checking, 850, 648)) + 40) << look;

    if (art) {
      // The frame: transparent beyond its outer edge, bronze in its band, the scene in its opening.
      EXPECT_EQ(at(ready, 2, 2).a, 0);
      Pixel band = at(ready, 18, 300);
      EXPECT_EQ(band.a, 255);
      EXPECT_GT(band.r, band.b + 40);
      EXPECT_EQ(at(ready, 600, 300).a, 255);
    } else {
      // Drawn substitutes: the 1-point bronze edge, the grey disabled plate, the idle plate's colours.
      expect_near(ready, 0, 300, {0x8a, 0x6a, 0x35, 255}, 12, "edge");
      expect_near(checking, 835, 645, {0x2e, 0x2e, 0x2e, 255}, 6, "disabled plate");
      expect_near(checking, 835, 600, {0x55, 0x55, 0x55, 255}, 6, "disabled plate, upper half");
      expect_near(ready, 835, 645, {0x6a, 0x40, 0x10, 255}, 6, "idle plate");
      expect_near(ready, 835, 600, {0xc2, 0x8a, 0x2e, 255}, 6, "idle plate, upper half");
      expect_near(failed, 835, 600, {0xc2, 0x8a, 0x2e, 255}, 6, "RETRY plate");
    }
  }
}

namespace {

// How many pixels of a region differ from the same pixels of another picture by more than `tolerance`
// in any channel.
int differing(const Picture& a, const Picture& b, Rect region, int tolerance = 3) {
  int count = 0;
  for (int y = static_cast<int>(region.y0); y < static_cast<int>(region.y1); ++y)
    for (int x = static_cast<int>(region.x0); x < static_cast<int>(region.x1); ++x) {
      Pixel p = at(a, x, y), q = at(b, x, y);
      if (std::abs(p.r - q.r) > tolerance || std::abs(p.g - q.g) > tolerance || std::abs(p.b - q.b) > tolerance)
        ++count;
    }
  return count;
}

template <typename Test>
int count_where(const Picture& picture, Rect region, Test test) {
  int count = 0;
  for (int y = static_cast<int>(region.y0); y < static_cast<int>(region.y1); ++y)
    for (int x = static_cast<int>(region.x0); x < static_cast<int>(region.x1); ++x) count += test(at(picture, x, y));
  return count;
}

bool close_to(Pixel p, ImU32 colour, int tolerance) {
  ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
  return std::abs(p.r - static_cast<int>(c.x * 255)) <= tolerance &&
         std::abs(p.g - static_cast<int>(c.y * 255)) <= tolerance &&
         std::abs(p.b - static_cast<int>(c.z * 255)) <= tolerance;
}

// The longest horizontal run, in one row, of pixels that pass the test.
template <typename Test>
int longest_run(const Picture& picture, int y, int x0, int x1, Test test) {
  int best = 0, run = 0;
  for (int x = x0; x < x1; ++x) {
    run = test(at(picture, x, y)) ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

std::string long_notes() {
  std::string notes;
  for (int i = 1; i <= 40; ++i)
    notes += "Dec " + std::to_string(i) + "  The harbour lanterns were mended, part " + std::to_string(i) + ".\n";
  return notes;
}

}  // namespace

TEST_F(ScreenWindow, LongTextsKeepToTheirZones) {
  ASSERT_TRUE(x.running());
  Harness fonts;  // the faces the launcher paints with, to find where its texts end
  TempFolder short_root, long_root;
  const std::string long_build =
      "2026-12-01T10:00:00Z, the Tide of Embers realm, the Zandalar Isles expansion, hotfix 14 for the harbour "
      "district and the lighthouse quests";
  for (const auto& [root, build] :
       {std::pair{&short_root, std::string("2026-12-01T10:00:00Z")}, std::pair{&long_root, long_build}}) {
    put_file(*root / "Data/patch.MPQ", "patch");
    put_file(*root / "notes.txt", long_notes());
    publish(root->path(), build);
  }
  Nginx short_server(short_root.path()), long_server(long_root.path());
  Picture plain = shoot(DUSKHARBOR_BINARY, short_server.url(), "short texts");
  Picture crowded = shoot(DUSKHARBOR_BINARY, long_server.url(), "long texts",
                          "Installed from the old disc collection/World of Warcraft 3.3.5a (Duskharbor realm, The Tide "
                          "of Embers edition)/Data");

  // "Ready to play" and the clear gap after it look the same beside a short and a long build line.
  float ready = text_width(bold(19), "Ready to play");
  EXPECT_EQ(differing(plain, crowded, {124, 590, 124 + ready + 20, 616}), 0);
  // The long build line was painted, shortened, in the rest of the row, up to its right end before the
  // "Details" link (56 points wide, 12 after the line's zone).
  float build_end = 796 - 56 - 12;
  float build_start = build_end - text_width(body(16), build_line("2026-12-01T10:00:00Z"));
  EXPECT_GT(differing(plain, crowded, {124 + ready + 24, 590, build_start - 4, 616}), 50);
  EXPECT_GT(count_where(crowded, {build_end - 36, 596, build_end, 616}, [](Pixel p) { return brightness(p) > 300; }),
            5);
  // Nothing of the long path or its link reaches the language control, the speed control and the sound
  // switch.
  EXPECT_EQ(differing(plain, crowded, {442, 662, 800, 688}), 0);
  // "Change" follows the shortened path, painted in bronze just before the language control.
  int bronze_letters = count_where(crowded, {366, 666, 440, 684}, [](Pixel p) { return close_to(p, BRONZE, 24); });
  EXPECT_GT(bronze_letters, 20);

  // The notes' scroll bar: a bronze thumb at least 8 points wide at the top of its track, beside the
  // notes area of the panel picture (its opening is 19 % of the panel's width in from each side).
  float notes_right = 1060.17f - 0.19f * 316.34f;
  int thumb = longest_run(crowded, 226, static_cast<int>(notes_right) - 24, static_cast<int>(notes_right) + 2,
                          [](Pixel p) { return close_to(p, THUMB, 16); });
  EXPECT_GE(thumb, 8);
}

TEST_F(ScreenWindow, EightFoundFoldersInTheThemedDialog) {
  ASSERT_TRUE(x.running());
  TempFolder root, dir;
  put_file(root / "Data/patch.MPQ", "patch");
  publish(root.path(), "2026-12-01T10:00:00Z");
  Nginx server(root.path());
  // A drive with eight WoW data folders, some of them with long names; no folder is recorded yet, so the
  // dialog opens and the scan lists them.
  for (int i = 0; i < 8; ++i) {
    std::string name = i % 2 ? "Realm " + std::to_string(i)
                             : "World of Warcraft 3.3.5a for the Duskharbor realm, copy " + std::to_string(i);
    put_file(dir / "wine/dosdevices/c:/Games" / name / "Data/common.MPQ", "mpq");
  }
  Picture shot =
      shoot_in(dir, DUSKHARBOR_BINARY, server.url(), "eight folders", "WINEPREFIX='" + (dir / "wine").string() + "'");

  // "Use this folder" (disabled: nothing is typed yet) is on screen inside the dialog's content area,
  // painted as a flat grey plate, with no bronze of an enabled button anywhere near it.
  EXPECT_GT(count_where(shot, {284, 430, 868, 526}, [&](Pixel p) { return close_to(p, OFF_PLATE, 6); }), 800);
  EXPECT_EQ(count_where(shot, {284, 526, 868, 554}, [&](Pixel p) { return close_to(p, OFF_PLATE, 6); }), 0);
  EXPECT_EQ(count_where(shot, {284, 430, 868, 526}, [&](Pixel p) { return close_to(p, PLATE, 20); }), 0);
  // The list scrolls within its own area: its thumb is bronze (dimmed by nothing: the dialog is on top).
  int thumb = 0;
  for (int y = 300; y < 440; ++y)
    thumb = std::max(thumb, longest_run(shot, y, 840, 870, [](Pixel p) { return close_to(p, THUMB, 16); }));
  EXPECT_GE(thumb, 8);
  // None of the toolkit's stock blue is left anywhere in the dialog.
  EXPECT_EQ(count_where(shot, {256, 214, 896, 554}, [](Pixel p) { return p.b > p.r + 30 && p.b > 60; }), 0);
}
