// The frame logic and the main screen, driven frame by frame through the headless UI harness.
#include <gtest/gtest.h>

#include <thread>

#include "imgui_internal.h"
#include "main/look/screenshot.h"
#include "main/core/status.h"
#include "main/look/text_fit.h"
#include "platform/platform.h"
#include "support/server.h"
#include "support/ui_harness.h"
#include "update/net/governor.h"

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

// The toolkit's window whose name starts with `prefix` (child windows are named after their parent).
ImGuiWindow* window_named(std::string_view prefix) {
  for (ImGuiWindow* window : GImGui->Windows)
    if (std::string_view(window->Name).starts_with(prefix)) return window;
  return nullptr;
}

// The tooltip of the last frame, when one was shown.
ImGuiWindow* shown_tooltip() {
  ImGuiWindow* window = window_named("##Tooltip_");
  return window && window->Active ? window : nullptr;
}

const std::string long_folder =
    "/home/player/Games/Installed from the old disc collection/World of Warcraft 3.3.5a (Duskharbor realm, The "
    "Tide of Embers edition)/Data";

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

// 30 frames a second while the bar moves; every 5 s at rest or paused; under a speed limit a frame for
// every 4 MiB the limit lets through, within 33 ms and 2 s.
TEST(Frame, RedrawPacing) {
  Harness h;
  struct Unlimited {  // the process's one governor, as every other test expects it
    ~Unlimited() {
      update::governor().resume();
      update::governor().set_limit(0);
    }
  } unlimited;
  struct Case {
    Phase phase;
    bool paused;
    std::uint64_t limit;
    std::chrono::milliseconds delay;
  };
  const Case cases[] = {
      {Phase::checking(), false, 0, 33ms},     {Phase::updating(), false, 0, 33ms},
      {Phase::ready(), false, 0, 5000ms},      {Phase::offline("x"), false, 0, 5000ms},
      {Phase::failed("x"), false, 0, 5000ms},  {Phase::playing(), false, 0, 5000ms},
      {Phase::updating(), true, 0, 5000ms},    {Phase::updating(), false, 4u << 20, 1000ms},
      {Phase::updating(), false, 1u << 20, 2000ms}, {Phase::updating(), false, 200u << 10, 2000ms},
      {Phase::updating(), false, 1u << 30, 33ms},   {Phase::checking(), false, 4u << 20, 33ms},
      {Phase::updating(), true, 4u << 20, 5000ms},
  };
  for (const auto& c : cases) {
    update::governor().set_limit(c.limit);
    c.paused ? update::governor().pause() : update::governor().resume();
    h.set_phase(c.phase);
    auto before = GuiContext::Clock::now();
    h.frame();
    auto after = GuiContext::Clock::now();
    // The frame asked for its successor exactly `delay` after some moment within the frame.
    auto deadline = h.gui->deadline();
    ASSERT_TRUE(deadline);
    EXPECT_GE(*deadline - before, c.delay) << static_cast<int>(c.phase.kind) << " limit " << c.limit;
    EXPECT_LE(*deadline - after, c.delay) << static_cast<int>(c.phase.kind) << " limit " << c.limit;
  }
  // The bar's sheen glides only at the full frame rate.
  EXPECT_TRUE(sheen_moves(PhaseKind::Updating, false, 0));
  EXPECT_FALSE(sheen_moves(PhaseKind::Updating, false, 4u << 20));
  EXPECT_FALSE(sheen_moves(PhaseKind::Updating, true, 0));
  EXPECT_FALSE(sheen_moves(PhaseKind::Ready, false, 0));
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
  h.click(750, 674);
  h.click(change_link(h).x, change_link(h).y);
  EXPECT_EQ(h.app->shared->phase.get(), Phase::failed("broken"));
  EXPECT_TRUE(h.commands().empty());
  EXPECT_FALSE(h.app->sound.muted());
  EXPECT_EQ(h.app->cues, before);
}

