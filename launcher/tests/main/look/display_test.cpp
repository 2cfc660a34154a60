// The launcher on real X displays: every script drawn in the notes and the data path, the window in
// points on a display scaled 150 % with text as sharp as at 100 %, and a quick click shown at once.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "support/server.h"
#include "support/xvfb.h"

using namespace std::chrono_literals;

namespace {

// [SECTION] Pictures
int luma(const Picture& p, int x, int y) {
  const unsigned char* px = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
  return (px[0] * 299 + px[1] * 587 + px[2] * 114) / 1000;
}

// Mean absolute difference of two pictures' luma over a rectangle of pixels.
double difference(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) sum += std::abs(luma(a, x, y) - luma(b, x, y));
  return sum / ((x1 - x0) * (y1 - y0));
}

// Pixels clearly brighter than the dark panel behind the notes.
int ink(const Picture& p, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) count += luma(p, x, y) > 110;
  return count;
}

// Edge contrast of the text in a rectangle: the steepest steps between neighbouring pixels (the 99th
// percentile, both directions) against the range of brightness there. Text stretched from a smaller
// picture has softer steps; text baked for the display's pixels keeps them.
double edge_contrast(const Picture& p, int x0, int y0, int x1, int y1) {
  std::vector<int> steps;
  int low = 255, high = 0;
  for (int y = y0; y + 1 < y1; ++y)
    for (int x = x0; x + 1 < x1; ++x) {
      int v = luma(p, x, y);
      low = std::min(low, v);
      high = std::max(high, v);
      steps.push_back(std::abs(luma(p, x + 1, y) - v));
      steps.push_back(std::abs(luma(p, x, y + 1) - v));
    }
  std::sort(steps.begin(), steps.end());
  return high > low ? steps[steps.size() * 99 / 100] / double(high - low) : 0.0;
}

// The picture enlarged by a factor with bilinear filtering: what a stretched window would show.
Picture stretched(const Picture& p, double factor) {
  Picture out{static_cast<std::uint32_t>(p.width * factor), static_cast<std::uint32_t>(p.height * factor), {}};
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y)
    for (std::uint32_t x = 0; x < out.width; ++x) {
      double sx = std::clamp((x + 0.5) / factor - 0.5, 0.0, p.width - 1.001);
      double sy = std::clamp((y + 0.5) / factor - 0.5, 0.0, p.height - 1.001);
      int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
      double fx = sx - ix, fy = sy - iy;
      for (int c = 0; c < 4; ++c) {
        auto at = [&](int xx, int yy) { return p.rgba[(static_cast<std::size_t>(yy) * p.width + xx) * 4 + c]; };
        double v = at(ix, iy) * (1 - fx) * (1 - fy) + at(ix + 1, iy) * fx * (1 - fy) + at(ix, iy + 1) * (1 - fx) * fy +
                   at(ix + 1, iy + 1) * fx * fy;
        out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4 + c] = static_cast<unsigned char>(v + 0.5);
      }
    }
  return out;
}

// Every character outside ASCII as one "?": the text as a build without the glyphs drew it.
std::string as_question_marks(const std::string& text) {
  std::string out;
  for (unsigned char c : text)
    if (c < 0x80)
      out += static_cast<char>(c);
    else if (c >= 0xC0)
      out += '?';
  return out;
}

// [SECTION] Runs
// A server folder with a build text and notes, and no file list: the launcher settles in Failed.
struct Site {
  TempFolder root;
  std::unique_ptr<Nginx> server;
  explicit Site(const std::string& notes) {
    put_file(root / "version.txt", "2026-12-01T10:00:00Z");
    put_file(root / "notes.txt", notes);
    server = std::make_unique<Nginx>(root.path());
  }
};

std::string environment(const Xvfb& x, const TempFolder& dir, const std::string& url) {
  return "DISPLAY=" + x.display() + " DUSKHARBOR_DIR='" + dir.path().string() + "' DUSKHARBOR_URL=" + url;
}

