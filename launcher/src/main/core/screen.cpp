// The main screen: chrome, title, status texts, progress bar, data-folder line, sound switch, main
// button and the host of the data-folder dialog, all at fixed positions of the 1152 × 768 window.
#include <array>
#include <cmath>

#include "main/core/app.h"
#include "main/core/report.h"
#include "main/core/status.h"
#include "main/lang/catalog.h"
#include "platform/desktop.h"
#include "main/look/heading.h"
#include "main/look/text_fit.h"
#include "main/look/theme.h"
#include "update/net/governor.h"

namespace {

// An invisible interaction area at a fixed rectangle of the window.
struct Area {
  bool hovered = false;
  bool clicked = false;
  bool held = false;
  bool activated = false;
};

Area area(const char* salt, Rect rect, bool clickable = true, int index = -1) {
  ImGui::SetCursorScreenPos(rect.min());
  if (index >= 0) ImGui::PushID(index);
  Area out;
  if (clickable) {
    out.clicked = ImGui::InvisibleButton(salt, {rect.width(), rect.height()});
    out.held = ImGui::IsItemActive();
    out.activated = ImGui::IsItemActivated();
  } else {
    ImGui::Dummy({rect.width(), rect.height()});
  }
  out.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  if (index >= 0) ImGui::PopID();
  return out;
}

constexpr Rect track{124, 630, 796, 652};

// The zones of the texts below the bar. The status texts share the track's width (less the pause control
// while a run is under way); the data-folder text ends where its "Change" link (12 points after it, 60
// wide) still keeps clear of the language control, left of the speed control and the sound switch.
constexpr float status_gap = 24;
constexpr float status_line_height = 24;
constexpr Rect sound_rect{706, 664, 796, 684};
constexpr float link_offset = 12, link_width = 60, link_clearance = 8;
constexpr float details_width = 56, details_gap = 12;
constexpr float folder_end = App::language_rect.x0 - link_clearance - link_offset;
// The main button's label keeps this far inside its plate; a longer word is drawn smaller, down to a
// size that still reads as the button's label.
constexpr float label_room = 196, smallest_label = 18;

// Inside the frame picture's opening (37, 49)-(1114, 719), kept clear of its rounded inner corners,
// every pixel is transparent: painting it there would only cost time on every frame.
constexpr Rect frame_hole{49, 61, 1102, 707};

// The picture stretched over rect like draw, leaving out the part that falls in hole.
void draw_border(ImDrawList* painter, const Texture& texture, Rect rect, Rect hole) {
  auto u = [&](float x) { return (x - rect.x0) / rect.width(); };
  auto v = [&](float y) { return (y - rect.y0) / rect.height(); };
  auto piece = [&](Rect r) {
    painter->AddImage(texture.id, r.min(), r.max(), {u(r.x0), v(r.y0)}, {u(r.x1), v(r.y1)}, WHITE);
  };
  piece({rect.x0, rect.y0, rect.x1, hole.y0});
  piece({rect.x0, hole.y1, rect.x1, rect.y1});
  piece({rect.x0, hole.y0, hole.x0, hole.y1});
  piece({hole.x1, hole.y0, rect.x1, hole.y1});
}

// The determinate fill up to fraction f, with its gloss; with a time t >= 0, a sheen moving along it.
void bar_fill(ImDrawList* painter, float f, float t) {
  ImU32 bright = rgba(0xf2, 0xc9, 0x66), clear = rgba(255, 255, 255, 0);
  float x1 = track.x0 + 672 * std::min(f, 1.0f);
  grad(painter, {track.x0, track.y0, x1, track.y1}, rgba(0x7a, 0x4e, 0x18), bright, true);
  grad(painter, {track.x0, track.y0, x1, 637}, rgba(255, 255, 255, 60), clear, false);
  if (t < 0) return;
  float p = std::fmod(t * 0.45f, 1.3f) - 0.15f;
  float xs = track.x0 + std::max(x1 - track.x0, 120.0f) * p;
  painter->PushClipRect(track.min(), {x1, track.y1}, true);
  grad(painter, {xs - 50, track.y0, xs, track.y1}, clear, rgba(255, 255, 255, 70), true);
  grad(painter, {xs, track.y0, xs + 50, track.y1}, rgba(255, 255, 255, 70), clear, true);
  painter->PopClipRect();
}

// The indeterminate glow, crossing the track once every 2 seconds.
void bar_sweep(ImDrawList* painter, float t) {
  float xs = track.x0 + 672 * std::fmod(t * 0.5f, 1.0f);
  painter->PushClipRect(track.min(), track.max(), true);
  grad(painter, {xs - 120, track.y0, xs, track.y1}, rgba(0xf2, 0xc9, 0x66, 0), rgba(0xf2, 0xc9, 0x66, 140), true);
  grad(painter, {xs, track.y0, xs + 120, track.y1}, rgba(0xf2, 0xc9, 0x66, 140), rgba(0xf2, 0xc9, 0x66, 0), true);
  painter->PopClipRect();
}

// The main button's plate, from the picture or drawn; returns the centre of its label.
ImVec2 paint_plate(ImDrawList* painter, const Art& art, bool enabled, bool hovered, bool pressed) {
  if (art.button) {
    Rect plate = fit(*art.button, {822, 572, 1062, 672}, false);
    if (hovered)
      painter->AddRectFilled({plate.x0 + 10, plate.y0 + 14}, {plate.x1 - 10, plate.y1 - 14}, rgba(0xf2, 0xc9, 0x66, 40),
                             24);
    ImU32 tint = !enabled  ? rgba(0x69, 0x69, 0x69)
                 : pressed ? rgba(0xb9, 0xb9, 0xb9)
                 : hovered ? WHITE
                           : rgba(0xe4, 0xe4, 0xe4);
    draw(painter, *art.button, plate, tint);
    return plate.center();
  }
  painter->AddRectFilled({828, 589}, {1056, 661}, rgba(0, 0, 0, 160), 10);
  ImU32 fill = !enabled ? rgba(0x2e, 0x2e, 0x2e) : hovered ? rgba(0x8a, 0x55, 0x16) : rgba(0x6a, 0x40, 0x10);
  ImU32 upper = !enabled ? rgba(0x55, 0x55, 0x55) : hovered ? rgba(0xe0, 0xa8, 0x42) : rgba(0xc2, 0x8a, 0x2e);
  painter->AddRectFilled({828, 586}, {1056, 658}, fill, 10);
  painter->AddRectFilled({828, 586}, {1056, 622}, upper, 10);
  painter->AddRect({829, 587}, {1055, 657}, enabled ? rgba(0xf3, 0xd5, 0x8a) : rgba(0x78, 0x78, 0x78), 10, 0, 2);
  return {942, 622};
}

// The main button's label: in the headings' face for its script, as large as the phase asks while it
// fits the plate.
FontId label_font(std::string_view label, float size) {
  FontId id = heading(size, label);
  float width = text_width(id, label);
  if (width > label_room) id.size = std::max(smallest_label, std::floor(size * label_room / width));
  return id;
}

}  // namespace

