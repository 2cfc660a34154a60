// The frame logic and the main screen, driven frame by frame through the headless UI harness.
#include <gtest/gtest.h>

#include <thread>

#include "main/screenshot.h"
#include "platform/platform.h"
#include "support/server.h"
#include "support/ui_harness.h"

using namespace std::chrono_literals;

namespace {

constexpr float play_x = 942, play_y = 622;

std::uint64_t cues_after(Harness& h, const Phase& phase) {
  auto before = h.app->cues;
  h.set_phase(phase);
  h.frame();
  return h.app->cues - before;
}

// The centre of the "Change" link, placed after the data-folder text.
ImVec2 change_link(Harness& h) {
  std::string line = h.app->data_dir ? "WoW data: " + *h.app->data_dir : "WoW data folder not set";
  float width = font(body(14))->CalcTextSizeA(14, FLT_MAX, 0, line.c_str()).x;
  return {124 + width + 40, 674};
}

}  // namespace

TEST(Frame, PhaseChangeCues) {
  Harness h;
  h.frame();
  EXPECT_EQ(cues_after(h, Phase::updating()), 0u);
  h.app->shared->files_total = 0;
  EXPECT_EQ(cues_after(h, Phase::ready()), 0u);  // nothing was fetched: silent
  h.set_phase(Phase::updating());
  h.frame();
  h.app->shared->files_total = 3;
  EXPECT_EQ(cues_after(h, Phase::ready()), 1u);
  EXPECT_EQ(cues_after(h, Phase::offline("A")), 1u);
  EXPECT_EQ(cues_after(h, Phase::offline("A")), 0u);
  EXPECT_EQ(cues_after(h, Phase::offline("B")), 1u);
  EXPECT_EQ(cues_after(h, Phase::playing()), 0u);
  EXPECT_EQ(cues_after(h, Phase::failed("The game closed with an error. Logs: x")), 1u);
  EXPECT_EQ(cues_after(h, Phase::failed("other")), 1u);
  // A change and its undoing between two frames is never seen.
  h.set_phase(Phase::ready());
  EXPECT_EQ(cues_after(h, Phase::failed("other")), 0u);
}

TEST(Frame, ProgressCueAtMostEveryQuarterSecond) {
  Harness h;
  h.set_phase(Phase::updating());
  h.frame();
  auto before = h.app->cues;
  for (int i = 0; i < 10; ++i) {  // a second of frames, 100 ms apart, bytes arriving in each
    h.app->shared->bytes_done += 100;
    h.advance(100ms);
    h.frame();
  }
  EXPECT_EQ(h.app->cues - before, 4u);  // at 0.1 s, 0.4 s, 0.7 s and 1.0 s
  h.advance(1s);
  h.frame();  // no new bytes: no cue
  EXPECT_EQ(h.app->cues - before, 4u);
}

TEST(Frame, RecheckAfterMoreThanFiveMinutesOfReady) {
  Harness h;
  h.set_phase(Phase::ready());
  h.advance(300s);
  h.frame();
  EXPECT_EQ(h.app->shared->phase.get(), Phase::ready());  // exactly 300 s: not yet
  h.advance(1ms);
  h.frame();
  EXPECT_EQ(h.app->shared->phase.get().kind, PhaseKind::Checking);
  EXPECT_EQ(h.app->last_check, h.now);
}

TEST(Frame, RedrawPacing) {
  Harness h;
  const std::pair<Phase, std::chrono::milliseconds> cases[] = {
      {Phase::checking(), 33ms},     {Phase::updating(), 33ms},    {Phase::ready(), 5000ms},
      {Phase::offline("x"), 5000ms}, {Phase::failed("x"), 5000ms}, {Phase::playing(), 5000ms}};
  for (const auto& [phase, delay] : cases) {
    h.set_phase(phase);
    auto before = GuiContext::Clock::now();
    h.frame();
    auto after = GuiContext::Clock::now();
    // The frame asked for its successor exactly `delay` after some moment within the frame.
    auto deadline = h.gui->deadline();
    ASSERT_TRUE(deadline);
    EXPECT_GE(*deadline - before, delay) << static_cast<int>(phase.kind);
    EXPECT_LE(*deadline - after, delay) << static_cast<int>(phase.kind);
  }
}

