// The pure pieces of the screens: texts, numbers, geometry and the notes format.
#include <gtest/gtest.h>

#include <limits>

#include "main/game/dialog.h"
#include "main/look/notes.h"
#include "main/look/paint.h"
#include "main/core/status.h"
#include "main/look/text_fit.h"
#include "sound/sound.h"
#include "support/temp_folder.h"
#include "support/ui_harness.h"
#include "text.h"

using namespace std::chrono_literals;

TEST(Texts, SizesRatesAndTimeLeft) {
  EXPECT_EQ(size_text(1073741823), "1024 MB");
  EXPECT_EQ(size_text(1073741824), "1.00 GB");
  EXPECT_EQ(size_text(0), "0 MB");
  EXPECT_EQ(size_text(1572864), "2 MB");  // 1.5 MB rounds to nearest
  const std::tuple<std::uint64_t, std::uint64_t, double, std::string> cases[] = {
      {0, 599, 10.0, "  \xC2\xB7  59 s left"},  // 59.9 s
      {0, 600, 10.0, "  \xC2\xB7  1 min left"},
      {0, 610, 10.0, "  \xC2\xB7  2 min left"},  // 61 s rounds up
      {0, 100, 1.0, ""},                         // rate exactly 1 B/s: no text
      {0, 5, 10.0, ""},                          // under a second left
      {900, 100, 10.0, ""},                      // more done than listed
  };
  for (const auto& [done, total, rate, expected] : cases) EXPECT_EQ(time_left(done, total, rate), expected);
  EXPECT_EQ(byte_progress(524288000, 1073741824, 2.5 * 1048576),
            "500 MB of 1.00 GB  \xC2\xB7  2.5 MB/s  \xC2\xB7  4 min left");
  EXPECT_EQ(file_progress(1234, 1234567), "Updating Duskharbor  \xC2\xB7  1,234 of 1,234,567 files");
}

TEST(Texts, BuildLineRewritesOnlyTimestamps) {
  const std::pair<std::string, std::string> cases[] = {
      {"2025-06-01T10:00:00Z", "Build 2025-06-01 10:00:00 UTC"},
      {"", ""},
      {"Tide", "Build Tide"},
      {"Zandalar", "Build Zandalar"},
      {"TZ", "Build TZ"},
      {"Tide of Embers 2025-06-01T10:00:00Z (Zandalar)", "Build Tide of Embers 2025-06-01 10:00:00 UTC (Zandalar)"},
      {"r7 2025-06-01T10:00:00Z, 2025-06-02T11:30Z", "Build r7 2025-06-01 10:00:00 UTC, 2025-06-02 11:30 UTC"},
      {"2025-06-01T10:00:00", "Build 2025-06-01 10:00:00"},                  // no zone designator
      {"2025-06-01T10:00:00.250Z", "Build 2025-06-01 10:00:00.250 UTC"},     // fraction of a second
      {"2025-06-01T10:00:00+02:00", "Build 2025-06-01 10:00:00+02:00"},      // an offset stays as written
      {"2025-06-01T10:00:00Zandalar", "Build 2025-06-01 10:00:00Zandalar"},  // a word, not a designator
      {"2025-06-01T", "Build 2025-06-01T"},                                  // no time
      {"2025-06-01Tide", "Build 2025-06-01Tide"},
      {"12025-06-01T10:00Z", "Build 12025-06-01T10:00Z"},  // not a four-digit year
      {"2025-6-1T10:00Z", "Build 2025-6-1T10:00Z"},
  };
  for (const auto& [build, line] : cases) EXPECT_EQ(build_line(build), line) << build;
}