void App::hover_cue(bool hovered, std::uint32_t bit) {
  if (hovered && !(hover & bit)) cue();
  hover = hovered ? hover | bit : hover & ~bit;
}

void App::sample_rate(Clock::time_point now) {
  double dt = std::chrono::duration<double>(now - rate_at).count();
  if (dt < 0.5) return;
  std::uint64_t done = shared->bytes_done.load();
  double instant = static_cast<double>(done >= rate_bytes ? done - rate_bytes : 0) / dt;
  rate = rate == 0.0 ? instant : 0.75 * rate + 0.25 * instant;
  rate_at = now;
  rate_bytes = done;
}

void paint_backdrop(ImDrawList* painter, const Art& art, bool framed) {
  Rect content = framed ? Rect{37, 49, 1114, 719} : Rect{0, 0, 1152, 768};
  painter->PushClipRect(content.min(), content.max(), true);
  if (art.bg) {
    draw(painter, *art.bg, fit(*art.bg, content, true), WHITE);
  } else {
    grad(painter, {0, 0, 1152, 768}, rgba(0x2a, 0x45, 0x50), rgba(0x08, 0x0c, 0x0f), false);
    grad(painter, {0, 300, 1152, 420}, rgba(200, 160, 96, 0), rgba(200, 160, 96, 18), false);
  }
  grad(painter, {0, 0, 1152, 90}, rgba(0, 0, 0, 150), rgba(0, 0, 0, 0), false);
  grad(painter, {0, 500, 1152, 768}, rgba(0, 0, 0, 0), rgba(0, 0, 0, 235), false);
  painter->PopClipRect();

  if (art.frame)
    draw_border(painter, *art.frame, {0, 0, 1152, 768}, frame_hole);
  else if (!framed)
    painter->AddRect({0, 0}, {1152, 768}, BRONZE, 0, 0, 1.0f);  // ImGui centres 1-point lines on pixels itself
}

