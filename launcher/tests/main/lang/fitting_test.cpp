// Every language fits: each screen is painted through the UI harness in every language, and the painted
// texts' rectangles are compared. No text may overlap another or leave its area; the main button's label
// stays on its plate, the dialog's controls inside the dialog. A switch through the language control
// takes effect in the next frame, messages already on the screen included, and is kept.
#include <gtest/gtest.h>

#include "main/lang/catalog.h"
#include "support/ui_harness.h"
#include "update/net/governor.h"

namespace {

// The areas texts belong in: the title, the status rows above the bar (a long message takes two), the
// bottom row below it (both the bar's width), the main button's plate, the notes panel.
const Rect areas[] = {
    {37, 49, 722, 300}, {124, 550, 796, 626}, {124, 660, 796, 690}, {828, 586, 1056, 658}, {722, 92, 1082, 542}};
constexpr Rect dialog_content{284, 242, 868, 526};

bool inside(const Rect& in, const Rect& area) {
  return in.x0 >= area.x0 && in.y0 >= area.y0 && in.x1 <= area.x1 && in.y1 <= area.y1;
}

bool overlap(const Rect& a, const Rect& b) {
  // Touching is not overlapping; a shared half point is rounding.
  return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > 0.5f && std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > 0.5f;
}

std::string describe(const PaintedText& t) {
  return "\"" + t.content + "\" at (" + std::to_string(t.rect.x0) + ", " + std::to_string(t.rect.y0) + ")-(" +
         std::to_string(t.rect.x1) + ", " + std::to_string(t.rect.y1) + ")";
}

// Paints one frame and checks the texts it painted. The frame before it announces the texts, whose
// characters are baked between the two, as the window shell does.
void expect_fitting(Harness& h, const std::string& where) {
  h.frame();
  std::vector<PaintedText> painted;
  keep_painted_texts(&painted);
  h.frame();
  keep_painted_texts(nullptr);
  std::vector<PaintedText> texts;
  for (const auto& t : painted) {
    // A shadow lies under its own text.
    bool shadow = std::any_of(texts.begin(), texts.end(), [&](const PaintedText& o) {
      return o.content == t.content && o.rect.x0 == t.rect.x0 && std::abs(o.rect.y0 - t.rect.y0) == 2;
    });
    if (!t.content.empty() && !shadow) texts.push_back(t);
  }
  if (std::getenv("DUSKHARBOR_SHOW_TEXTS"))
    for (const auto& t : texts) std::printf("%s: %s\n", where.c_str(), describe(t).c_str());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    bool placed =
        std::any_of(std::begin(areas), std::end(areas), [&](const Rect& a) { return inside(texts[i].rect, a); });
    EXPECT_TRUE(placed) << where << ": " << describe(texts[i]) << " leaves its area";
    for (std::size_t k = i + 1; k < texts.size(); ++k)
      EXPECT_FALSE(overlap(texts[i].rect, texts[k].rect))
          << where << ": " << describe(texts[i]) << " overlaps " << describe(texts[k]);
  }
}

void expect_dialog_fitting(Harness& h, const std::string& where) {
  h.frame();
  h.frame();
  const DialogHits& hits = h.app->dialog_hits;
  std::vector<std::pair<const char*, Rect>> controls{{"field", hits.field}, {"use", hits.use}};
  if (h.app->data_dir) controls.emplace_back("cancel", hits.cancel);
  for (const auto& [name, rect] : controls)
    EXPECT_TRUE(inside(rect, dialog_content)) << where << ": the dialog's " << name << " leaves it";
  EXPECT_FALSE(overlap(hits.use, hits.cancel)) << where;
}

struct Fitting : ::testing::Test {
  void TearDown() override {
    update::governor().resume();
    lang::use_language(lang::english_language());
  }
};

}  // namespace