TEST(Texts, StatusModelPerPhase) {
  Counters none{};
  EXPECT_FALSE(status_for(Phase::checking(), none, 0, "b", true).fraction);
  EXPECT_EQ(status_for(Phase::updating(), none, 0, "1", true).left, "Up to date");
  EXPECT_EQ(status_for(Phase::updating(), {1, 2, 5, 0}, 0, "", true).fraction, 1.0f);  // nothing listed in bytes
  EXPECT_EQ(status_for(Phase::updating(), {1, 2, 5, 20}, 0, "", true).fraction, 0.25f);
  auto ready = status_for(Phase::ready(), none, 0, "7", false);
  EXPECT_EQ(ready.label, "PLAY");
  EXPECT_FALSE(ready.enabled);
  EXPECT_EQ(ready.label_size, 34);
  EXPECT_EQ(ready.right, "Build 7");
  auto failed = status_for(Phase::failed("m"), none, 0, "", false);
  EXPECT_EQ(failed.label, "RETRY");
  EXPECT_TRUE(failed.enabled);
  EXPECT_EQ(failed.left, "m");
  EXPECT_EQ(failed.left_colour, ALERT);
  EXPECT_EQ(status_for(Phase::playing(), none, 0, "", true).label, "PLAYING");
  // Paused by the player: what is done so far, and PLAY stays off.
  auto paused = status_for(Phase::updating(), {3, 45, 5u << 20, 20u << 20}, 1e6, "", true, {}, true);
  EXPECT_EQ(paused.left, "Update paused  \xC2\xB7  3 of 45 files");
  EXPECT_EQ(paused.right, "5 MB of 20 MB");
  EXPECT_EQ(paused.fraction, 0.25f);
  EXPECT_FALSE(paused.enabled);
}

TEST(Texts, SpeedLabels) {
  EXPECT_EQ(speed_label(0), "Speed: no limit");
  EXPECT_EQ(speed_label(5u << 20), "Speed: 5 MB/s");
  EXPECT_EQ(speed_label(1024ull << 20), "Speed: 1,024 MB/s");
  EXPECT_EQ(speed_label(1500000), "Speed: 1.4 MB/s");
}