Picture shoot(const Xvfb& x, const std::string& url, const std::string& data_path, const std::filesystem::path& file) {
  TempFolder dir;
  put_file(dir / "wowdata.txt", data_path);
  auto run = launch(DUSKHARBOR_BINARY, environment(x, dir, url) + " DUSKHARBOR_SCREENSHOT='" + file.string() + "'");
  EXPECT_EQ(run.status, 0) << run.errors;
  auto picture = load_picture(file);
  EXPECT_TRUE(picture) << file;
  return picture.value_or(Picture{1, 1, std::vector<unsigned char>(4)});
}

// Rows of the notes column where two pictures differ, gathered into bands of consecutive rows.
std::vector<std::pair<int, int>> differing_bands(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
  std::vector<std::pair<int, int>> bands;
  for (int y = y0; y < y1; ++y) {
    bool differs = difference(a, b, x0, y, x1, y + 1) > 2.0;
    if (!differs) continue;
    if (!bands.empty() && bands.back().second >= y - 2)
      bands.back().second = y + 1;
    else
      bands.push_back({y, y + 1});
  }
  return bands;
}

// The launcher started in the background as a player starts it, ended by the test if still running.
class Running {
 public:
  explicit Running(const std::string& environment) {
    // No output of the test's is held open: a test that dies leaves nothing for ctest to wait on.
    std::string command =
        environment + " exec timeout 60 " + std::string(DUSKHARBOR_BINARY) + " >/dev/null 2>/dev/null";
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Running() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // The exit status once the program ends within the time; -1 when it is still running.
  int wait_exit(std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

// What the X server shows of the window in a rectangle of its pixels, as luma.
class WindowPixels {
 public:
  WindowPixels(const std::string& display, unsigned long window)
      : display_(XOpenDisplay(display.c_str())), window_(window) {
    // A grab outside the window as it is now (say before the program gave it its scaled size) is an
    // empty grab, not the end of the test process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~WindowPixels() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr && window_ != 0; }
  // Whether the window is shown at this size within the limit (a slow build takes a while to scale it).
  bool reaches(int width, int height, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display_, window_, &attributes) && attributes.map_state == IsViewable &&
          attributes.width == width && attributes.height == height)
        return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  std::vector<int> grab(int x, int y, int w, int h) {
    std::vector<int> out;
    XImage* image =
        XGetImage(display_, window_, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image) return out;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        unsigned long pixel = XGetPixel(image, i, j);
        int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
        out.push_back((r * 299 + g * 587 + b * 114) / 1000);
      }
    XDestroyImage(image);
    return out;
  }

 private:
  Display* display_;
  unsigned long window_;
};

// Pixels whose brightness changed clearly between two grabs of the same rectangle.
int changed(const std::vector<int>& a, const std::vector<int>& b) {
  if (a.size() != b.size()) return static_cast<int>(std::max(a.size(), b.size()));
  int count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) count += std::abs(a[i] - b[i]) > 40;
  return count;
}

// The notes column of the art build at 100 %: inside the panel's border.
constexpr int column_x0 = 806, column_x1 = 998, column_y0 = 205, column_y1 = 470;

}  // namespace