TEST(Dialog, WindowControlsWorkWhileItIsOpen) {
  Harness h;  // first run: no folder recorded, so the dialog offers no Cancel
  h.app->show_data = true;
  h.frame();
  h.commands();
  h.click(1020, 78);
  h.click(1064, 78);
  EXPECT_EQ(h.commands(), (std::vector<WindowCommand>{WindowCommand::Minimize, WindowCommand::Close}));
  EXPECT_TRUE(h.app->show_data);
  // The dialog stays in front: a click on the screen below it does not raise the screen over it.
  h.click(play_x, play_y);
  EXPECT_EQ(GImGui->Windows.back()->RootWindow->Name, std::string("modal"));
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

// A new player's first dialog: typing goes into the field at once; the one folder a scan finds is put
// in the empty field, selected so that typing replaces it; Escape leaves only where Cancel is offered.
TEST(Dialog, GuidesTheFirstChoice) {
  Harness h;
  auto wow = h.dir / "Games/World of Warcraft/Data";
  put_file(wow / "common.MPQ", "mpq");
  h.app->found->set(std::nullopt);
  h.app->show_data = true;
  h.frame();
  h.frame();
  h.type("C:");
  EXPECT_EQ(h.app->data_input, "C:");

  // Text typed before the scan ends stays; an emptied field gets the one folder found.
  h.app->found->set(std::vector<std::string>{wow.string()});
  for (int i = 0; i < 3; ++i) h.frame();
  EXPECT_EQ(h.app->data_input, "C:");
  h.press(ImGuiKey_Escape);  // no folder recorded yet: Escape does not leave
  EXPECT_TRUE(h.app->show_data);
  h.click(600, 520);  // the field gives back the keyboard, and with it its own copy of the text
  h.app->found->set(std::nullopt);
  h.app->data_input.clear();
  h.frame();
  h.app->found->set(std::vector<std::string>{wow.string()});
  for (int i = 0; i < 3; ++i) h.frame();
  EXPECT_EQ(h.app->data_input, wow.string());
  ASSERT_EQ(h.app->dialog_hits.entries.size(), 1u);
  EXPECT_TRUE(h.app->show_data);  // filled in, not used
  h.type("D:");
  EXPECT_EQ(h.app->data_input, "D:");

  // Two folders found: the player chooses.
  h.click(600, 520);
  h.app->data_input.clear();
  h.app->found->set(std::nullopt);
  h.frame();
  h.app->found->set(std::vector<std::string>{wow.string(), "/other/Data"});
  for (int i = 0; i < 3; ++i) h.frame();
  EXPECT_EQ(h.app->data_input, "");

  // With a folder recorded, Escape cancels: nothing recorded changes. Opened again, the field has the
  // keyboard again.
  h.app->data_dir = "/kept/Data";
  h.app->data_input = "half typed";
  h.frame();
  auto cues = h.app->cues;
  h.press(ImGuiKey_Escape);
  EXPECT_FALSE(h.app->show_data);
  EXPECT_EQ(h.app->data_dir, "/kept/Data");
  EXPECT_EQ(h.app->data_input, "half typed");
  EXPECT_EQ(h.app->cues, cues + 1);
  h.app->show_data = true;
  h.app->data_input.clear();
  h.frame();
  h.frame();
  h.type("E:");
  EXPECT_EQ(h.app->data_input, "E:");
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

TEST(LongTexts, ChangeIsHitWhereItIsDrawnBesideALongPath) {
  Harness h;
  h.app->data_dir = long_folder;
  h.set_phase(Phase::ready());
  h.frame();
  // Sweep the pointer along the data-folder row and note which control each point hovers.
  float change_from = 0, change_to = 0, sound_from = 0;
  for (float x = 124; x <= 800; x += 2) {
    h.move_to(x, 674);
    bool change = h.app->hover & HoverChange, sound = h.app->hover & HoverSound;
    EXPECT_FALSE(change && sound) << x;
    if (change && change_from == 0) change_from = x;
    if (change) change_to = x;
    if (sound && sound_from == 0) sound_from = x;
  }
  ASSERT_GT(change_from, 0);
  EXPECT_GE(sound_from, 706);
  EXPECT_LT(change_to, 706);
  // The link follows the shortened path, whose width is what was painted.
  std::string line = "WoW data: " + long_folder;
  std::string shown = ellipsize(body(14), line, change_from - 12 - 124 + 1, Cut::Middle);
  EXPECT_NE(shown, line);
  EXPECT_NEAR(124 + text_width(body(14), shown) + 12, change_from, 2.5f);

  // A click on the drawn "Change" opens the dialog and leaves the sound alone.
  setenv("WINEPREFIX", (h.dir / "no-wine").c_str(), 1);
  h.click((change_from + change_to) / 2, 674);
  EXPECT_TRUE(h.app->show_data);
  EXPECT_FALSE(h.app->sound.muted());
  for (int i = 0; i < 200 && !h.app->found->get(); ++i) std::this_thread::sleep_for(5ms);
  unsetenv("WINEPREFIX");
}

TEST(LongTexts, ShortenedTextsShowWholeInATooltip) {
  Harness h;
  const std::string build =
      "2026-12-01T10:00:00Z, the Tide of Embers realm, the Zandalar Isles expansion, hotfix 14 for the harbour "
      "district and the lighthouse quests";
  h.app->shared->build.set(build);
  h.app->data_dir = long_folder;
  h.set_phase(Phase::ready());
  h.frame();
  struct Case {
    ImVec2 at;
    std::string whole;  // empty: the text fits and has no tooltip
  };
  const Case cases[] = {
      {{140, 604}, ""},                          // "Ready to play"
      {{700, 604}, build_line(build)},           // the long build line beside it
      {{200, 674}, "WoW data: " + long_folder},  // the long data path
      {{600, 300}, ""},                          // no text at all
  };
  for (const auto& [at, whole] : cases) {
    h.move_to(at.x, at.y);
    h.frame();
    ImGuiWindow* tip = shown_tooltip();
    EXPECT_EQ(tip != nullptr, !whole.empty()) << at.x << "," << at.y;
    if (tip && !whole.empty()) {
      // The whole text: on one line, or wrapped over several when wider than the tooltip's measure.
      float width = text_width(body(16), whole);
      EXPECT_GE(tip->ContentSize.x, std::min(width, 400.0f));
      if (width > 560) {
        EXPECT_GT(tip->ContentSize.y, 16 * 1.5f);
      }
    }
  }
  // A long failure message alone on its row takes two lines and needs no tooltip; one too long even
  // for two shows its rest whole in one. No tooltip while the dialog covers the screen.
  const std::string message =
      "Can't reach the update server (Could not resolve host: updates.duskharbor.example; the name server "
      "answered that no such host is known).";
  h.set_phase(Phase::failed(message));
  h.move_to(300, 604);
  h.frame();
  EXPECT_FALSE(shown_tooltip());
  h.set_phase(Phase::failed(message + " " + message + " " + message));
  h.frame();
  EXPECT_TRUE(shown_tooltip());
  h.app->show_data = true;
  h.frame();
  h.frame();  // the toolkit finds the window under the pointer at the start of a frame
  EXPECT_FALSE(shown_tooltip());
}

TEST(Dialog, EightFoldersKeepTheFieldAndButtonsInView) {
  Harness h;
  std::vector<std::string> folders;
  for (int i = 0; i < 8; ++i)
    folders.push_back((h.dir / ("drive " + std::to_string(i)) / "World of Warcraft/Data").string());
  folders[7] = (h.dir / "Games/World of Warcraft 3.3.5a (Duskharbor realm, The Tide of Embers edition)/Data").string();
  put_file(std::filesystem::path(folders[7]) / "common.MPQ", "mpq");
  h.app->found->set(folders);
  h.app->data_dir = "/kept/Data";
  h.app->show_data = true;
  const Rect content{284, 242, 868, 526};
  auto in_view = [&](Rect r) { return r.y0 >= content.y0 && r.y1 <= content.y1 && r.x1 <= content.x1; };
  for (std::string input : {"", "/no/such/Data"}) {  // without and with the "No common.MPQ" line
    h.app->data_input = input;
    h.frame();
    h.frame();
    const auto& hits = h.app->dialog_hits;
    ASSERT_EQ(hits.entries.size(), 8u);
    EXPECT_TRUE(in_view(hits.field)) << input;
    EXPECT_TRUE(in_view(hits.use)) << input;
    EXPECT_TRUE(in_view(hits.cancel)) << input;
    EXPECT_LE(hits.list.y1, hits.field.y0);
    // The list is shorter than its rows: the last ones wait below its visible area.
    EXPECT_GT(hits.entries[7].y0, hits.list.y1);
  }
  // The wheel over the list brings the last folder into view; a click picks it, and Use records it.
  ImVec2 list = h.app->dialog_hits.list.center();
  for (int i = 0; i < 4; ++i) {
    ImGui::GetIO().MousePos = list;
    ImGui::GetIO().MouseWheel = -1;
    h.frame();
  }
  h.frame();
  // Rows reach half the item spacing beyond their text, above and below.
  Rect last = h.app->dialog_hits.entries[7];
  float pad = ImGui::GetStyle().ItemSpacing.y / 2;
  EXPECT_LE(last.y1, h.app->dialog_hits.list.y1 + pad);
  EXPECT_GE(last.y0, h.app->dialog_hits.list.y0 - pad);
  h.move_to(last.center().x, last.center().y);
  h.frame();
  EXPECT_TRUE(shown_tooltip());  // the long folder is shortened in its row
  h.click(last.center().x, last.center().y);
  EXPECT_EQ(h.app->data_input, folders[7]);
  h.frame();
  auto use = h.app->dialog_hits.use.center();
  h.click(use.x, use.y);
  EXPECT_FALSE(h.app->show_data);
  EXPECT_EQ(h.app->data_dir, folders[7]);

  // Cancel is as reachable, without any scrolling.
  h.app->show_data = true;
  h.frame();
  auto cancel = h.app->dialog_hits.cancel.center();
  h.click(cancel.x, cancel.y);
  EXPECT_FALSE(h.app->show_data);
}

TEST(Notes, DraggingTheWheelAndTheScrollBarScroll) {
  Harness h;
  std::string notes;
  for (int i = 0; i < 40; ++i) notes += "Apr " + std::to_string(i) + "  Fixed crash number " + std::to_string(i) + "\n";
  h.app->shared->notes.set(notes);
  h.frame();
  h.frame();
  ImGuiWindow* list = window_named("Duskharbor/notes");
  ASSERT_TRUE(list);
  ASSERT_GT(list->ScrollMax.y, 300);
  auto drag = [&](ImVec2 from, float dy) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = from;
    h.frame();
    io.MouseDown[0] = true;
    h.frame();
    for (int step = 1; step <= 10; ++step) {
      io.MousePos = {from.x, from.y + dy * static_cast<float>(step) / 10};
      h.frame();
    }
    io.MouseDown[0] = false;
    h.frame();
    h.frame();
  };
  // The scroll bar's thumb, at the right edge of the notes area, wider than 8 points; dragging it moves
  // the notes by the list's length over the bar's.
  ImRect bar = ImGui::GetWindowScrollbarRect(list, ImGuiAxis_Y);
  EXPECT_GE(bar.GetWidth() - 6, 8);  // the toolkit keeps 3 points clear on each side of the thumb
  drag({bar.GetCenter().x, bar.Min.y + 10}, 30);
  float by_thumb = list->Scroll.y;
  EXPECT_GT(by_thumb, 30 * 3);
  drag({bar.GetCenter().x, bar.Max.y - 10}, 0);  // a click on the track below the thumb scrolls on
  EXPECT_GT(list->Scroll.y, by_thumb);
  for (int i = 0; i < 30 && list->Scroll.y > 0; ++i) drag({900, 200}, 300);
  ASSERT_FLOAT_EQ(list->Scroll.y, 0);

  // The notes follow the pointer: up by 100 points shows what was 100 points lower.
  drag({900, 450}, -100);
  EXPECT_NEAR(list->Scroll.y, 100, 1);
  drag({900, 300}, 40);
  EXPECT_NEAR(list->Scroll.y, 60, 1);
  for (int i = 0; i < 30 && list->Scroll.y < list->ScrollMax.y; ++i) drag({900, 500}, -300);
  EXPECT_FLOAT_EQ(list->Scroll.y, list->ScrollMax.y);  // held at the end
  drag({900, 500}, -100);
  EXPECT_FLOAT_EQ(list->Scroll.y, list->ScrollMax.y);
  EXPECT_TRUE(h.commands().empty());  // the window itself did not move

  // The wheel, one notch down.
  drag({900, 200}, 300);
  float before = list->Scroll.y;
  ImGui::GetIO().MousePos = {900, 300};
  ImGui::GetIO().MouseWheel = -1;
  h.frame();
  h.frame();
  EXPECT_GT(list->Scroll.y, before + 10);
}

TEST(MainScreen, WaitingLineWhileNoByteArrives) {
  Harness h;
  auto& shared = *h.app->shared;
  shared.files_total = 3;
  shared.bytes_total = 3 * 1048576;
  h.set_phase(Phase::updating());
  h.frame();
  for (int i = 0; i < 20; ++i) {  // two seconds of bytes arriving
    shared.bytes_done += 65536;
    h.advance(100ms);
    h.frame();
  }
  auto normal = [&] { return byte_progress(shared.bytes_done, shared.bytes_total, h.app->rate); };
  EXPECT_EQ(h.app->status_shown.right, normal());

  // Silence: the normal line up to just under ten seconds, then the waiting line, counting on.
  h.advance(9900ms);
  h.frame();
  EXPECT_EQ(h.app->status_shown.right, normal());
  const std::pair<std::chrono::milliseconds, std::string> waits[] = {
      {100ms, "10 s"}, {5000ms, "15 s"}, {60000ms, "75 s"}};
  for (const auto& [step, seconds] : waits) {
    h.advance(step);
    h.frame();
    EXPECT_EQ(h.app->status_shown.right, "Waiting for the update server\xE2\x80\xA6  \xC2\xB7  " + seconds);
    EXPECT_EQ(h.app->status_shown.left, file_progress(0, 3));
  }

  // A failed attempt taking its bytes back is no sign of life.
  shared.bytes_done -= 65536;
  h.advance(1s);
  h.frame();
  EXPECT_EQ(h.app->status_shown.right, "Waiting for the update server\xE2\x80\xA6  \xC2\xB7  76 s");

  // Bytes again: the normal line at once.
  shared.bytes_done += 1;
  h.advance(33ms);
  h.frame();
  EXPECT_EQ(h.app->status_shown.right, normal());

  // A new run starts its own count, however long the phase before it lasted.
  h.set_phase(Phase::ready());
  h.frame();
  h.advance(20s);
  h.set_phase(Phase::updating());
  h.frame();
  EXPECT_EQ(h.app->status_shown.right, normal());
}

TEST(MainScreen, FirstProgressFrameDrawsEveryCharacterAndNoRateYet) {
  Harness h;
  h.app->shared->files_total = 12;
  h.app->shared->bytes_total = 300ull << 20;
  h.set_phase(Phase::updating());
  h.app->shared->bytes_done = 12ull << 20;
  h.frame();
  // The first frame: the middle dot is baked before any text asked for it, and no rate is made up.
  EXPECT_EQ(h.app->status_shown.left, "Updating Duskharbor  \xC2\xB7  0 of 12 files");
  EXPECT_EQ(h.app->status_shown.right, "12 MB of 300 MB");
  EXPECT_TRUE(has_glyph(bold(19), U'\u00B7'));
  EXPECT_TRUE(has_glyph(body(16), U'\u00B7'));
  h.app->shared->bytes_done = 13ull << 20;
  h.advance(1s);
  h.frame();
  EXPECT_EQ(h.app->status_shown.right, "13 MB of 300 MB  \xC2\xB7  13.0 MB/s  \xC2\xB7  22 s left");
}

namespace {

void press_shifted(Harness& h, ImGuiKey key) {
  ImGui::GetIO().KeyShift = true;
  h.press(key);
  ImGui::GetIO().KeyShift = false;
}

}  // namespace

TEST(Keyboard, TabMovesAVisibleRingInReadingOrderAndKeysActivate) {
  Harness h;
  h.app->data_dir = "/x/Data";
  h.set_phase(Phase::ready());
  h.frame();
  h.click(300, 400);  // a pointer player sees no ring
  EXPECT_FALSE(h.app->keys.ring());

  const Rect play{822, 572, 1062, 672}, details{740, 603, 796, 623}, language{446, 664, 540, 684},
      speed{556, 664, 690, 684}, sound{706, 664, 796, 684}, minimise{1002, 64, 1038, 92}, close{1046, 64, 1082, 92};
  h.press(ImGuiKey_Tab);
  EXPECT_EQ(h.app->keys.ring(), play);
  h.press(ImGuiKey_Tab);
  EXPECT_EQ(h.app->keys.ring(), details);
  h.press(ImGuiKey_Tab);  // the "Change" link, beside the folder's text
  ASSERT_TRUE(h.app->keys.ring());
  EXPECT_EQ(h.app->keys.ring()->center().y, 674);
  EXPECT_GT(h.app->keys.ring()->x0, 124);
  h.press(ImGuiKey_Tab);
  EXPECT_EQ(h.app->keys.ring(), language);
  h.press(ImGuiKey_Tab);
  EXPECT_EQ(h.app->keys.ring(), speed);
  h.press(ImGuiKey_Tab);
  EXPECT_EQ(h.app->keys.ring(), sound);
  h.press(ImGuiKey_Tab);
  EXPECT_EQ(h.app->keys.ring(), minimise);
  h.press(ImGuiKey_Tab);
  EXPECT_EQ(h.app->keys.ring(), close);
  h.press(ImGuiKey_Tab);
  EXPECT_EQ(h.app->keys.ring(), play);  // round again
  press_shifted(h, ImGuiKey_Tab);
  EXPECT_EQ(h.app->keys.ring(), close);
  press_shifted(h, ImGuiKey_Tab);
  press_shifted(h, ImGuiKey_Tab);
  EXPECT_EQ(h.app->keys.ring(), sound);

  // Enter and Space act as a click would.
  h.press(ImGuiKey_Enter);
  EXPECT_TRUE(h.app->sound.muted());
  h.press(ImGuiKey_Space);
  EXPECT_FALSE(h.app->sound.muted());
  h.commands();
  for (int i = 0; i < 6; ++i) press_shifted(h, ImGuiKey_Tab);
  EXPECT_EQ(h.app->keys.ring(), close);
  h.press(ImGuiKey_Space);
  EXPECT_EQ(h.commands(), std::vector<WindowCommand>{WindowCommand::Close});

  // The main button keeps the focus through the phases; disabled, the keys do nothing with it.
  h.press(ImGuiKey_Tab);
  h.set_phase(Phase::checking());
  h.frame();
  EXPECT_EQ(h.app->keys.ring(), play);
  h.press(ImGuiKey_Enter);
  EXPECT_EQ(h.app->shared->phase.get(), Phase::checking());
  h.set_phase(Phase::failed("x"));
  h.frame();
  EXPECT_EQ(h.app->keys.ring(), play);

  // A pointer press hides the ring again.
  h.click(300, 400);
  EXPECT_FALSE(h.app->keys.ring());
}

TEST(Keyboard, DialogTakesTheKeysAndGivesTheFocusBack) {
  Harness h;
  auto wow = h.dir / "World of Warcraft/Data";
  put_file(wow / "common.MPQ", "mpq");
  h.app->data_dir = "/x/Data";
  h.set_phase(Phase::ready());
  h.frame();
  for (int i = 0; i < 3; ++i) h.press(ImGuiKey_Tab);
  h.press(ImGuiKey_Space);  // the "Change" link opens the dialog, its field ready for typing
  ASSERT_TRUE(h.app->show_data);
  h.frame();
  EXPECT_EQ(h.app->keys.ring(), h.app->dialog_hits.field);
  h.type(wow.string());
  h.frame();
  EXPECT_EQ(h.app->data_input, wow.string());
  h.press(ImGuiKey_Enter);  // Enter in the field uses nothing
  EXPECT_TRUE(h.app->show_data);
  h.press(ImGuiKey_Space);  // nor Space, which types a character there
  EXPECT_TRUE(h.app->show_data);

  // The dialog's controls only: field, "Use this folder", Cancel, then the window's controls.
  h.press(ImGuiKey_Tab);
  EXPECT_EQ(h.app->keys.ring(), h.app->dialog_hits.use);
  h.press(ImGuiKey_Tab);
  EXPECT_EQ(h.app->keys.ring(), h.app->dialog_hits.cancel);
  press_shifted(h, ImGuiKey_Tab);
  EXPECT_EQ(h.app->keys.ring(), h.app->dialog_hits.use);
  h.press(ImGuiKey_Space);
  EXPECT_FALSE(h.app->show_data);
  EXPECT_EQ(h.app->data_dir, wow.string());

  // Back on the screen, the link that opened the dialog has the focus again; Escape cancels.
  h.frame();
  ASSERT_TRUE(h.app->keys.ring());
  EXPECT_EQ(h.app->keys.ring()->center().y, 674);
  h.press(ImGuiKey_Enter);
  ASSERT_TRUE(h.app->show_data);
  h.press(ImGuiKey_Escape);
  EXPECT_FALSE(h.app->show_data);
  EXPECT_EQ(h.app->data_dir, wow.string());
}
