// The members of App that hand a piece of the frame or an action to the game-data and presentation code,
// passing only what that code needs.
#include "main/core/app.h"
#include "main/game/launch.h"
#include "main/look/notes.h"
#include "main/look/screenshot.h"

void App::start_scan(const ScanSlot& found, const Gui& gui) { ::start_scan(found, gui); }

void App::play(const Gui& gui) {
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
  }
  if (show_data) return;
  dialog_memory = {};
  keys.forget(FocusLayer::Dialog);
}

void App::notes_panel() { ::notes_panel(art, shared->notes.get()); }

void App::screenshot(Frame& frame) {
  if (!screenshot_path) return;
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