TEST(Display, EveryScriptInTheNotesAndTheDataPath) {
  Xvfb x;
  ASSERT_TRUE(x.running());
  TempFolder out;
  // One entry per script, each short enough for one line, and one with a character no font has.
  const std::string notes =
      "Русский: обновление\n\nΕλληνικά: ενημέρωση\n\n中文说明 日本語\n\nMissing: \xCD\xB8\xCD\xB8\xCD\xB8\n";
  const std::string path = "C:\\Игры\\World of Warcraft\\Data";
  Site scripts(notes), marks(as_question_marks(notes));
  Picture drawn = shoot(x, scripts.server->url(), path, out / "scripts.png");
  Picture fallback = shoot(x, marks.server->url(), as_question_marks(path), out / "marks.png");
  ASSERT_EQ(drawn.width, 1152u);
  ASSERT_EQ(fallback.width, 1152u);

  // Each entry's line differs from the same line drawn with "?" and carries ink of its own.
  auto bands = differing_bands(drawn, fallback, column_x0, column_y0, column_x1, column_y1);
  ASSERT_EQ(bands.size(), 4u) << "expected the Cyrillic, Greek, CJK and missing-character lines";
  const char* names[] = {"Cyrillic", "Greek", "CJK", "replacement"};
  for (std::size_t i = 0; i < bands.size(); ++i) {
    auto [y0, y1] = bands[i];
    EXPECT_GT(difference(drawn, fallback, column_x0, y0, column_x1, y1), 8.0) << names[i];
    EXPECT_GT(ink(drawn, column_x0, y0, column_x1, y1), ink(fallback, column_x0, y0, column_x1, y1) / 2) << names[i];
  }
  // The data path: "C:\Игры\..." is not "C:\????\...".
  EXPECT_GT(difference(drawn, fallback, 124, 664, 420, 684), 3.0);
}

TEST(Display, EmojiAndSymbolsInTheNotes) {
  Xvfb x;
  ASSERT_TRUE(x.running());
  TempFolder out;
  // A castle and a smile beyond U+FFFF, crossed swords and sparkles below it, one per line; against the
  // same lines with a character no installed font has in their place (the replacement glyph).
  const char* marks[] = {"\U0001F3F0", "\U0001F600", "\u2694", "\u2728"};
  std::string notes, missing;
  for (const char* mark : marks) {
    notes += std::string("Mark ") + mark + " here\n\n";
    missing += "Mark \U000E0080 here\n\n";
  }
  Site drawn_site(notes), missing_site(missing);
  Picture drawn = shoot(x, drawn_site.server->url(), "C:\\Games\\Data", out / "marks.png");
  Picture fallback = shoot(x, missing_site.server->url(), "C:\\Games\\Data", out / "missing.png");
  ASSERT_EQ(drawn.width, 1152u);
  ASSERT_EQ(fallback.width, 1152u);

  // Every line differs where its character sits, and that character carries ink of its own.
  auto bands = differing_bands(drawn, fallback, column_x0, column_y0, column_x1, column_y1);
  ASSERT_EQ(bands.size(), std::size(marks)) << "expected one line per mark";
  for (std::size_t i = 0; i < bands.size(); ++i) {
    auto [y0, y1] = bands[i];
    EXPECT_GT(difference(drawn, fallback, column_x0, y0, column_x1, y1), 4.0) << marks[i];
    EXPECT_GT(ink(drawn, column_x0, y0, column_x1, y1), ink(fallback, column_x0, y0, column_x1, y1) / 2) << marks[i];
  }
}

// The leftmost and rightmost columns with ink in a rectangle.
std::pair<int, int> ink_extent(const Picture& p, int x0, int y0, int x1, int y1) {
  int left = x1, right = x0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (luma(p, x, y) > 110) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return {left, right};
}

TEST(Display, RightToLeftParagraphAlignsToTheRight) {
  Xvfb x;
  ASSERT_TRUE(x.running());
  TempFolder out;
  Site arabic("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\n");
  Site latin("Hello world\n");
  Picture rtl = shoot(x, arabic.server->url(), "C:\\Games\\Data", out / "rtl.png");
  Picture ltr = shoot(x, latin.server->url(), "C:\\Games\\Data", out / "ltr.png");
  ASSERT_EQ(rtl.width, 1152u);
  ASSERT_EQ(ltr.width, 1152u);
  auto [rtl_left, rtl_right] = ink_extent(rtl, column_x0, column_y0, column_x1, 240);
  auto [ltr_left, ltr_right] = ink_extent(ltr, column_x0, column_y0, column_x1, 240);
  RecordProperty("rtl_ink", std::to_string(rtl_left) + ".." + std::to_string(rtl_right));
  RecordProperty("ltr_ink", std::to_string(ltr_left) + ".." + std::to_string(ltr_right));
  ASSERT_LT(rtl_left, rtl_right) << "the Arabic line is drawn";
  // The Arabic line ends at the right edge of the notes, the English one starts at the left edge.
  EXPECT_GT(rtl_right, column_x1 - 16);
  EXPECT_GT(rtl_left, column_x0 + 60);
  EXPECT_LT(ltr_left, column_x0 + 12);
  EXPECT_LT(ltr_right, column_x1 - 60);
}

