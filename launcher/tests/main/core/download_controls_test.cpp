// The player's say over the download through the main screen, against our own server counting the body
// bytes it sends: the speed menu sets and keeps a limit, "Pause" stops the server's bytes and "Resume"
// finishes the tree exactly.
#include <gtest/gtest.h>

#include <thread>

#include "main/look/paint.h"
#include "support/server.h"
#include "support/ui_harness.h"
#include "update/list/file_list.h"
#include "update/net/governor.h"

using namespace std::chrono_literals;

namespace {

ImVec2 centre(const Rect& rect) { return rect.center(); }

// The corners of the last frame's triangles in this colour within the rectangle.
int painted_in(const Rect& rect, ImU32 colour) {
  int found = 0;
  const ImDrawData* frame = ImGui::GetDrawData();
  for (int n = 0; frame && n < frame->CmdListsCount; ++n)
    for (const ImDrawVert& v : frame->CmdLists[n]->VtxBuffer)
      found += v.col == colour && v.pos.x >= rect.x0 - 1 && v.pos.x <= rect.x1 + 1 && v.pos.y >= rect.y0 - 1 &&
               v.pos.y <= rect.y1 + 1;
  return found;
}

class DownloadControls : public ::testing::Test {
 protected:
  TempFolder root;
  std::atomic<std::uint64_t> sent{0};
  std::unique_ptr<FaultServer> server;
  std::uint64_t tree = 0;

  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      std::string content(2u << 20, '\0');
      for (std::size_t k = 0; k < content.size(); ++k) content[k] = static_cast<char>((k * 2654435761u + i) >> 9);
      put_file(root / ("Data/part" + std::to_string(i) + ".MPQ"), content);
    }
    put_file(root / "Play.bat", "exit 0\r\n");
    publish(root.path());
    for (const auto& [path, entry] : update::parse(get_file(root / "manifest.txt"))) tree += entry.size;
    server = std::make_unique<FaultServer>(
        [this](Connection& c) { sent += send_body(c, get_file(root / c.path.substr(1))); });
  }
  void TearDown() override {
    update::governor().resume();
    update::governor().set_limit(0);
  }

  // Opens the speed menu and clicks the row of the limit.
  static void choose(Harness& h, std::uint64_t limit) {
    h.click(centre(h.app->download_hits.speed).x, centre(h.app->download_hits.speed).y);
    h.frame();
    for (const auto& [offered, rect] : h.app->download_hits.choices)
      if (offered == limit) return h.click(centre(rect).x, centre(rect).y);
    FAIL() << "no row for " << limit;
  }
};

}  // namespace

TEST_F(DownloadControls, SpeedMenuSetsAndKeepsTheLimit) {
  Harness h;
  h.frame();
  choose(h, 5u << 20);
  EXPECT_EQ(update::governor().limit(), 5u << 20);
  EXPECT_EQ(get_file(h.dir / "speed_limit.txt"), "5242880\n");
  h.frame();
  EXPECT_TRUE(h.app->download_hits.choices.empty()) << "the menu stays open";

  // Another whole number of MB/s, typed; letters are not taken. Zero is no limit Enter can take: the menu
  // stays open, the field's border turns to the alert colour until the text is edited.
  h.click(centre(h.app->download_hits.speed).x, centre(h.app->download_hits.speed).y);
  h.frame();
  ASSERT_TRUE(h.app->download_hits.other);
  Rect field = *h.app->download_hits.other;
  h.click(centre(field).x, centre(field).y);
  EXPECT_EQ(painted_in(field, ALERT), 0);
  h.type("0");
  h.press(ImGuiKey_Enter);
  h.frame();
  EXPECT_EQ(update::governor().limit(), 5u << 20);
  ASSERT_TRUE(h.app->download_hits.other) << "the menu stays open";
  EXPECT_GT(painted_in(field, ALERT), 0);
  h.click(centre(field).x, centre(field).y);
  h.type("7x");
  h.frame();
  EXPECT_EQ(painted_in(field, ALERT), 0);
  h.press(ImGuiKey_Enter);
  EXPECT_EQ(update::governor().limit(), 7u << 20);
  EXPECT_EQ(update::read_speed_limit(h.dir.path()), 7u << 20);

  choose(h, 0);
  EXPECT_EQ(update::governor().limit(), 0u);
  EXPECT_FALSE(std::filesystem::exists(h.dir / "speed_limit.txt"));
}

