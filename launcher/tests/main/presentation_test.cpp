// The pure pieces of the screens: texts, numbers, geometry and the notes format.
#include <gtest/gtest.h>

#include "main/dialog.h"
#include "main/notes.h"
#include "main/paint.h"
#include "main/status.h"
#include "sound/sound.h"
#include "support/temp_folder.h"

using namespace std::chrono_literals;

TEST(Texts, SizesRatesAndTimeLeft) {
  // The unit goes by the raw byte count, before rounding: one byte short of 2^30 is still counted
  // in MB and rounds up to 1024.
  EXPECT_EQ(size_text(1073741823), "1024 MB");
  EXPECT_EQ(size_text(1073741824), "1.00 GB");
  EXPECT_EQ(size_text(0), "0 MB");
  EXPECT_EQ(size_text(1572864), "2 MB");  // 1.5 MB rounds to nearest
  // Each row is done, total, rate and text. Seconds are cut down, 59.9 to 59, while minutes round
  // up, 61 s to 2; the switch comes at 60 s.
  const std::tuple<std::uint64_t, std::uint64_t, double, std::string> cases[] = {
      {0, 599, 10.0, "  \xC2\xB7  59 s left"},  // 59.9 s
      {0, 600, 10.0, "  \xC2\xB7  1 min left"},
      {0, 610, 10.0, "  \xC2\xB7  2 min left"},  // 61 s rounds up
      {0, 100, 1.0, ""},                         // rate exactly 1 B/s: no text
      {0, 5, 10.0, ""},                          // under a second left
      {900, 100, 10.0, ""},                      // more done than listed
  };
  for (const auto& [done, total, rate, expected] : cases) EXPECT_EQ(time_left(done, total, rate), expected);
  // 549453824 bytes remain; at 2621440 a second that is 209.6 s, about 3.5 minutes, shown as 4.
  EXPECT_EQ(byte_progress(524288000, 1073741824, 2.5 * 1048576),
            "500 MB of 1.00 GB  \xC2\xB7  2.5 MB/s  \xC2\xB7  4 min left");
  EXPECT_EQ(file_progress(1234, 1234567), "Updating Duskharbor  \xC2\xB7  1,234 of 1,234,567 files");
  EXPECT_EQ(build_line("2025-06-01T10:00:00Z"), "Build 2025-06-01 10:00:00 UTC");
  // The letters are replaced without checking for a date: T gives a space and Z gives a space and
  // UTC, hence the three spaces.
  EXPECT_EQ(build_line("TZ"), "Build   UTC");
  EXPECT_EQ(build_line(""), "");
}

TEST(Texts, StatusModelPerPhase) {
  Counters none{};
  EXPECT_FALSE(status_for(Phase::checking(), none, 0, "b", true).fraction);
  EXPECT_EQ(status_for(Phase::updating(), none, 0, "1", true).left, "Up to date");
  // The fraction is the third counter over the fourth, 5 of 20 in the next line. A total of zero
  // gives a full bar, not a division by zero.
  EXPECT_EQ(status_for(Phase::updating(), {1, 2, 5, 0}, 0, "", true).fraction, 1.0f);  // nothing listed in bytes
  EXPECT_EQ(status_for(Phase::updating(), {1, 2, 5, 20}, 0, "", true).fraction, 0.25f);
  auto ready = status_for(Phase::ready(), none, 0, "7", false);
  EXPECT_EQ(ready.label, "PLAY");
  EXPECT_FALSE(ready.enabled);
  EXPECT_EQ(ready.label_size, 34);
  EXPECT_EQ(ready.right, "Build 7");
  auto failed = status_for(Phase::failed("m"), none, 0, "", false);
  EXPECT_EQ(failed.label, "RETRY");
  // The same false flag that disables PLAY above leaves RETRY enabled.
  EXPECT_TRUE(failed.enabled);
  EXPECT_EQ(failed.left, "m");
  EXPECT_EQ(failed.left_colour, ALERT);
  EXPECT_EQ(status_for(Phase::playing(), none, 0, "", true).label, "PLAYING");
}

TEST(Painting, GroupFitAndCaps) {
  EXPECT_EQ(group(0), "0");
  EXPECT_EQ(group(999), "999");
  EXPECT_EQ(group(1000), "1,000");
  EXPECT_EQ(group(1234567), "1,234,567");
  EXPECT_EQ(group(18446744073709551615ull), "18,446,744,073,709,551,615");

  Texture logo{nullptr, 1100, 428, nullptr};
  // With false the smaller scale wins: 500/1100 = 0.4545 against 220/428 = 0.514, so the height is
  // 428 x 0.4545 = 194.55, centred in the box. With true the larger wins and the width runs over
  // the box to 565.42.
  Rect inside = fit(logo, {70, 84, 570, 304}, false);
  EXPECT_NEAR(inside.width(), 500, 0.01);
  EXPECT_NEAR(inside.height(), 194.55, 0.01);
  EXPECT_NEAR(inside.center().y, 194, 0.01);
  Rect cover = fit(logo, {70, 84, 570, 304}, true);
  EXPECT_NEAR(cover.width(), 565.42, 0.01);
  EXPECT_NEAR(cover.height(), 220, 0.01);
  // A box without area comes back as it is, with no invalid numbers from the scaling.
  Rect zero = fit(logo, {10, 10, 10, 10}, false);
  EXPECT_EQ(zero, (Rect{10, 10, 10, 10}));
  Texture panel{nullptr, 703, 1000, nullptr};
  Rect p = fit(panel, {722, 92, 1082, 542}, false);
  EXPECT_NEAR(p.x0, 743.83, 0.01);
  EXPECT_NEAR(p.x1, 1060.17, 0.01);

  // 76.88 equals 12% of 1512, scaled by 50/118 to the height of the bar. The next bar has the same
  // height, but half of its width, 50, is the limit.
  EXPECT_NEAR(cap_width(1512, 118, {94, 616, 826, 666}), 76.88, 0.01);
  EXPECT_NEAR(cap_width(1512, 118, {0, 0, 100, 50}), 50, 0.01);  // caps meet in the middle
}

TEST(Notes, EntriesAndHeadings) {
  using E = std::vector<NoteEntry>;
  EXPECT_EQ(note_entries(""), E{});
  EXPECT_EQ(note_entries("  \n \r\n"), E{});
  EXPECT_EQ(note_entries("A\n\nB"), (E{{"", "A"}, {"", "B"}}));
  EXPECT_EQ(note_entries("A\r\nB\r\n"), note_entries("A\nB\n"));
  // The first run of two or more spaces parts heading from text. A single space, even a leading
  // one, is too short to split and stays where it is.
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
  // Outer spaces go first, then the quotes at both ends; spaces uncovered by that stay.
  EXPECT_EQ(candidate_path("\"\" C:\\x \"\""), " C:\\x ");
  EXPECT_EQ(candidate_path("   "), "");
}

TEST(Sound, ThrottleAndMarker) {
  Throttle tick(250ms);
  auto t0 = Throttle::Clock::now();
  EXPECT_TRUE(tick.ready(t0));
  EXPECT_FALSE(tick.ready(t0 + 100ms));
  EXPECT_FALSE(tick.ready(t0 + 249ms));
  // The wait counts from the last accepted call, so the refusals at 100 and 249 ms do not push it
  // back.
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
  // The switch still works in memory, but the folder with its child stays on disk, so the next
  // Sound starts muted again.
  stuck.toggle();
  EXPECT_FALSE(stuck.muted());
  EXPECT_TRUE(Sound::create(dir.path()).muted());
}
