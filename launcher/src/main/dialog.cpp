// The data-folder dialog: pick a folder the scan found or paste one, and record it in "wowdata.txt".
#include "main/app.h"
// After imgui.h, which defines what it needs.
#include "imgui_stdlib.h"
#include "main/data_folder.h"
#include "main/dialog.h"
#include "platform/platform.h"
#include "text.h"

// Trimming comes first so that quotes surrounded by spaces end up at the edges, where the loops
// can strip them.
std::string candidate_path(std::string_view input) {
  input = trim(input);
  while (input.starts_with('"')) input.remove_prefix(1);
  while (input.ends_with('"')) input.remove_suffix(1);
  return std::string(input);
}

// Runs once per frame. An absent found_now means the scan is still running, an empty list that it
// found nothing. The list and the text field both edit data_input, and only the button records it.
void App::data_dialog(Frame& frame, const std::optional<std::vector<std::string>>& found_now) {
  float width = ImGui::GetContentRegionAvail().x;
  dialog_hits = {};
  // ImGui reports the rectangle of the item submitted last, so this must be called right after its
  // widget.
  auto last_item = [] {
    return Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                ImGui::GetItemRectMax().y};
  };
  auto label = [](std::string_view content, FontId id, ImU32 colour, bool wrapped = false) {
    use_text(id, content);
    ImGui::PushFont(font(id));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    if (wrapped) ImGui::PushTextWrapPos(0.0f);
    // The end pointer is passed because a string_view need not end in a null character.
    ImGui::TextUnformatted(content.data(), content.data() + content.size());
    if (wrapped) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
  };
  // ImGui adds its own spacing after the dummy, so that much is taken off: with a spacing of 4,
  // gap(12) makes a dummy 8 high. The max keeps small gaps from going negative.
  auto gap = [](float points) { ImGui::Dummy({0, std::max(0.0f, points - ImGui::GetStyle().ItemSpacing.y)}); };

  label("WORLD OF WARCRAFT DATA", head(22), GOLD);
  gap(6);
  label("Duskharbor reads your WoW 3.3.5a Data folder (the one with common.MPQ). It never changes it.", body(16),
        PARCHMENT, true);
  gap(12);
  if (!found_now) {
    // Keep the spinner turning while the scan runs.
    frame.gui->request_redraw_after(std::chrono::milliseconds(33));
    spinner("scanning", 8.0f);
    ImGui::SameLine();
    label("Looking on your drives\xE2\x80\xA6", body(16), MIST);
  } else if (found_now->empty()) {
    label("None found automatically. Paste the path below.", body(16), MIST);
  } else {
    for (std::size_t i = 0; i < found_now->size(); ++i) {
      const std::string& folder = (*found_now)[i];
      bool selected = folder == data_input;
      // The index keeps the ImGui ids apart even if two entries have the same text.
      ImGui::PushID(static_cast<int>(i));
      use_text(bold(16), folder);
      ImGui::PushFont(font(bold(16)));
      ImGui::PushStyleColor(ImGuiCol_Text, selected ? GOLD : PARCHMENT);
      // A click only copies the folder into the field; it still has to pass the check below.
      if (ImGui::Selectable(folder.c_str(), selected)) data_input = folder;
      dialog_hits.entries.push_back(last_item());
      ImGui::PopStyleColor();
      ImGui::PopFont();
      ImGui::PopID();
    }
  }
  gap(14);
  use_text(body(16), data_input);
  ImGui::PushFont(font(body(16)));
  ImGui::SetNextItemWidth(width);
  ImGui::InputTextWithHint("##path", "C:\\Games\\World of Warcraft\\Data", &data_input);
  dialog_hits.field = last_item();
  ImGui::PopFont();
  // Checked again on each frame, so the message and the button follow the typing.
  std::string candidate = candidate_path(data_input);
  bool valid = valid_data(platform::from_utf8(candidate));
  gap(4);
  if (!valid && !trim(data_input).empty()) label("No common.MPQ in that folder.", body(14), ALERT);
  gap(12);

  ImGui::PushFont(font(bold(17)));
  if (!valid) ImGui::BeginDisabled();
  bool use = ImGui::Button("  Use this folder  ");
  dialog_hits.use = last_item();
  if (!valid) ImGui::EndDisabled();
  ImGui::PopFont();
  // The folder in use changes and the dialog closes only after the file has been written. If
  // writing fails, both stay as they were.
  if (use && valid) {
    cue();
    if (write_file(dir / "wowdata.txt", candidate)) {
      data_dir = candidate;
      show_data = false;
    }
  }
  // Without a folder in use there is nothing to go back to, so no Cancel is offered.
  if (!data_dir) return;
  ImGui::SameLine();
  ImGui::PushFont(font(body(16)));
  bool cancel = ImGui::Button("  Cancel  ");
  dialog_hits.cancel = last_item();
  ImGui::PopFont();
  if (cancel) {
    cue();
    show_data = false;
  }
}
