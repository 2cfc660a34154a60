// The data-folder dialog: pick a folder the scan found or paste one, and record it in "wowdata.txt".
#include <algorithm>
#include <array>
#include <cmath>

#include "main/game/dialog.h"
// After imgui.h, which defines what it needs.
#include "imgui_internal.h"
#include "imgui_stdlib.h"
#include "main/game/data_folder.h"
#include "main/lang/catalog.h"
#include "main/look/heading.h"
#include "main/look/label.h"
#include "main/look/spinner.h"
#include "main/look/text_fit.h"
#include "main/look/theme.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "text.h"

std::string candidate_path(std::string_view input) {
  input = trim(input);
  while (input.starts_with('"')) input.remove_prefix(1);
  while (input.ends_with('"')) input.remove_suffix(1);
  return std::string(input);
}

namespace {

using lang::tr;

std::string browse_label() { return std::string(tr("Browse\xE2\x80\xA6")); }

// The dialog's buttons keep two spaces on each side of their words.
std::string padded(std::string_view words) { return "  " + std::string(words) + "  "; }

Rect last_item() {
  return Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
              ImGui::GetItemRectMax().y};
}

void label(std::string_view content, FontId id, ImU32 colour, bool wrapped = false) {
  if (wrapped)
    text_label(content, id, colour, ImGui::GetContentRegionAvail().x, Span::Area);
  else
    text_label(content, id, colour);
}

void gap(float points) { ImGui::Dummy({0, std::max(0.0f, points - ImGui::GetStyle().ItemSpacing.y)}); }

float frame_height(FontId id) {
  ImGui::PushFont(font(id));
  float height = ImGui::GetFrameHeight();
  ImGui::PopFont();
  return height;
}

float line_height(FontId id) {
  ImGui::PushFont(font(id));
  float height = ImGui::GetTextLineHeight();
  ImGui::PopFont();
  return height;
}

// "Use this folder", drawn grey and flat while it cannot be pressed; true when pressed.
bool use_button(bool valid) {
  std::string label = padded(tr("Use this folder"));
  use_text(bold(17), label);
  if (valid) return ImGui::Button(label.c_str());
  // Disabled reads as grey and flat, not as the bronze plate a little dimmed.
  ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
  ImGui::BeginDisabled();
  const std::pair<ImGuiCol, ImU32> greys[] = {{ImGuiCol_Button, OFF_PLATE},
                                              {ImGuiCol_ButtonHovered, OFF_PLATE},
                                              {ImGuiCol_ButtonActive, OFF_PLATE},
                                              {ImGuiCol_Border, OFF_BORDER},
                                              {ImGuiCol_Text, OFF_TEXT}};
  for (const auto& [index, colour] : greys) ImGui::PushStyleColor(index, colour);
  ImGui::Button(label.c_str());
  ImGui::PopStyleColor(static_cast<int>(std::size(greys)));
  ImGui::EndDisabled();
  ImGui::PopStyleVar();
  return false;
}

// One frame of the dialog's content, with what its steps share.
struct DialogFrame {
  GuiContext& gui;
  const std::optional<std::vector<std::string>>& found_now;
  DialogState& state;
  float width = ImGui::GetContentRegionAvail().x;

  // The height that the part below the list needs: the gaps, the field, the message (counted even while
  // it is hidden, so the list does not grow and shrink with it) and the button row. The list gets what
  // is left, so the field, the message and the buttons always stay in view.
  [[nodiscard]] float room_for_list() const {
    float spacing = ImGui::GetStyle().ItemSpacing.y;
    auto gap_height = [&](float points) { return std::max(0.0f, points - spacing) + spacing; };
    float below = spacing + gap_height(14) + frame_height(body(16)) + spacing + gap_height(4) + line_height(body(14)) +
                  spacing + gap_height(12) + std::max(frame_height(bold(17)), frame_height(body(16)));
    float bottom = ImGui::GetCursorPosY() + ImGui::GetContentRegionAvail().y;
    return bottom - ImGui::GetCursorPosY() - below;
  }

  // One selectable row per folder in a scroll area of its own. Each row paints its folder shortened to
  // the row with "…" in the middle, and shows it whole in a tooltip while hovered.
  void found_list(const std::vector<std::string>& folders, float room) {
    float spacing = ImGui::GetStyle().ItemSpacing.y;
    float row = line_height(bold(16));
    auto count = static_cast<float>(folders.size());
    float natural = std::ceil(count * row + (count - 1) * spacing);
    float height = std::max(std::min(natural, std::floor(room)), row);
    ImGui::BeginChild("found", {width, height}, false, ImGuiWindowFlags_NoBackground);
    float row_width = ImGui::GetContentRegionAvail().x;
    for (std::size_t i = 0; i < folders.size(); ++i) {
      const std::string& folder = folders[i];
      bool selected = folder == state.input;
      ImGui::PushID(static_cast<int>(i));
      // The row's own start: the selectable's rectangle reaches a little beyond it on every side.
      ImVec2 at = ImGui::GetCursorScreenPos();
      bool picked = ImGui::Selectable("##entry", selected, 0, {row_width, row});
      state.hits.entries.push_back(last_item());
      if (state.keys.offer("entry " + std::to_string(i), last_item(), 0)) {
        picked = true;
        ImGui::SetScrollHereY();
      }
      if (picked) state.input = folder;
      std::string shown = ellipsize(bold(16), folder, row_width - 4, Cut::Middle);
      text(ImGui::GetWindowDrawList(), {at.x + 2, at.y + row / 2}, {Align::Start, Align::Center}, shown, bold(16),
           selected ? GOLD : PARCHMENT);
      if (shown != folder && ImGui::IsItemHovered()) tooltip(folder);
      ImGui::PopID();
    }
    ImGui::EndChild();
    state.hits.list = last_item();
  }