void App::chrome(Frame& frame) {
  paint_backdrop(ImGui::GetWindowDrawList(), art, art.frame.has_value());
  if (area("drag", {0, 0, 1002, 96}).activated) frame.gui->send(WindowCommand::StartMove);
  // With the dialog open its layer carries these controls, so they work in every state.
  if (!show_data) window_controls(frame);
}

// Minimise and close, on the current layer.
void App::window_controls(Frame& frame) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  auto control = [&](int index, ImVec2 centre) {
    Rect rect{centre.x - 18, 64, centre.x + 18, 92};
    Area hit = area("win", rect, true, index);
    painter->AddCircleFilled(centre, 15, rgba(0, 0, 0, hit.hovered ? 220 : 160), 32);
    painter->AddCircle(centre, 15, BRONZE, 32, 1.2f);
    return hit;
  };
  Area minimise = control(0, {1020, 78});
  painter->AddLine({1013, 78}, {1027, 78}, minimise.hovered ? GOLD : PARCHMENT, 1.8f);
  if (keys.offer("minimise", {1002, 64, 1038, 92}, 10) || minimise.clicked) frame.gui->send(WindowCommand::Minimize);
  Area close = control(1, {1064, 78});
  ImU32 cross = close.hovered ? GOLD : PARCHMENT;
  painter->AddLine({1058, 72}, {1070, 84}, cross, 1.8f);
  painter->AddLine({1058, 84}, {1070, 72}, cross, 1.8f);
  if (keys.offer("close", {1046, 64, 1082, 92}, 11) || close.clicked) frame.gui->send(WindowCommand::Close);
}

void App::title() {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  if (art.logo) {
    float k = std::min(500.0f / art.logo->width, 220.0f / art.logo->height);
    draw(painter, *art.logo, {70, 84, 70 + art.logo->width * k, 84 + art.logo->height * k}, WHITE);
    return;
  }
  shadow_text(painter, {48, 150}, {Align::Start, Align::Center}, "DUSKHARBOR", head(76), GOLD);
  shadow_text(painter, {54, 214}, {Align::Start, Align::Center}, "THE TIDE OF EMBERS", head(18), PARCHMENT);
}

void App::ui(Frame& frame, const Phase& phase) {
  ThemeScope theme;
  chrome(frame);
  title();
  notes_panel();
  sample_rate(frame.now);
  StatusModel status = status_line(frame, phase);
  progress_bar(frame, phase, status);
  folder_line(frame);
  sound_switch();
  main_button(frame, phase, status);
  if (show_data) dialog_host(frame);
}

