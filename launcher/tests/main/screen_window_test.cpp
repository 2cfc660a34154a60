// The painted screen in a real window: screenshots with the art and with every picture left out,
// probed at known pixels in three phases.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/server.h"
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
  Picture shoot(const std::string& program, const std::string& url, const std::string& name) {
    TempFolder dir;
    put_file(dir / "wow/Data/common.MPQ", "mpq");
    put_file(dir / "wowdata.txt", (dir / "wow/Data").string());
    auto file = out / (name + ".png");
    auto run = launch(program, "DISPLAY=" + x.display() + " DUSKHARBOR_DIR='" + dir.path().string() +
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
