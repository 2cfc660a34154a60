// A launcher built with the test keys (update/trust/keys) against a signed server: the refusal of a
// list changed behind its signature reaches the screen, in the launcher's own check and in a real window.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/server.h"
#include "support/signed.h"
#include "support/ui_harness.h"
#include "support/xvfb.h"

using namespace std::chrono_literals;

namespace {

const std::string refusal = "manifest.txt: signature does not match the text";

int brightness(const Picture& picture, int x, int y) {
  const unsigned char* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
  return p[0] + p[1] + p[2];
}

}  // namespace

TEST(SignedCheck, RefusalReachesTheScreenAndChangesNothing) {
  TempFolder root, desktop;
  setenv("XDG_DESKTOP_DIR", desktop.path().c_str(), 1);
  publish_signed(root.path(), "@echo one\r\n");
  Nginx server(root.path());
  Harness h;
  h.app->url = server.url();
  h.app->check(h.gui, h.now);
  ASSERT_EQ(h.settle(), Phase::ready());
  EXPECT_EQ(h.app->shared->notes.get(), "Signed notes\n");

  tamper(root.path());
  auto before = snapshot(h.dir.path());
  h.app->check(h.gui, h.now);
  EXPECT_EQ(h.settle(), Phase::failed("The update server sent a file that failed its signature check (" + refusal +
                                      "). Nothing was changed; tell the server's staff."));
  EXPECT_EQ(snapshot(h.dir.path()), before);
  EXPECT_EQ(get_file(h.dir / "Play.bat"), "@echo one\r\n");
  unsetenv("XDG_DESKTOP_DIR");
}

TEST(SignedWindow, TamperedListEndsFailedInTheWindow) {
  Xvfb x;
  ASSERT_TRUE(x.running());
  TempFolder root, dir, out;
  put_file(dir / "wow/Data/common.MPQ", "mpq");
  put_file(dir / "wowdata.txt", (dir / "wow/Data").string());
  publish_signed(root.path(), "@echo one\r\n");
  Nginx server(root.path());
  auto shoot = [&](const std::string& name) {
    auto file = out / (name + ".png");
    auto run = launch(DUSKHARBOR_SIGNED_BINARY, "DISPLAY=" + x.display() + " DUSKHARBOR_DIR='" + dir.path().string() +
                                                    "' DUSKHARBOR_URL=" + server.url() + " DUSKHARBOR_SCREENSHOT='" +
                                                    file.string() + "'");
    EXPECT_EQ(run.status, 0) << name << run.errors;
    auto picture = load_picture(file);
    EXPECT_TRUE(picture) << name;
    return picture.value_or(Picture{1152, 768, std::vector<unsigned char>(1152 * 768 * 4)});
  };
  Picture ready = shoot("ready");
  EXPECT_EQ(get_file(dir / "Play.bat"), "@echo one\r\n");
  tamper(root.path());
  auto before = snapshot(dir.path());
  Picture refused = shoot("refused");
  // The full bar of Ready is gold at its right end; after the refusal the bar is dark, and the install
  // folder is as it was.
  EXPECT_GT(brightness(ready, 792, 646), 400);
  EXPECT_LT(brightness(refused, 460, 646), 90);
  EXPECT_EQ(snapshot(dir.path()), before);
}