TEST_F(Fitting, EveryLanguageOnEveryScreen) {
  const std::string long_folder =
      "D:\\Spiele\\Installiert von der alten Sammlung\\World of Warcraft 3.3.5a (Duskharbor)\\Data";
  // One harness for all: its atlas keeps what earlier languages baked, so each language bakes only its own.
  Harness h;
  for (const lang::Language& language : lang::languages()) {
    std::string name(language.tag);
    lang::use_language(language);
    h.app->show_data = false;
    h.app->data_dir = long_folder;
    h.app->shared->build.set("2026-12-01T10:00:00Z");
    h.set_phase(Phase::ready());
    expect_fitting(h, name + " ready");

    Shared& s = *h.app->shared;
    s.files_done = 1234;
    s.files_total = 45678;
    s.bytes_done = 1536ull << 20;
    s.bytes_total = 3ull << 30;
    h.app->rate = 1.1e6;
    h.set_phase(Phase::updating());
    h.frame();
    expect_fitting(h, name + " updating");
    h.app->bytes_at = h.now - std::chrono::seconds(600);
    expect_fitting(h, name + " waiting");
    update::governor().pause();
    expect_fitting(h, name + " paused");
    update::governor().resume();

    h.set_phase(Phase::failed(words(
        "Duskharbor may not write to its folder (%s). Make sure the folder is not read-only and that you may change "
        "it, then press RETRY.",
        {as_is("C:\\Games\\Duskharbor\\Data\\patch-4.MPQ.part: Access is denied.")})));
    expect_fitting(h, name + " failed");
    h.set_phase(Phase::offline(words("Can't reach the update server. You can still play the version you have.")));
    expect_fitting(h, name + " offline");
    h.set_phase(Phase::checking());
    expect_fitting(h, name + " checking");
    h.set_phase(Phase::playing());
    expect_fitting(h, name + " playing");

    h.app->data_dir.reset();
    h.set_phase(Phase::ready());
    expect_fitting(h, name + " without a data folder");
    h.app->show_data = true;
    h.app->data_input = "C:\\nowhere";
    expect_dialog_fitting(h, name + " dialog");
    h.app->data_dir = long_folder;
    expect_dialog_fitting(h, name + " dialog with cancel");
  }
}

TEST_F(Fitting, SwitchAtRunTime) {
  Harness h;
  h.app->data_dir = "C:\\Games\\WoW\\Data";
  h.set_phase(Phase::offline(words("Can't reach the update server. You can still play the version you have.")));
  h.frame();
  EXPECT_EQ(h.app->status_shown.label, "PLAY");
  h.click(h.app->language_hits.control.center().x, h.app->language_hits.control.center().y);
  h.frame();
  ASSERT_EQ(h.app->language_hits.choices.size(), lang::languages().size()) << "the menu lists every language";
  for (const auto& [tag, rect] : h.app->language_hits.choices)
    if (tag == "ru") h.click(rect.center().x, rect.center().y);
  h.frame();
  EXPECT_EQ(h.app->status_shown.label, "ИГРАТЬ");
  EXPECT_EQ(h.app->status_shown.left,
            "Не удаётся связаться с сервером обновлений. Вы можете играть в уже установленную версию.");
  EXPECT_EQ(get_file(h.dir / "language.txt"), "ru");
  // The phase keeps its English message for the details report.
  EXPECT_EQ(h.app->shared->phase.get().message,
            "Can't reach the update server. You can still play the version you have.");
}

TEST_F(Fitting, TheGameRecordedInTheDialogSpeaksItsLanguage) {
  for (const char* choice : {"", "fr"}) {
    Harness h;
    auto data = h.dir / "wow/Data";
    put_file(data / "common.MPQ", "mpq");
    put_file(data / "deDE/locale-deDE.MPQ", "mpq");
    if (*choice) put_file(h.dir / "language.txt", choice);
    h.app->show_data = true;
    h.app->data_input = data.string();
    h.frame();
    h.frame();
    h.click(h.app->dialog_hits.use.center().x, h.app->dialog_hits.use.center().y);
    h.frame();
    EXPECT_FALSE(h.app->show_data);
    // Without a choice of the player's the game's locale decides; with one, the choice stays.
    EXPECT_EQ(lang::language_in_use().tag, *choice ? choice : "de");
  }
}
