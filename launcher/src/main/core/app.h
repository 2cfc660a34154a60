// The launcher core: start-up and configuration, the application object with its phases and frame
// logic, the main screen with its status line, and the window's chrome.
// The application object lives on the UI thread, owned by the window shell, and holds everything the
// screen needs between frames.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/core/report.h"
#include "main/core/status.h"
#include "main/game/data_folder.h"
#include "main/game/dialog.h"
#include "main/lang/catalog.h"
#include "main/locked.h"
#include "main/look/art.h"
#include "main/look/focus.h"
#include "main/look/paint.h"
#include "main/shared.h"
#include "shell/shell.h"
#include "sound/sound.h"

// The main screen's backdrop: the background picture with its shading, in the frame's opening when the
// window is framed (the whole window otherwise), and the frame. The window's first frame shows the
// background alone, where the finished screen shows it, while the rest is made ready.
void paint_backdrop(ImDrawList* painter, const Art& art, bool framed);

// Hover bits of the controls that give a cue when the pointer enters them.
enum HoverBit : std::uint32_t {
  HoverChange = 1u << 0,
  HoverSound = 1u << 1,
  HoverPlay = 1u << 2,
  HoverDetails = 1u << 3
};

// Where the download controls were painted in the last frame; the UI tests aim their clicks with it.
struct DownloadHits {
  std::optional<Rect> pause;  // while a run is under way
  Rect speed;
  std::vector<std::pair<std::uint64_t, Rect>> choices;  // the open speed menu's rows: limit, place
  std::optional<Rect> other;                            // its field for another whole number of MB/s
};

// Where the language control and its open menu were painted in the last frame.
struct LanguageHits {
  Rect control;
  std::vector<std::pair<std::string, Rect>> choices;  // the open menu's rows: tag, place
};

// A whole number of MB/s as typed, in bytes per second; 0 for anything else.
[[nodiscard]] std::uint64_t parse_whole_megabytes(std::string_view text);

class App : public ShellApp {
 public:
  using Clock = std::chrono::steady_clock;

  // The creation step: fonts, the ".old" launcher, "wowdata.txt", textures, state, the first scan and check.
  // Textures in `ready` (the first frame's) are kept, not uploaded again.
  static std::unique_ptr<App> create(Creation& creation, std::filesystem::path dir, std::string url,
                                     Clock::time_point now = Clock::now(), Art ready = {});

  void update(Frame& frame) override;
  [[nodiscard]] bool refresh_fonts(float pixels_per_point) override;
  void ui(Frame& frame, const Phase& phase);
  void check(const Gui& gui, Clock::time_point now = Clock::now());
  void play(const Gui& gui);
  void data_dialog(Frame& frame, const std::optional<std::vector<std::string>>& found_now);
  void notes_panel();
  void screenshot(Frame& frame);
  static void set_phase(Shared& shared, GuiContext& gui, Phase phase);
  static void start_scan(const ScanSlot& found, const Gui& gui);

  std::filesystem::path dir;
  std::string url;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  Art art;
  std::optional<std::string> data_dir;
  std::string data_input;
  ScanSlot found = std::make_shared<ScanSlot::element_type>();
  std::optional<std::filesystem::path> screenshot_path;
  bool shot_requested = false;
  Sound sound;
  Phase last_phase = Phase::checking();
  Clock::time_point last_check;
  Clock::time_point rate_at;
  std::uint64_t rate_bytes = 0;
  double rate = 0.0;
  Throttle tick{std::chrono::milliseconds(250)};
  std::uint64_t seen_bytes = 0;
  // When `bytes_done` last changed during a run (or the run began): how long the server has been silent.
  Clock::time_point bytes_at;
  std::uint32_t hover = 0;
  bool show_data = false;
  // How many effect cues were asked for; the UI tests watch cues through it.
  std::uint64_t cues = 0;
  // Where the dialog's controls were painted in the last frame; the UI tests aim their clicks with it.
  DialogHits dialog_hits;
  DialogMemory dialog_memory;
  // The status texts painted in the last frame; the UI tests read what the player saw.
  StatusModel status_shown;
  // The keyboard's focus over the controls.
  KeyFocus keys;
  // The details report last copied, and when: the link says so for a few seconds.
  std::string copied_report;
  std::optional<Clock::time_point> copied_at;
  DownloadHits download_hits;
  std::string speed_other;  // the speed menu's typed limit
  bool speed_other_refused = false;  // Enter took no limit from it: no whole number of MB/s above zero
  bool speed_menu_open = false;
  // "Pause" / "Resume" at the right end of the status texts, and the speed limit left of the sound switch.
  static constexpr Rect pause_rect{736, 603, 796, 623};
  static constexpr Rect speed_rect{556, 664, 690, 684};
  // The language in its own name, left of the speed limit.
  static constexpr Rect language_rect{446, 664, 540, 684};
  LanguageHits language_hits;
  // Speaks the language from now on, and keeps it in "language.txt" as the player's choice.
  void choose_language(const lang::Language& language);

 private:
  void cue();
  void chrome(Frame& frame);
  void window_controls(Frame& frame);
  void title();
  void sample_rate(Clock::time_point now);
  StatusModel status_line(Frame& frame, const Phase& phase);
  void progress_bar(Frame& frame, const Phase& phase, const StatusModel& status);
  void folder_line(Frame& frame);
  void sound_switch();
  void details_link(Frame& frame, const Phase& phase, Rect rect);
  [[nodiscard]] ReportFacts report_facts(const Phase& phase) const;
  void main_button(Frame& frame, const Phase& phase, const StatusModel& status);
  void dialog_host(Frame& frame);
  void hover_cue(bool hovered, std::uint32_t bit);
  void pause_control(const Phase& phase);
  void speed_control();
  void speed_menu();
  void other_limit(int place);
  void language_control();
  void language_menu();
  void set_speed_limit(std::uint64_t bytes_per_second);
  [[nodiscard]] std::chrono::seconds since_last_byte(Clock::time_point now) const;
};