// The taskbar button by phase and progress; a flash when an update ends, not when a game does.
TEST(Texts, TaskbarByPhase) {
  using platform::TaskbarState;
  Counters run{1, 4, 300, 1000};
  struct Case {
    Phase phase;
    bool paused;
    TaskbarModel shown;
  };
  const Case cases[] = {
      {Phase::checking(), false, {TaskbarState::indeterminate}},
      {Phase::updating(), false, {TaskbarState::normal, 300, 1000}},
      {Phase::updating(), true, {TaskbarState::paused, 300, 1000}},
      {Phase::failed("m"), false, {TaskbarState::error, 1, 1}},
      {Phase::ready(), false, {}},
      {Phase::offline("m"), false, {}},
      {Phase::playing(), false, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(taskbar_for(c.phase, run, c.paused), c.shown) << static_cast<int>(c.phase.kind);
  EXPECT_EQ(taskbar_for(Phase::updating(), {}, false).state, TaskbarState::indeterminate);  // nothing to fetch
  EXPECT_EQ(taskbar_for(Phase::updating(), {0, 1, 9, 5}, false).done, 5u);                 // never past the total
  EXPECT_TRUE(ended_update(Phase::updating(), Phase::ready()));
  EXPECT_TRUE(ended_update(Phase::checking(), Phase::failed("m")));
  EXPECT_FALSE(ended_update(Phase::playing(), Phase::ready()));
  EXPECT_FALSE(ended_update(Phase::updating(), Phase::playing()));
}

TEST(Painting, GroupFitAndCaps) {
  EXPECT_EQ(group(0), "0");
  EXPECT_EQ(group(999), "999");
  EXPECT_EQ(group(1000), "1,000");
  EXPECT_EQ(group(1234567), "1,234,567");
  EXPECT_EQ(group(18446744073709551615ull), "18,446,744,073,709,551,615");

  Texture logo{nullptr, 1100, 428, nullptr};
  Rect inside = fit(logo, {70, 84, 570, 304}, false);
  EXPECT_NEAR(inside.width(), 500, 0.01);
  EXPECT_NEAR(inside.height(), 194.55, 0.01);
  EXPECT_NEAR(inside.center().y, 194, 0.01);
  Rect cover = fit(logo, {70, 84, 570, 304}, true);
  EXPECT_NEAR(cover.width(), 565.42, 0.01);
  EXPECT_NEAR(cover.height(), 220, 0.01);
  Rect zero = fit(logo, {10, 10, 10, 10}, false);
  EXPECT_EQ(zero, (Rect{10, 10, 10, 10}));
  Texture panel{nullptr, 703, 1000, nullptr};
  Rect p = fit(panel, {722, 92, 1082, 542}, false);
  EXPECT_NEAR(p.x0, 743.83, 0.01);
  EXPECT_NEAR(p.x1, 1060.17, 0.01);

  EXPECT_NEAR(cap_width(1512, 118, {94, 616, 826, 666}), 76.88, 0.01);
  EXPECT_NEAR(cap_width(1512, 118, {0, 0, 100, 50}), 50, 0.01);  // caps meet in the middle
}

TEST(Painting, ShareRow) {
  struct Case {
    float left, right;
    RowWidths want;
  };
  const Case cases[] = {
      {100, 200, {100, 200}},  // both fit
      {0, 700, {0, 672}},      // one text alone needs no gap
      {120, 900, {120, 528}},  // a long build text beside "Ready to play"
      {900, 80, {568, 80}},    // a long message beside a short text
      {500, 500, {324, 324}},  // two long texts: half each
  };
  for (const auto& [left, right, want] : cases) {
    RowWidths got = share_row(left, right, 672, 24);
    EXPECT_FLOAT_EQ(got.left, want.left) << left << " " << right;
    EXPECT_FLOAT_EQ(got.right, want.right) << left << " " << right;
    EXPECT_LE(got.left + got.right, 672);
  }
}

TEST(Painting, EllipsizeFitsWholeCharacters) {
  Harness h;  // the toolkit context with the baked faces that measure the texts
  const std::string ellipsis = "\xE2\x80\xA6";
  FontId id = body(14);
  EXPECT_EQ(ellipsize(id, "Ready to play", 400), "Ready to play");
  EXPECT_EQ(ellipsize(id, "", 0), "");

  const std::string texts[] = {
      "Can't reach the update server (Couldn't connect to server: Connection refused on every address).",
      // Cyrillic and Greek: two bytes a letter; CJK: three bytes.
      "\xD0\x9E\xD0\xB1\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 "
      "\xCE\x91\xCE\xBD\xCE\xB1\xCE\xB2\xCE\xAC\xCE\xB8\xCE\xBC\xCE\xB9\xCF\x83\xCE\xB7 "
      "\xE6\x9B\xB4\xE6\x96\xB0\xE6\x9B\xB4\xE6\x96\xB0\xE6\x9B\xB4\xE6\x96\xB0",
  };
  for (const auto& full : texts) {
    for (float width : {40.0f, 90.0f, 160.0f}) {
      for (Cut cut : {Cut::End, Cut::Middle}) {
        std::string shown = ellipsize(id, full, width, cut);
        SCOPED_TRACE(full + " at " + std::to_string(width));
        if (text_width(id, full) <= width) {
          EXPECT_EQ(shown, full);
          continue;
        }
        EXPECT_LE(text_width(id, shown), width);
        EXPECT_TRUE(valid_utf8(shown));
        auto mark = shown.find(ellipsis);
        ASSERT_NE(mark, std::string::npos);
        std::string head = shown.substr(0, mark), tail = shown.substr(mark + ellipsis.size());
        EXPECT_TRUE(full.starts_with(head));
        EXPECT_TRUE(full.ends_with(tail));
        EXPECT_EQ(tail.empty(), cut == Cut::End);
        // The longest that fits: one character more is too wide.
        if (cut == Cut::End) {
          std::size_t next = head.size();
          while (next < full.size() && full[next] == ' ') ++next;
          ++next;
          while (next < full.size() && (static_cast<unsigned char>(full[next]) & 0xC0) == 0x80) ++next;
          std::string longer = full.substr(0, next);
          EXPECT_GT(text_width(id, longer + ellipsis), width);
        }
      }
    }
  }
  // Narrower than the ellipsis itself: nothing is painted.
  EXPECT_EQ(ellipsize(id, texts[0], 2), "");
}

// A failure message too long for the status line goes on two: split at the last space that lets the
// first line fit, nothing lost between the two.
TEST(Painting, LongMessagesSplitAtAWord) {
  Harness h;
  FontId id = bold(19);
  const std::string message =
      "The update server answered with an error (manifest.txt: http status 500). Try again later; if it "
      "persists, tell the server's staff.";
  for (float width : {200.0f, 400.0f, 620.0f}) {
    SCOPED_TRACE(width);
    TwoLines lines = split_at_word(id, message, width);
    ASSERT_FALSE(lines.rest.empty());
    EXPECT_EQ(lines.first + " " + lines.rest, message);
    EXPECT_LE(text_width(id, lines.first), width);
    // The longest first line: one more word is too wide.
    std::string longer = lines.first + " " + lines.rest.substr(0, lines.rest.find(' '));
    EXPECT_GT(text_width(id, longer), width);
  }
  EXPECT_EQ(split_at_word(id, "Ready to play", 400).rest, "");
  EXPECT_EQ(split_at_word(id, "Unbreakable_words_stay_on_one_line_and_are_shortened", 50).rest, "");
}

// A text with line breaks is as wide as its widest line, so keeping more characters can make it
// narrower (the line holding "…" starts anew after a break): the longest fitting shortening is still
// found. Checked against trying every count of kept characters, longest first.
TEST(Painting, EllipsizeMeasuresLineBreaksAsPainted) {
  Harness h;
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string thirty = std::string(30, 'a') + "\nbbb";
  // With the break kept, "bbb" moves to a line of its own: narrower than "aa…bbb", which keeps fewer.
  EXPECT_EQ(ellipsize(body(16), thirty, 30, Cut::Middle), "aaa" + ellipsis + "\nbbb");
  struct Case {
    std::string text;
    float width;
  };
  const Case cases[] = {
      {thirty, 30},
      {thirty, 60},
      {"bbb\n" + std::string(30, 'a'), 30},
      {"Build 7\r\nTide of Embers, the long second line\r\n2025-06-01", 90},
      {"one\n\ntwo words here\nthree\nfour fourfour four\nfive", 45},
      {"a very long first line that never fits\nshort\nend", 70},
      {"\n\n\n", 1},
      {"x\ny", 8},
  };
  for (const auto& [text, width] : cases) {
    for (Cut cut : {Cut::End, Cut::Middle}) {
      std::vector<std::size_t> starts;
      for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
      starts.push_back(text.size());
      std::size_t count = starts.size() - 1;
      auto trim = [](std::string s, bool back) {
        while (!s.empty() && (back ? s.back() : s.front()) == ' ') back ? s.pop_back() : (void)s.erase(0, 1);
        return s;
      };
      std::string want;
      if (text_width(body(14), text) <= width) want = text;
      for (std::size_t kept = count; kept-- > 0 && want.empty();) {
        std::size_t head = cut == Cut::End ? kept : kept / 2, tail = kept - head;
        std::string candidate =
            trim(text.substr(0, starts[head]), true) + ellipsis + trim(text.substr(starts[count - tail]), false);
        if (text_width(body(14), candidate) <= width) want = candidate;
      }
      EXPECT_EQ(ellipsize(body(14), text, width, cut), want)
          << text << " at " << width << (cut == Cut::End ? " end" : " middle");
    }
  }
}

// No loop and no text for nothing to fit or no room to fit it in.
TEST(Painting, EllipsizeWithoutTextOrRoom) {
  Harness h;
  const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
  const std::tuple<std::string, float, std::string> cases[] = {
      {"", nan, ""},
      {"", 0, ""},
      {"", -5, ""},
      {"", infinity, ""},
      {"Ready", nan, ""},
      {"Ready", 0, ""},
      {"Ready", -5, ""},
      {"Ready", -infinity, ""},
      {"Ready", infinity, "Ready"},
      {"a\nb", nan, ""},
  };
  for (const auto& [text, width, want] : cases)
    for (Cut cut : {Cut::End, Cut::Middle})
      EXPECT_EQ(ellipsize(body(14), text, width, cut), want) << text << " " << width;
}

TEST(Notes, EntriesAndHeadings) {
  using E = std::vector<NoteEntry>;
  EXPECT_EQ(note_entries(""), E{});
  EXPECT_EQ(note_entries("  \n \r\n"), E{});
  EXPECT_EQ(note_entries("A\n\nB"), (E{{"", "A"}, {"", "B"}}));
  EXPECT_EQ(note_entries("A\r\nB\r\n"), note_entries("A\nB\n"));
  EXPECT_EQ(note_entries("Apr 4  Fixed a crash"), (E{{"Apr 4", "Fixed a crash"}}));
  EXPECT_EQ(note_entries("Apr 4   Fixed"), (E{{"Apr 4", "Fixed"}}));
  EXPECT_EQ(note_entries("  Fixed"), (E{{"", "Fixed"}}));
  EXPECT_EQ(note_entries("Fixed a crash"), (E{{"", "Fixed a crash"}}));
  EXPECT_EQ(note_entries("Apr 4  "), (E{{"Apr 4", ""}}));
  EXPECT_EQ(note_entries(" Apr 4  Fixed"), (E{{" Apr 4", "Fixed"}}));
  EXPECT_EQ(note_entries("Apr 4\tFixed"), (E{{"", "Apr 4\tFixed"}}));
}

TEST(Dialog, CandidatePath) {
  EXPECT_EQ(candidate_path("  \"C:\\WoW\\Data\"  "), "C:\\WoW\\Data");
  EXPECT_EQ(candidate_path("\"\" C:\\x \"\""), " C:\\x ");
  EXPECT_EQ(candidate_path("   "), "");
}

TEST(Sound, ThrottleAndMarker) {
  Throttle tick(250ms);
  auto t0 = Throttle::Clock::now();
  EXPECT_TRUE(tick.ready(t0));
  EXPECT_FALSE(tick.ready(t0 + 100ms));
  EXPECT_FALSE(tick.ready(t0 + 249ms));
  EXPECT_TRUE(tick.ready(t0 + 250ms));
  EXPECT_FALSE(tick.ready(t0 + 499ms));
  EXPECT_FALSE(tick.ready(t0));  // an earlier instant counts as no time passed
  EXPECT_TRUE(tick.ready(t0 + 500ms));

  TempFolder dir;
  Sound sound = Sound::create(dir.path());
  EXPECT_FALSE(sound.muted());
  sound.toggle();
  EXPECT_TRUE(sound.muted());
  EXPECT_EQ(get_file(dir / "sound_off"), "");
  EXPECT_TRUE(Sound::create(dir.path()).muted());
  sound.toggle();
  EXPECT_FALSE(std::filesystem::exists(dir / "sound_off"));
  sound.play(std::nullopt);

  // A folder of that name also means off, and switching on cannot remove it.
  std::filesystem::create_directories(dir / "sound_off/inside");
  Sound stuck = Sound::create(dir.path());
  EXPECT_TRUE(stuck.muted());
  stuck.toggle();
  EXPECT_FALSE(stuck.muted());
  EXPECT_TRUE(Sound::create(dir.path()).muted());
}