StatusModel App::status_line(Frame& frame, const Phase& phase) {
  Counters counters{shared->files_done.load(), shared->files_total.load(), shared->bytes_done.load(),
                    shared->bytes_total.load()};
  StatusModel status = status_for(phase, counters, rate, shared->build.get(), data_dir.has_value(),
                                  since_last_byte(frame.now), update::governor().paused());
  status_shown = status;
  pause_control(phase);
  // "Details" ends the row of the status texts, left of "Pause" while that is shown.
  // As wide as its word, never narrower than the English one's area.
  bool copied = copied_at && frame.now - *copied_at < std::chrono::seconds(4);
  float details_wide =
      std::max(details_width, std::ceil(text_width(bold(14), copied ? lang::tr("Copied") : lang::tr("Details"))));
  float details_end = download_hits.pause ? download_hits.pause->x0 - details_gap : track.x1;
  Rect details{details_end - details_wide, pause_rect.y0, details_end, pause_rect.y1};
  details_link(frame, phase, details);
  float status_end = details.x0 - status_gap / 2;
  RowWidths zones = share_row(text_width(bold(19), status.left), text_width(body(16), status.right),
                              status_end - track.x0, status_gap);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  // A message with nothing beside it (a failure and what to do next) takes a second line above rather
  // than losing its advice to the ellipsis.
  TwoLines lines = status.right.empty() ? split_at_word(bold(19), status.left, zones.left) : TwoLines{status.left, ""};
  if (lines.rest.empty()) {
    zone_text(painter, {124, 614}, {Align::Start, Align::End}, status.left, bold(19), status.left_colour, zones.left);
  } else {
    zone_text(painter, {124, 614 - status_line_height}, {Align::Start, Align::End}, lines.first, bold(19),
              status.left_colour, zones.left);
    zone_text(painter, {124, 614}, {Align::Start, Align::End}, lines.rest, bold(19), status.left_colour, zones.left);
  }
  zone_text(painter, {status_end, 614}, {Align::End, Align::End}, status.right, body(16), MIST, zones.right);
  return status;
}

void App::progress_bar(Frame& frame, const Phase& phase, const StatusModel& status) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  if (art.bar) {
    draw3(painter, *art.bar, {94, 616, 826, 666});
  } else {
    painter->AddRectFilled(track.min(), track.max(), rgba(0, 0, 0, 190), 4);
    painter->AddRect({track.x0 - 0.75f, track.y0 - 0.75f}, {track.x1 + 0.75f, track.y1 + 0.75f}, BRONZE, 4, 0, 1.5f);
  }
  float t = static_cast<float>(frame.time);
  if (status.fraction && *status.fraction > 0)
    bar_fill(painter, *status.fraction,
             sheen_moves(phase.kind, update::governor().paused(), update::governor().limit()) ? t : -1.0f);
  else if (!status.fraction)
    bar_sweep(painter, t);
}

void App::folder_line(Frame& frame) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  std::string line = data_dir ? fill(lang::tr("WoW data: %s"), std::array{*data_dir})
                              : std::string(lang::tr("WoW data folder not set"));
  // The link is as wide as its word, and never narrower than the English one's area.
  std::string_view change = lang::tr("Change");
  float link_wide = std::max(link_width, std::ceil(text_width(bold(14), change)));
  Rect r = zone_text(painter, {124, 674}, {Align::Start, Align::Center}, line, body(14), MIST,
                     folder_end - link_wide - 124, Cut::Middle);
  Rect link_rect{r.x1 + link_offset, r.y0 - 2, r.x1 + link_offset + link_wide, r.y1 + 2};
  Area link = area("change", link_rect);
  text(painter, {link_rect.x0, link_rect.center().y}, {Align::Start, Align::Center}, change, bold(14),
       link.hovered ? GOLD : BRONZE);
  hover_cue(link.hovered, HoverChange);
  if (!keys.offer("change", link_rect, 3) && !link.clicked) return;
  cue();
  show_data = true;
  start_scan(found, frame.gui);
}