TEST(Screenshot, AsksOnceAfterTwoSecondsThenSavesAndCloses) {
  Harness h;
  h.set_phase(Phase::ready());
  h.app->screenshot_path = h.dir / "shot.PNG";
  h.frame();
  EXPECT_LE(h.redraw_delay(), 0ms);  // frames keep coming while the mode is on
  h.time = 2.0;
  h.frame();  // the clock now reads just over 2 s
  auto commands = h.commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), WindowCommand::Screenshot), 1);
  for (int i = 0; i < 3; ++i) h.frame();
  commands = h.commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), WindowCommand::Screenshot), 0);
  EXPECT_FALSE(std::filesystem::exists(h.dir / "shot.PNG"));

  Picture capture{3, 1, {100, 50, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255}};
  h.frame(capture);
  commands = h.commands();
  EXPECT_EQ(commands, std::vector<WindowCommand>{WindowCommand::Close});
  auto written = decode(std::span(reinterpret_cast<const unsigned char*>(get_file(h.dir / "shot.PNG").data()),
                                  get_file(h.dir / "shot.PNG").size()));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->rgba, (std::vector<unsigned char>{199, 100, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255}));
}

TEST(Screenshot, StraightAlphaAndFormats) {
  Picture one{1, 1, {}};
  const std::pair<std::array<unsigned char, 4>, std::array<unsigned char, 4>> pixels[] = {
      {{100, 50, 0, 128}, {199, 100, 0, 128}}, {{0, 0, 0, 0}, {0, 0, 0, 0}},         {{7, 8, 9, 255}, {7, 8, 9, 255}},
      {{1, 1, 1, 1}, {255, 255, 255, 1}},      {{200, 0, 3, 100}, {255, 0, 8, 100}},  // clamped at 255
  };
  for (const auto& [in, out] : pixels) {
    one.rgba.assign(in.begin(), in.end());
    auto converted = straight_alpha(one);
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.end()), converted.rgba);
  }
  TempFolder dir;
  Picture picture{2, 2, std::vector<unsigned char>(16, 200)};
  EXPECT_TRUE(save_picture(dir / "a.bmp", picture));
  EXPECT_EQ(get_file(dir / "a.bmp").substr(0, 2), "BM");
  EXPECT_TRUE(save_picture(dir / "a.Png", picture));
  EXPECT_EQ(get_file(dir / "a.Png").substr(1, 3), "PNG");
  EXPECT_FALSE(save_picture(dir / "a.jpg", picture));
  EXPECT_FALSE(save_picture(dir / "noextension", picture));
  EXPECT_FALSE(save_picture(dir / "missing/a.png", picture));
  EXPECT_FALSE(std::filesystem::exists(dir / "a.jpg"));
}

TEST(MainButton, EnabledByPhaseAndDataFolder) {
  Harness h;
  // Without a data folder PLAY ignores clicks.
  h.set_phase(Phase::ready());
  h.click(play_x, play_y);
  EXPECT_EQ(h.app->shared->phase.get(), Phase::ready());
  h.set_phase(Phase::offline("x"));
  h.click(play_x, play_y);
  EXPECT_EQ(h.app->shared->phase.get(), Phase::offline("x"));
  // Disabled phases ignore clicks too.
  h.app->data_dir = "/somewhere/Data";
  for (auto phase : {Phase::checking(), Phase::updating(), Phase::playing()}) {
    h.set_phase(phase);
    h.click(play_x, play_y);
    EXPECT_EQ(h.app->shared->phase.get(), phase);
  }
  // RETRY starts a check.
  h.move_to(500, 300);
  h.set_phase(Phase::failed("broken"));
  h.frame();
  auto cues = h.app->cues;
  h.click(play_x, play_y);
  EXPECT_EQ(h.app->shared->phase.get().kind, PhaseKind::Checking);
  EXPECT_EQ(h.app->cues - cues, 2u);  // entering the button, and the click
}

TEST(MainScreen, HoverCueOncePerEntry) {
  Harness h;
  h.set_phase(Phase::ready());
  h.frame();
  auto before = h.app->cues;
  h.move_to(750, 674);  // the sound switch
  h.move_to(752, 675);
  h.move_to(760, 674);
  EXPECT_EQ(h.app->cues - before, 1u);
  h.move_to(500, 300);
  h.move_to(750, 674);
  EXPECT_EQ(h.app->cues - before, 2u);
  // A disabled PLAY gives no hover cue.
  h.move_to(play_x, play_y);
  EXPECT_EQ(h.app->cues - before, 2u);
}