  void intro() {
    std::string_view title = tr("WORLD OF WARCRAFT DATA");
    label(title, heading(22, title), GOLD);
    gap(6);
    label(tr("Duskharbor reads your WoW 3.3.5a Data folder (the one with common.MPQ). It never changes it."), body(16),
          PARCHMENT, true);
    gap(12);
  }

  void scan_row() {
    if (!found_now) {
      // Keep the spinner turning while the scan runs.
      gui.request_redraw_after(std::chrono::milliseconds(33));
      spinner("scanning", 8.0f);
      ImGui::SameLine();
      label(tr("Looking on your drives\xE2\x80\xA6"), body(16), MIST);
    } else if (found_now->empty()) {
      label(tr("None found automatically. Paste the path below."), body(16), MIST);
    } else {
      found_list(*found_now, room_for_list());
    }
  }

  // One folder found and nothing typed: it is the player's likely choice, put in the field once per
  // scan, selected, so typing replaces it. The field gives up the keyboard for a moment, since while it
  // has it, it shows its own copy of the text. True when the field should take the keyboard.
  bool offer_single_folder() {
    DialogMemory& memory = state.memory;
    bool focus = !memory.shown;
    if (!found_now) memory.offered = false;
    if (found_now && found_now->size() == 1 && !memory.offered) {
      memory.offered = true;
      if (trim(state.input).empty()) {
        state.input = found_now->front();
        ImGui::ClearActiveID();
        focus = memory.select = true;
      }
    }
    memory.shown = true;
    return focus;
  }

  void path_field(bool focus) {
    KeyFocus& keys = state.keys;
    if (focus) keys.focus("path");
    // The field holds the keyboard only while it has the focus: Tab away from it leaves it.
    if (!keys.focused("path") && ImGui::GetActiveID() == ImGui::GetID("##path")) ImGui::ClearActiveID();
    use_text(body(16), state.input);
    ImGui::PushFont(font(body(16)));
    bool picker = platform::has_folder_picker();
    ImGui::SetNextItemWidth(picker ? width - browse_width() - ImGui::GetStyle().ItemSpacing.x : width);
    if (focus || keys.arrived("path")) ImGui::SetKeyboardFocusHere();
    // The hint is an example, dimmed well below anything typed, so it never reads as a value.
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, HINT);
    std::string hint = fill(tr("e.g. %s"), std::array<std::string, 1>{"C:\\Games\\World of Warcraft\\Data"});
    use_text(body(16), hint);
    ImGui::InputTextWithHint("##path", hint.c_str(), &state.input,
                             state.memory.select ? ImGuiInputTextFlags_AutoSelectAll : 0);
    if (ImGui::IsItemActive()) state.memory.select = false;
    if (ImGui::IsItemActivated()) keys.focus("path");
    ImGui::PopStyleColor();
    state.hits.field = last_item();
    // Enter in the field uses nothing.
    (void)keys.offer("path", state.hits.field, 1);
    if (picker) browse();
    ImGui::PopFont();
  }

  static float browse_width() {
    std::string label = browse_label();
    use_text(body(16), label);
    return ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
  }

  // "Browse…" beside the field: the system's folder picker, whose choice goes into the field and is
  // checked as a typed folder is.
  void browse() {
    ImGui::SameLine();
    bool pressed = ImGui::Button(browse_label().c_str());
    state.hits.browse = last_item();
    if (!state.keys.offer("browse", state.hits.browse, 2) && !pressed) return;
    auto picked = platform::pick_folder(std::string(tr("Choose your WoW Data folder")));
    if (!picked || !*picked) return;  // cancelled, or no picker after all: the field stays as it was
    state.input = **picked;
    // The field shows its own copy of the text while it has the keyboard.
    ImGui::ClearActiveID();
  }

  // The button row; the choice it made, if any.
  DialogResult buttons(bool valid, const std::string& candidate) {
    ImGui::PushFont(font(bold(17)));
    bool use = use_button(valid);
    state.hits.use = last_item();
    use = state.keys.offer("use", state.hits.use, 3) || use;
    ImGui::PopFont();
    if (use && valid) return {DialogChoice::Use, candidate};
    if (!state.cancellable) return {};
    ImGui::SameLine();
    ImGui::PushFont(font(body(16)));
    std::string cancel_label = padded(tr("Cancel"));
    use_text(body(16), cancel_label);
    bool cancel = ImGui::Button(cancel_label.c_str());
    state.hits.cancel = last_item();
    cancel = state.keys.offer("cancel", state.hits.cancel, 4) || cancel;
    ImGui::PopFont();
    if (cancel) return {DialogChoice::Cancel, {}};
    return {};
  }
};

}  // namespace

DialogResult data_dialog(GuiContext& gui, const std::optional<std::vector<std::string>>& found_now, DialogState state) {
  state.hits = {};
  DialogFrame dialog{gui, found_now, state};
  dialog.intro();
  dialog.scan_row();
  gap(14);
  // Escape leaves the dialog as Cancel does, before the field sees the key (it would undo its edit).
  if (state.cancellable && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
    return {DialogChoice::Cancel, {}};
  dialog.path_field(dialog.offer_single_folder());
  std::string candidate = candidate_path(state.input);
  bool valid = valid_data(platform::from_utf8(candidate));
  gap(4);
  if (!valid && !trim(state.input).empty()) label(tr("No common.MPQ in that folder."), body(14), ALERT);
  gap(12);
  return dialog.buttons(valid, candidate);
}