TEST(Display, WindowInPointsAtOneAndAHalfWithSharpText) {
  Xvfb plain;
  Xvfb scaled({2048, 1536, 144});
  ASSERT_TRUE(plain.running());
  ASSERT_TRUE(scaled.running());
  TempFolder out;
  Site site("Apr 4  Harbour lights fixed; the tide table shows the right hour again.\n");
  Picture one = shoot(plain, site.server->url(), "C:\\Games\\Data", out / "one.png");
  Picture big = shoot(scaled, site.server->url(), "C:\\Games\\Data", out / "big.png");
  ASSERT_EQ(one.width, 1152u);
  ASSERT_EQ(big.width, 1728u);
  ASSERT_EQ(big.height, 1152u);

  // The notes column and the status line: as sharp as at 100 %, clearly sharper than a stretched window.
  Picture blurred = stretched(one, 1.5);
  struct Box {
    int x0, y0, x1, y1;
    const char* name;
  } boxes[] = {{column_x0, column_y0, column_x1, 260, "notes"}, {124, 596, 600, 616, "status"}};
  for (const Box& b : boxes) {
    double at_one = edge_contrast(one, b.x0, b.y0, b.x1, b.y1);
    auto s = [](int v) { return static_cast<int>(v * 1.5); };
    double at_scale = edge_contrast(big, s(b.x0), s(b.y0), s(b.x1), s(b.y1));
    double at_stretch = edge_contrast(blurred, s(b.x0), s(b.y0), s(b.x1), s(b.y1));
    RecordProperty(std::string(b.name) + "_contrast",
                   std::to_string(at_one) + " " + std::to_string(at_scale) + " " + std::to_string(at_stretch));
    EXPECT_GT(at_scale, 0.85 * at_one) << b.name;
    EXPECT_LT(at_stretch, 0.85 * at_one) << b.name << ": the measure must tell a stretched window apart";
  }
  // The art fills the larger window the same way: the frame's band and the scene in its opening.
  EXPECT_EQ(big.rgba[(450 * 1728 + 27) * 4 + 3], 255);
  EXPECT_EQ(big.rgba[3], 0);
}