TEST(MainScreen, SoundSwitchKeepsTheMarker) {
  Harness h;
  h.frame();
  h.click(750, 674);
  EXPECT_TRUE(h.app->sound.muted());
  EXPECT_TRUE(std::filesystem::exists(h.dir / "sound_off"));
  h.click(750, 674);
  EXPECT_FALSE(h.app->sound.muted());
  EXPECT_FALSE(std::filesystem::exists(h.dir / "sound_off"));
}

TEST(MainScreen, WindowControlsSendCommands) {
  Harness h;
  h.frame();
  h.commands();
  h.click(1020, 78);
  h.click(1064, 78);
  EXPECT_EQ(h.commands(), (std::vector<WindowCommand>{WindowCommand::Minimize, WindowCommand::Close}));
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = {500, 40};
  h.frame();
  io.MouseDown[0] = true;
  h.frame();
  EXPECT_EQ(h.commands(), std::vector<WindowCommand>{WindowCommand::StartMove});
  io.MouseDown[0] = false;
  h.frame();
  // Below the strip, nothing moves the window.
  h.click(500, 120);
  EXPECT_TRUE(h.commands().empty());
}

TEST(Dialog, BlocksEverythingBelowIt) {
  Harness h;
  h.app->data_dir = "/x/Data";
  h.set_phase(Phase::failed("broken"));
  h.app->show_data = true;
  h.frame();
  h.commands();
  auto before = h.app->cues;
  h.click(play_x, play_y);
  h.click(1064, 78);
  h.click(750, 674);
  h.click(change_link(h).x, change_link(h).y);
  EXPECT_EQ(h.app->shared->phase.get(), Phase::failed("broken"));
  EXPECT_TRUE(h.commands().empty());
  EXPECT_FALSE(h.app->sound.muted());
  EXPECT_EQ(h.app->cues, before);
}

