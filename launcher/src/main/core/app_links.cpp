// The members of App that hand a piece of the frame or an action to the game-data and presentation code,
// passing only what that code needs.
#include "main/core/app.h"
#include "main/game/launch.h"
#include "main/lang/choice.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "platform/volume.h"
#include "update/disk/room.h"
#include "main/look/notes.h"
#include "main/look/screenshot.h"

void App::start_scan(const ScanSlot& found, const Gui& gui) { ::start_scan(found, gui); }

void App::play(const Gui& gui) {
  // The callback captures its own copies of shared and gui instead of this, so reporting a phase
  // does not reach through App.
  play_game(dir, gui, [state = shared, gui](Phase phase) { set_phase(*state, *gui, std::move(phase)); });
}

void App::data_dialog(Frame& frame, const std::optional<std::vector<std::string>>& found_now) {
  auto result =
      ::data_dialog(*frame.gui, found_now, {data_input, dialog_hits, dialog_memory, keys, data_dir.has_value()});
  if (result.choice == DialogChoice::None) return;
  cue();
  if (result.choice == DialogChoice::Cancel) {
    show_data = false;
  } else if (record_data_folder(dir, result.folder)) {
    data_dir = result.folder;
    show_data = false;
    // Without a choice of the player's, the game just found may speak another language.
    lang::use_language(lang::choose_language(lang::gather_clues(dir, data_dir)));
  }
  // Still set when record_data_folder failed: the dialog then stays open and keeps its memory and
  // focus for another try. After a cancel or a recorded folder both are reset, so the next opening
  // starts afresh.
  if (show_data) return;
  dialog_memory = {};
  keys.forget(FocusLayer::Dialog);
}

void App::notes_panel() { ::notes_panel(art, shared->notes.get()); }

void App::screenshot(Frame& frame) {
  if (!screenshot_path) return;
  // The flag makes this a single request, sent once frame.time passes 2.0. The picture comes back
  // through frame.screenshot, and the redraw asked for at the end keeps frames coming until then,
  // even without input.
  if (!shot_requested && frame.time > 2.0) {
    shot_requested = true;
    frame.gui->send(WindowCommand::Screenshot);
  }
  if (frame.screenshot) {
    (void)save_picture(*screenshot_path, straight_alpha(*frame.screenshot));
    frame.gui->send(WindowCommand::Close);
  }
  frame.gui->request_redraw();
}

ReportFacts App::report_facts(const Phase& phase) const {
  ReportFacts facts;
  facts.system = platform::system_name();
  facts.install_folder = platform::display(dir);
  facts.server = url;
  facts.game_build = shared->build.get();
  facts.signed_lists = !update::trust::built_in_keys().empty();
  // The phase's own message wins. Otherwise status_line has already set status_shown in this
  // frame, before details_link asks for the report, so the text matches the screen.
  facts.status = phase.message.empty() ? status_shown.left : phase.message;
  facts.steps = shared->check_steps.get();
  // The counters are loaded one after another, so during a run they may belong to slightly
  // different moments.
  facts.files_done = shared->files_done.load();
  facts.files_total = shared->files_total.load();
  facts.bytes_done = shared->bytes_done.load();
  facts.bytes_total = shared->bytes_total.load();
  auto volume = platform::volume_of(dir);
  facts.free_space = volume ? update::amount_text(volume->available) + " on " + platform::display(volume->root)
                            : "unknown (" + volume.error() + ")";
  return facts;
}
