/*
 * Pushes a table of colours and a table of style values onto the toolkit's two style stacks when a
 * scope opens, and pops as many when it closes. The counts come from the tables' sizes, so a new
 * row needs no other change. Scopes may nest, but whatever is pushed inside one must be popped
 * before it ends, or the destructor takes the wrong entries.
 */
#include "main/look/theme.h"

#include <utility>

ThemeScope::ThemeScope() {
  const std::pair<ImGuiCol, ImU32> colours[] = {
      {ImGuiCol_Text, PARCHMENT},
      {ImGuiCol_TextDisabled, MIST},  // the field's hint
      {ImGuiCol_TextSelectedBg, rgba(0xe8, 0xc4, 0x7c, 80)},
      {ImGuiCol_FrameBg, FIELD},
      {ImGuiCol_FrameBgHovered, FIELD_HOVERED},
      {ImGuiCol_FrameBgActive, FIELD_ACTIVE},
      {ImGuiCol_Border, BRONZE},
      {ImGuiCol_BorderShadow, rgba(0, 0, 0, 0)},
      {ImGuiCol_Button, PLATE},
      {ImGuiCol_ButtonHovered, PLATE_HOVERED},
      {ImGuiCol_ButtonActive, PLATE_PRESSED},
      {ImGuiCol_Header, ROW_SELECTED},
      {ImGuiCol_HeaderHovered, ROW_HOVERED},
      {ImGuiCol_HeaderActive, ROW_PRESSED},
      {ImGuiCol_ScrollbarBg, SCROLL_TRACK},
      {ImGuiCol_ScrollbarGrab, THUMB},
      {ImGuiCol_ScrollbarGrabHovered, THUMB_HOVERED},
      {ImGuiCol_ScrollbarGrabActive, THUMB_HELD},
      {ImGuiCol_PopupBg, TOOLTIP},
      {ImGuiCol_NavHighlight, GOLD},
      {ImGuiCol_CheckMark, GOLD},
  };
  for (const auto& [index, colour] : colours) ImGui::PushStyleColor(index, colour);
  colours_ = static_cast<int>(std::size(colours));

  // Each row must name a variable that holds a single float: the toolkit asserts when a
  // two-component one gets a float.
  const std::pair<ImGuiStyleVar, float> values[] = {
      {ImGuiStyleVar_FrameBorderSize, 1},
      {ImGuiStyleVar_FrameRounding, 4},
      {ImGuiStyleVar_ScrollbarSize, SCROLLBAR_WIDTH},
      {ImGuiStyleVar_ScrollbarRounding, SCROLLBAR_WIDTH / 2},
      {ImGuiStyleVar_GrabMinSize, 24},
      {ImGuiStyleVar_PopupBorderSize, 1},
      {ImGuiStyleVar_PopupRounding, 4},
  };
  for (const auto& [index, value] : values) ImGui::PushStyleVar(index, value);
  values_ = static_cast<int>(std::size(values));
}

ThemeScope::~ThemeScope() {
  ImGui::PopStyleVar(values_);
  ImGui::PopStyleColor(colours_);
}