TEST(Dialog, ChangeOpensItAndRestartsTheScan) {
  Harness h;
  h.app->data_dir = "/x/Data";
  h.app->found->set(std::vector<std::string>{"/old/Data"});
  setenv("WINEPREFIX", (h.dir / "no-wine").c_str(), 1);  // no drives: the scan ends with an empty list
  h.frame();
  auto link = change_link(h);
  h.click(link.x, link.y);
  EXPECT_TRUE(h.app->show_data);
  for (int i = 0; i < 200 && h.app->found->get() != std::vector<std::string>{}; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(h.app->found->get(), std::vector<std::string>{});
  unsetenv("WINEPREFIX");
}

TEST(Dialog, PickTypeAndUseAFolder) {
  Harness h;
  auto wow = h.dir / "World of Warcraft/Data";
  put_file(wow / "common.MPQ", "mpq");
  h.app->found->set(std::vector<std::string>{"/not/here/Data", wow.string()});
  h.app->show_data = true;
  h.frame();
  ASSERT_EQ(h.app->dialog_hits.entries.size(), 2u);
  EXPECT_EQ(h.app->dialog_hits.cancel, Rect{});  // no folder recorded: no Cancel

  auto entry = h.app->dialog_hits.entries[1].center();
  h.click(entry.x, entry.y);
  EXPECT_EQ(h.app->data_input, wow.string());
  // Typing one more character removes the selection; the field keeps it. The click leaves the cursor
  // wherever the field's centre falls in the text, so the "x" goes in there.
  auto field = h.app->dialog_hits.field.center();
  h.click(field.x, field.y);
  h.type("x");
  std::string typed = wow.string();
  std::size_t at = 0;
  while (at < typed.size() && at < h.app->data_input.size() && typed[at] == h.app->data_input[at]) ++at;
  typed.insert(at, "x");
  EXPECT_EQ(h.app->data_input, typed);

  // A quoted, spaced path is used without its quotes and spaces.
  h.click(600, 520);  // leave the field, which otherwise keeps its own copy of the text
  h.app->data_input = "  \"" + wow.string() + "\"  ";
  h.frame();
  h.frame();
  auto use = h.app->dialog_hits.use.center();
  h.click(use.x, use.y);
  EXPECT_FALSE(h.app->show_data);
  EXPECT_EQ(h.app->data_dir, wow.string());
  EXPECT_EQ(get_file(h.dir / "wowdata.txt"), wow.string());
}

TEST(Dialog, InvalidBlankAndUnwritableCases) {
  Harness h;
  auto wow = h.dir / "Data";
  put_file(wow / "common.MPQ", "mpq");
  h.app->show_data = true;
  auto click_use = [&] {
    h.frame();
    auto use = h.app->dialog_hits.use.center();
    h.click(use.x, use.y);
  };
  h.app->data_input = "   ";
  h.frame();
  float blank_use_y = h.app->dialog_hits.use.y0;
  h.app->data_input = "/no/such/Data";
  click_use();
  EXPECT_TRUE(h.app->show_data);  // disabled
  EXPECT_FALSE(h.app->data_dir);
  EXPECT_GT(h.app->dialog_hits.use.y0, blank_use_y);  // the "No common.MPQ" line stands above it

  // "wowdata.txt" cannot be written: the dialog stays open and nothing is recorded.
  std::filesystem::create_directory(h.dir / "wowdata.txt");
  h.app->data_input = wow.string();
  click_use();
  EXPECT_TRUE(h.app->show_data);
  EXPECT_FALSE(h.app->data_dir);

  // With a recorded folder, Cancel closes and keeps it.
  h.app->data_dir = "/kept/Data";
  h.frame();
  auto cancel = h.app->dialog_hits.cancel.center();
  h.click(cancel.x, cancel.y);
  EXPECT_FALSE(h.app->show_data);
  EXPECT_EQ(h.app->data_dir, "/kept/Data");
  EXPECT_EQ(h.app->data_input, wow.string());
}

TEST(Creation, StartValuesFromTheInstallFolderAndEnvironment) {
  Harness h;  // supplies the ImGui context; this test builds its own App through the creation step
  auto old = platform::executable_path()->parent_path() / "Duskharbor.exe.old";
  put_file(old, "left by the last self-update");
  put_file(h.dir / "wowdata.txt", "  /games/WoW/Data\r\n");
  put_file(h.dir / "sound_off", "");
  setenv("DUSKHARBOR_SCREENSHOT", (h.dir / "shot.png").c_str(), 1);
  int uploads = 0;
  Creation creation{h.gui, [&](const Picture&) -> std::optional<Texture> {
                      ++uploads;
                      return Texture{reinterpret_cast<ImTextureID>(2), 1, 1, nullptr};
                    }};
  auto start = App::Clock::now();
  auto app = App::create(creation, h.dir.path(), "http://127.0.0.1:" + std::to_string(closed_port()) + "/", start);
  unsetenv("DUSKHARBOR_SCREENSHOT");
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_EQ(app->data_dir, "/games/WoW/Data");
  EXPECT_EQ(app->data_input, "/games/WoW/Data");
  EXPECT_FALSE(app->show_data);
  EXPECT_EQ(app->screenshot_path, h.dir / "shot.png");
  EXPECT_FALSE(app->shot_requested);
  EXPECT_TRUE(app->sound.muted());
  EXPECT_EQ(uploads, 7);  // every window picture
  EXPECT_TRUE(app->art.bg && app->art.frame);
  EXPECT_EQ(app->last_check, start);
  EXPECT_EQ(app->rate, 0.0);
  EXPECT_EQ(app->hover, 0u);
  EXPECT_EQ(app->last_phase, Phase::checking());
  // The first check has started and fails against a closed port.
  for (int i = 0; i < 500 && app->shared->phase.get().kind == PhaseKind::Checking; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(app->shared->phase.get().kind, PhaseKind::Failed);

  // Without a recorded folder the dialog is open and a scan is under way at once.
  std::filesystem::remove(h.dir / "wowdata.txt");
  setenv("WINEPREFIX", (h.dir / "no-wine").c_str(), 1);
  auto fresh = App::create(creation, h.dir.path(), "http://127.0.0.1:1/", start);
  EXPECT_TRUE(fresh->show_data);
  EXPECT_EQ(fresh->data_input, "");
  for (int i = 0; i < 500 && !fresh->found->get(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(fresh->found->get(), std::vector<std::string>{});
  for (int i = 0; i < 500 && fresh->shared->phase.get().kind == PhaseKind::Checking; ++i)
    std::this_thread::sleep_for(10ms);
  unsetenv("WINEPREFIX");
}