TEST(Display, QuickClickShowsAtOnceAtOneAndAHalf) {
  Xvfb x({2048, 1536, 144});
  ASSERT_TRUE(x.running());
  TempFolder dir;
  put_file(dir / "wowdata.txt", "C:\\Games\\Data");
  // Nothing on the server: the launcher settles in Failed, where it redraws only every 5 seconds.
  std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  Running app(environment(x, dir, url));
  unsigned long window = x.find_window("^Duskharbor$", 20);
  ASSERT_NE(window, 0u) << "no window";
  const std::string id = std::to_string(window);
  WindowPixels screen(x.display(), window);
  ASSERT_TRUE(screen.ok());
  ASSERT_TRUE(screen.reaches(1728, 1152, 30s)) << "the window never took its size at 150 %";
  auto xdotool = [&](const std::string& arguments) {
    return std::system(("DISPLAY=" + x.display() + " xdotool " + arguments).c_str());
  };
  auto px = [](double points) { return static_cast<int>(points * 1.5); };

  // The sound switch's label, "Sound: on" right-aligned at (796, 674) points; the pointer rests on it,
  // so its hover colour stays the same and only the words change.
  const int lx = px(700), ly = px(664), lw = px(100), lh = px(20);
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(xdotool("mousemove --window " + id + " " + std::to_string(px(770)) + " " + std::to_string(px(674))), 0);
  std::this_thread::sleep_for(1000ms);
  auto shown = screen.grab(lx, ly, lw, lh);
  ASSERT_FALSE(shown.empty());
  ASSERT_GT(std::count_if(shown.begin(), shown.end(), [](int v) { return v > 100; }), 20) << "no label painted";

  for (int click = 0; click < 3; ++click) {
    auto before = shown;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(xdotool("click 1"), 0);
    double seconds = 0;
    while (seconds < 5.5) {
      std::this_thread::sleep_for(5ms);
      shown = screen.grab(lx, ly, lw, lh);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (changed(before, shown) > 15) break;
    }
    RecordProperty("click_" + std::to_string(click) + "_ms", std::to_string(static_cast<int>(seconds * 1000)));
    // Far below the 5-second timer that painted it before (the figure itself is recorded above, about
    // 0.2 s); generous for two loaded cores.
    EXPECT_LT(seconds, 2.0) << "click " << click;
    EXPECT_EQ(std::filesystem::exists(dir / "sound_off"), click % 2 == 0) << "click " << click;
    std::this_thread::sleep_for(700ms);
    shown = screen.grab(lx, ly, lw, lh);
  }

  // The close control, hit where it is drawn at this scale, ends the program normally.
  ASSERT_EQ(
      xdotool("mousemove --window " + id + " " + std::to_string(px(1064)) + " " + std::to_string(px(78)) + " click 1"),
      0);
  EXPECT_EQ(app.wait_exit(10s), 0);
}

// 150 % of a 1920 × 1080 screen, the common laptop: 1152 × 768 points would be 1728 × 1152 pixels, more
// than the screen. The window takes the largest scale that fits, all of it inside the screen and
// centred there, its text baked for that scale and as sharp as at 100 %.
TEST(Display, WindowFitsALaptopScreenAtOneAndAHalf) {
  Xvfb plain;
  Xvfb laptop({1920, 1080, 144});
  ASSERT_TRUE(plain.running());
  ASSERT_TRUE(laptop.running());
  TempFolder out, dir;
  Site site("Apr 4  Harbour lights fixed; the tide table shows the right hour again.\n");
  Picture one = shoot(plain, site.server->url(), "C:\\Games\\Data", out / "one.png");
  put_file(dir / "wowdata.txt", "C:\\Games\\Data");
  Running app(environment(laptop, dir, site.server->url()));
  unsigned long window = laptop.find_window("^Duskharbor$", 20);
  ASSERT_NE(window, 0u) << "no window";
  const std::string id = std::to_string(window);
  WindowPixels screen(laptop.display(), window);
  ASSERT_TRUE(screen.ok());
  // 1080 / 768 = 1.40625 pixels per point: 1620 × 1080.
  ASSERT_TRUE(screen.reaches(1620, 1080, 30s)) << "the window never took the fitted size";
  std::string geometry = output_of("DISPLAY=" + laptop.display() + " xdotool getwindowgeometry --shell " + id);
  EXPECT_NE(geometry.find("X=150\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Y=0\n"), std::string::npos) << geometry;

  Picture fitted = shoot(laptop, site.server->url(), "C:\\Games\\Data", out / "fitted.png");
  ASSERT_EQ(fitted.width, 1620u);
  ASSERT_EQ(fitted.height, 1080u);
  double factor = 1080.0 / 768.0;
  Picture blurred = stretched(one, factor);
  auto s = [&](int v) { return static_cast<int>(v * factor); };
  double at_one = edge_contrast(one, column_x0, column_y0, column_x1, 260);
  double at_fit = edge_contrast(fitted, s(column_x0), s(column_y0), s(column_x1), s(260));
  double at_stretch = edge_contrast(blurred, s(column_x0), s(column_y0), s(column_x1), s(260));
  EXPECT_GT(at_fit, 0.85 * at_one);
  EXPECT_LT(at_stretch, 0.85 * at_one);
}
