#include "main/core/app.h"

#include <thread>

#include "main/game/data_folder.h"
#include "main/core/messages.h"
#include "main/core/report.h"
#include "main/lang/choice.h"
#include "main/game/shortcut.h"
#include "main/look/fonts.h"
#include "platform/platform.h"
#include "text.h"
#include "update/self_update.h"
#include "update/trust/trust.h"
#include "update/list/unflushed.h"
#include "update/net/governor.h"
#include "update/update_run.h"

namespace {

// The last self-update leaves the replaced launcher beside the running one.
void remove_old_launcher() {
  auto executable = platform::executable_path();
  if (!executable) return;
  std::error_code ignored;
  std::filesystem::remove(executable->parent_path() / (std::string(update::launcher_name) + ".old"), ignored);
}

bool phase_changed(const Phase& now, const Phase& before) {
  if (now.kind != before.kind) return true;
  return (now.kind == PhaseKind::Offline || now.kind == PhaseKind::Failed) && now.message != before.message;
}

// The first of "version.txt": trimmed, every leading "build " taken off.
std::string build_text(std::string_view text) {
  text = trim(text);
  while (text.starts_with("build ")) text.remove_prefix(6);
  return std::string(text);
}

bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::unique_ptr<App> App::create(Creation& creation, std::filesystem::path dir, std::string url, Clock::time_point now,
                                 Art ready) {
  // The system's font list and the pictures not drawn yet load on threads while the main thread uploads.
  start_font_lookup();
  start_art_decoding();
  remove_old_launcher();
  auto recorded = read_data_folder(dir);
  auto app = std::make_unique<App>();
  app->art = load_art(creation.upload, std::move(ready));
  register_fonts(creation.pixels_per_point);
  app->last_check = now;
  app->rate_at = now;
  app->data_input = recorded.value_or("");
  app->data_dir = std::move(recorded);
  lang::use_language(lang::choose_language(lang::gather_clues(dir, app->data_dir)));
  app->screenshot_path = platform::env_path("DUSKHARBOR_SCREENSHOT");
  app->sound = Sound::create(dir);
  update::governor().set_limit(update::read_speed_limit(dir));
  app->dir = std::move(dir);
  app->url = std::move(url);
  app->show_data = !app->data_dir;
  if (!app->data_dir) start_scan(app->found, creation.gui);
  app->check(creation.gui, now);
  return app;
}

void App::set_phase(Shared& shared, GuiContext& gui, Phase phase) {
  shared.phase.set(std::move(phase));
  gui.request_redraw();
}

void App::cue() {
  ++cues;
  sound.play(std::nullopt);
}

void App::update(Frame& frame) {
  Phase phase = shared->phase.get();

  std::uint64_t bytes_done = shared->bytes_done.load();
  if (phase.kind == PhaseKind::Updating && bytes_done != seen_bytes && tick.ready(frame.now)) cue();
  // The moment a byte last arrived, for the status line: the counter grew since the previous frame (a
  // failed attempt taking its bytes back is no arrival), or the run has just begun, or there is no run.
  // A paused run is silent by the player's choice, not the server's.
  bool paused = update::governor().paused();
  if (phase.kind != PhaseKind::Updating || last_phase.kind != PhaseKind::Updating || bytes_done > seen_bytes || paused)
    bytes_at = frame.now;
  seen_bytes = bytes_done;
  // A pause belongs to the run it was asked in: whatever ends that run ends the pause, so no later check
  // waits on it.
  if (paused && phase.kind != PhaseKind::Updating) update::governor().resume();

  Counters counters{shared->files_done.load(), shared->files_total.load(), bytes_done, shared->bytes_total.load()};
  auto taskbar = taskbar_for(phase, counters, paused);
  frame.gui->show_progress(taskbar.state, taskbar.done, taskbar.total);
  if (phase_changed(phase, last_phase)) {
    if (ended_update(last_phase, phase)) frame.gui->flash();
    if (last_phase.kind == PhaseKind::Updating && phase.kind == PhaseKind::Ready) {
      if (shared->files_total.load() != 0) cue();
    } else if (phase.kind == PhaseKind::Offline || phase.kind == PhaseKind::Failed) {
      cue();
    }
    last_phase = phase;
  }

  if (phase.kind == PhaseKind::Ready && frame.now - last_check > std::chrono::seconds(300)) check(frame.gui, frame.now);

  frame.gui->request_redraw_after(frame_interval(phase.kind, paused, update::governor().limit()));

  // One panel over the whole window: no frame, no margin, no fill.
  ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::Begin("Duskharbor", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(3);
  keys.begin_frame();
  ui(frame, phase);
  keys.end_frame();
  ImGui::End();

  screenshot(frame);
}

bool App::refresh_fonts(float pixels_per_point) { return ::refresh_fonts(pixels_per_point); }

void App::check(const Gui& gui, Clock::time_point now) {
  last_check = now;
  auto state = shared;
  auto folder = dir;
  auto address = url;
  set_phase(*shared, *gui, Phase::checking());
  std::thread([state, gui, folder, address] {
    // The three texts are asked for at once; one that arrived with a signature this build does not
    // accept ends the check before anything is shown, kept or placed.
    auto texts = update::trust::fetch_check_texts(folder, address);
    state->check_steps.set(check_steps(address, texts));
    if (!texts) {
      set_phase(*state, *gui, Phase::failed(refusal(texts.error())));
      return;
    }
    auto& [version, notes, list, mirrors] = *texts;
    if (version) state->build.set(build_text(version->text.text));
    if (notes) state->notes.set(notes->text.text);
    if (!list) {
      update::trust::keep_check_texts(folder, *texts);
      // Out of reach: the texts last answered are still what the player should see.
      if (auto kept = update::read_kept(folder, "version.txt"); !version && kept)
        state->build.set(build_text(kept->text));
      if (auto kept = update::read_kept(folder, "notes.txt"); !notes && kept) state->notes.set(std::move(kept->text));
      if (is_file(folder / "lab.exe") && is_file(folder / ".manifest.local"))
        set_phase(*state, *gui, Phase::offline(list_failure(list.error().message, true)));
      else
        set_phase(*state, *gui, Phase::failed(list_failure(list.error().message, false)));
      return;
    }
    set_phase(*state, *gui, Phase::updating());
    // Without "mirrors.txt" (or out of reach) every file comes from the base address, as always.
    auto result = update::apply(
        folder, address, list->text.text, *state,
        [gui] {
          // Under a speed limit the frames follow the bytes: a finished file waits for the next one.
          if (update::governor().limit() == 0) gui->request_redraw();
        },
        mirrors ? std::string_view(mirrors->text.text) : std::string_view());
    // The texts and the list's signature (the floor an older list cannot undercut) are kept only with
    // the list they belong to applied: a refused run leaves the folder as it was.
    if (result) result = update::trust::accept_applied(folder, *texts);
    if (result) {
      make_shortcut(folder);
      set_phase(*state, *gui, Phase::ready());
    } else {
      set_phase(*state, *gui, Phase::failed(run_failure(result.error())));
    }
    // The files just written reach the disk while the player reads the screen, not before it.
    update::settle(folder);
  }).detach();
}

std::chrono::seconds App::since_last_byte(Clock::time_point now) const {
  return now > bytes_at ? std::chrono::duration_cast<std::chrono::seconds>(now - bytes_at) : std::chrono::seconds(0);
}
