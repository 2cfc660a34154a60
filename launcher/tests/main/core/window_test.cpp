// The built launcher in a real window under Xvfb, photographing itself in screenshot mode.
#include <gtest/gtest.h>
// After gtest, whose names the X11 macros would otherwise take.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/server.h"
#include "support/xvfb.h"

TEST(Window, ScreenshotModeWritesByExtensionAndCloses) {
  Xvfb x;
  ASSERT_TRUE(x.running());
  TempFolder dir, out;
  std::string base = "DISPLAY=" + x.display() + " DUSKHARBOR_DIR='" + dir.path().string() +
                     "' DUSKHARBOR_URL=http://127.0.0.1:" + std::to_string(closed_port()) + "/ WINEPREFIX='" +
                     (dir / "wine").string() + "'";
  struct Case {
    std::string name;
    bool written;
  };
  for (const Case& c : {Case{"a.png", true}, Case{"b.PNG", true}, Case{"c.bmp", true}, Case{"d.jpg", false},
                        Case{"noextension", false}, Case{"missing/e.png", false}}) {
    auto run = launch(DUSKHARBOR_BINARY, base + " DUSKHARBOR_SCREENSHOT='" + (out / c.name).string() + "'");
    // It closes by itself once the picture is taken; a window that stayed open would be ended by
    // launch's bound (status 124). How soon after the capture it ends depends only on the machine's load,
    // so no tighter limit is set. It never closes before the two seconds.
    EXPECT_EQ(run.status, 0) << c.name << (run.status == 124 ? ": still open at launch's bound" : "");
    EXPECT_EQ(run.errors, "") << c.name;
    EXPECT_GT(run.seconds, 2.0) << c.name;
    EXPECT_EQ(std::filesystem::exists(out / c.name), c.written) << c.name;
  }
  auto png = load_picture(out / "a.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 1152u);
  EXPECT_EQ(png->height, 768u);
  EXPECT_EQ(get_file(out / "c.bmp").substr(0, 2), "BM");
}

TEST(Window, NoDisplayIsAnError) {
  TempFolder dir;
  auto run =
      launch(DUSKHARBOR_BINARY, "env -u DISPLAY -u WAYLAND_DISPLAY DUSKHARBOR_DIR='" + dir.path().string() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.errors.starts_with("Error: ")) << run.errors;
}

TEST(Window, LauncherReplacesItselfAndRestartsWithItsArguments) {
  Xvfb x;
  ASSERT_TRUE(x.running());
  TempFolder dir, root;
  std::string original = get_file(DUSKHARBOR_BINARY);
  put_file(dir / "Duskharbor.exe", original);
  std::filesystem::permissions(dir / "Duskharbor.exe", std::filesystem::perms::owner_all);
  put_file(dir / "wowdata.txt", "/wow/Data");
  std::string fresh = "#!/bin/sh\nprintf '%s|' \"$@\" > \"$DUSKHARBOR_DIR/restarted.txt\"\n";
  put_file(root / "Duskharbor.exe", fresh);
  put_file(root / "Data/later.MPQ", "fetched by the new launcher");
  publish(root.path());
  Nginx server(root.path());

  auto run =
      launch("'" + (dir / "Duskharbor.exe").string() + "' 'first arg' second",
             "DISPLAY=" + x.display() + " DUSKHARBOR_DIR='" + dir.path().string() + "' DUSKHARBOR_URL=" + server.url());
  EXPECT_EQ(run.status, 0) << run.errors;
  for (int i = 0; i < 300 && !std::filesystem::exists(dir / "restarted.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(get_file(dir / "restarted.txt"), "first arg|second|");
  EXPECT_EQ(get_file(dir / "Duskharbor.exe"), fresh);
  EXPECT_EQ(get_file(dir / "Duskharbor.exe.old"), original);
  EXPECT_EQ(get_file(dir / ".manifest.local"),
            sha256_hex(fresh) + "\t" + std::to_string(fresh.size()) + "\tDuskharbor.exe\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "Data/later.MPQ"));
}

namespace {

// The top-level window whose name is the launcher's, or 0.
::Window launcher_window(Display* display) {
  ::Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  ::Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (std::string(name) == "Duskharbor") found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

using namespace std::chrono_literals;

// One launcher per install folder: a second start brings the first to the front and ends at once; a
// killed launcher blocks nothing; neither start makes the folder, which does not exist.
TEST(Window, OneLauncherPerFolder) {
  Xvfb x;
  ASSERT_TRUE(x.running());
  TempFolder root;
  auto dir = root / "not made";
  std::string environment = "DISPLAY=" + x.display() + " DUSKHARBOR_DIR='" + dir.string() +
                            "' DUSKHARBOR_URL=http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  Display* display = XOpenDisplay(x.display().c_str());
  ASSERT_TRUE(display);
  std::string command = environment + " exec " + DUSKHARBOR_BINARY;
  pid_t first = fork();
  if (first == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::Window window = 0;
  for (int i = 0; i < 1000 && !(window = launcher_window(display)); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_NE(window, 0u);
  std::this_thread::sleep_for(300ms);
  XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(display, False);

  auto second = launch(DUSKHARBOR_BINARY, environment);
  // Status 0 is its own ending: a second window left open would be ended by launch's bound (status 124).
  EXPECT_EQ(second.status, 0) << second.errors;
  ::Window focus = 0;
  int revert = 0;
  for (int i = 0; i < 300; ++i) {
    XGetInputFocus(display, &focus, &revert);
    if (focus == window) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(focus, window);
  EXPECT_EQ(launcher_window(display), window);  // still the one window

  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  auto third =
      launch(DUSKHARBOR_BINARY, environment + " DUSKHARBOR_SCREENSHOT='" + (root / "third.png").string() + "'");
  EXPECT_EQ(third.status, 0) << third.errors;
  EXPECT_TRUE(load_picture(root / "third.png"));
  EXPECT_FALSE(std::filesystem::exists(dir));
  XCloseDisplay(display);
}