// Copies the report for the server's staff to the clipboard, and says so for a few seconds.
void App::details_link(Frame& frame, const Phase& phase, Rect rect) {
  Area link = area("details", rect);
  bool copied = copied_at && frame.now - *copied_at < std::chrono::seconds(4);
  // On the status texts' line, as "Pause" is: its foot is the rectangle's.
  text(ImGui::GetWindowDrawList(), {rect.x1, rect.y1 - 9}, {Align::End, Align::End},
       copied ? lang::tr("Copied") : lang::tr("Details"), bold(14), link.hovered || copied ? GOLD : BRONZE);
  hover_cue(link.hovered, HoverDetails);
  if (!keys.offer("details", rect, 2) && !link.clicked) return;
  cue();
  copied_report = details_report(report_facts(phase));
  if (!platform::copy_text(copied_report)) ImGui::SetClipboardText(copied_report.c_str());
  copied_at = frame.now;
  frame.gui->request_redraw_after(std::chrono::seconds(4));
}

void App::sound_switch() {
  Area switch_area = area("sound", sound_rect);
  text(ImGui::GetWindowDrawList(), {796, 674}, {Align::End, Align::Center},
       sound.muted() ? lang::tr("Sound: off") : lang::tr("Sound: on"), bold(14), switch_area.hovered ? GOLD : BRONZE);
  hover_cue(switch_area.hovered, HoverSound);
  if (keys.offer("sound", sound_rect, 5) || switch_area.clicked) {
    sound.toggle();
    cue();
  }
  language_control();
  speed_control();
}

void App::main_button(Frame& frame, const Phase& phase, const StatusModel& status) {
  Area button = area("play", {822, 572, 1062, 672}, status.enabled);
  bool hovered = status.enabled && button.hovered;
  bool pressed = status.enabled && button.held;
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  hover_cue(hovered, HoverPlay);
  ImVec2 label_centre = paint_plate(ImGui::GetWindowDrawList(), art, status.enabled, hovered, pressed);
  if (pressed) label_centre.y += 2;
  shadow_text(ImGui::GetWindowDrawList(), label_centre, {Align::Center, Align::Center}, status.label,
              label_font(status.label, status.label_size),
              status.enabled ? rgba(0xff, 0xf4, 0xd6) : rgba(0xaa, 0xaa, 0xaa));
  // Disabled, it keeps the focus (it stays through the phases) but does nothing.
  bool keyed = keys.offer("play", {822, 572, 1062, 672}, 0);
  if (!status.enabled || !(button.clicked || keyed)) return;
  cue();
  if (phase.kind == PhaseKind::Failed)
    check(frame.gui, frame.now);
  else
    play(frame.gui);
}

// A window of its own above the screen, so nothing below gets the pointer.
void App::dialog_host(Frame& frame) {
  keys.begin_layer(FocusLayer::Dialog);
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize({1152, 768});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("modal", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(2);
  ImDrawList* top = ImGui::GetWindowDrawList();
  top->PushClipRect({37, 49}, {1114, 719}, true);
  top->AddRectFilled({0, 0}, {1152, 768}, rgba(0, 0, 0, 170));
  top->PopClipRect();
  top->AddRectFilled({256, 214}, {896, 554}, rgba(0x10, 0x16, 0x1b), 8);
  top->AddRect({256.75f, 214.75f}, {895.25f, 553.25f}, BRONZE, 8, 0, 1.5f);
  // Before the blocker: of overlapping areas, the toolkit gives the pointer to the first.
  window_controls(frame);
  area("modal", {0, 0, 1152, 768});
  auto found_now = found->get();
  ImGui::SetCursorScreenPos({284, 242});
  ImGui::BeginChild("dialog", {584, 284}, false, ImGuiWindowFlags_NoBackground);
  data_dialog(frame, found_now);
  ImGui::EndChild();
  ImGui::End();
}