// The menu takes the keyboard while open: Tab through its rows and the typed field, Enter or Space
// choose, Escape closes it with the focus back on "Speed".
TEST_F(DownloadControls, SpeedMenuByKeyboard) {
  Harness h;
  h.frame();
  auto focus_speed = [&] {
    for (int i = 0; i < 10 && h.app->keys.ring() != h.app->download_hits.speed; ++i) h.press(ImGuiKey_Tab);
    ASSERT_EQ(h.app->keys.ring(), h.app->download_hits.speed);
  };
  auto row_of = [&](std::uint64_t limit) -> Rect {
    for (const auto& [offered, rect] : h.app->download_hits.choices)
      if (offered == limit) return rect;
    ADD_FAILURE() << "no row for " << limit;
    return {};
  };
  focus_speed();
  h.press(ImGuiKey_Enter);
  ASSERT_FALSE(h.app->download_hits.choices.empty());
  EXPECT_EQ(h.app->keys.ring(), row_of(0));  // the limit in force is focused first
  h.press(ImGuiKey_Tab);
  h.press(ImGuiKey_Tab);
  EXPECT_EQ(h.app->keys.ring(), row_of(2u << 20));
  h.press(ImGuiKey_Space);
  EXPECT_EQ(update::governor().limit(), 2u << 20);
  h.frame();
  EXPECT_TRUE(h.app->download_hits.choices.empty());
  EXPECT_EQ(h.app->keys.ring(), h.app->download_hits.speed);

  // The typed field: Tab reaches it after the last row, the keys go into it, Enter takes the number.
  h.press(ImGuiKey_Space);
  for (int i = 0; i < 5; ++i) h.press(ImGuiKey_Tab);
  ASSERT_TRUE(h.app->download_hits.other);
  EXPECT_EQ(h.app->keys.ring(), h.app->download_hits.other);
  h.type("9");
  h.press(ImGuiKey_Enter);
  EXPECT_EQ(update::governor().limit(), 9u << 20);

  // Escape closes the menu and changes nothing.
  h.press(ImGuiKey_Enter);
  ASSERT_FALSE(h.app->download_hits.choices.empty());
  h.press(ImGuiKey_Tab);
  h.press(ImGuiKey_Escape);
  h.frame();
  EXPECT_TRUE(h.app->download_hits.choices.empty());
  EXPECT_EQ(update::governor().limit(), 9u << 20);
  EXPECT_EQ(h.app->keys.ring(), h.app->download_hits.speed);
}

TEST_F(DownloadControls, PauseStopsTheServersBytesAndResumeFinishesExactly) {
  Harness h;
  h.frame();
  choose(h, 2u << 20);
  h.app->url = server->url();
  h.app->check(h.gui, h.now);
  for (int i = 0; i < 500 && !(h.app->download_hits.pause && h.app->shared->bytes_done > 0); ++i) {
    std::this_thread::sleep_for(10ms);
    h.frame();
  }
  ASSERT_TRUE(h.app->download_hits.pause) << "no Pause control while updating";
  h.click(centre(*h.app->download_hits.pause).x, centre(*h.app->download_hits.pause).y);
  EXPECT_TRUE(update::governor().paused());
  std::this_thread::sleep_for(1s);
  auto at_pause = sent.load();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(sent.load(), at_pause) << "the server still sends while paused";
  h.frame();
  EXPECT_EQ(h.app->shared->phase.get(), Phase::updating());
  EXPECT_TRUE(h.app->status_shown.left.starts_with("Update paused")) << h.app->status_shown.left;
  EXPECT_FALSE(h.app->status_shown.enabled) << "PLAY while paused";

  update::governor().set_limit(0);
  h.click(centre(*h.app->download_hits.pause).x, centre(*h.app->download_hits.pause).y);
  EXPECT_FALSE(update::governor().paused());
  EXPECT_EQ(h.settle(), Phase::ready());
  h.frame();
  EXPECT_EQ(h.gui->progress().flashes, 1u) << "the taskbar button is not asked to flash at the end";
  EXPECT_EQ(h.gui->progress().state, platform::TaskbarState::none);
  for (const auto& [path, entry] : update::parse(get_file(root / "manifest.txt")))
    EXPECT_TRUE(get_file(h.dir / path) == get_file(root / path)) << path;
  EXPECT_LE(sent.load(), tree + tree / 100);
}
