// The data-folder dialog: pick a folder the scan found or paste one.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/look/focus.h"
#include "main/look/paint.h"
#include "shell/gui_context.h"

// Where the dialog's controls were painted in the last frame; the UI tests aim their clicks with it.
struct DialogHits {
  Rect field, browse, use, cancel, list;
  std::vector<Rect> entries;
};

// What the dialog remembers while it stays open; its owner clears it when the dialog closes.
struct DialogMemory {
  bool shown = false;    // the dialog has had a frame since it opened (the field got the keyboard then)
  bool offered = false;  // the one folder a scan found has been put in the field
  bool select = false;   // the field selects its whole text when it next takes the keyboard
};

// The state the dialog edits between frames.
struct DialogState {
  std::string& input;  // the field's text
  DialogHits& hits;
  DialogMemory& memory;
  KeyFocus& keys;
  bool cancellable = false;  // Cancel is offered once a folder is recorded
};

enum class DialogChoice { None, Use, Cancel };

struct DialogResult {
  DialogChoice choice = DialogChoice::None;
  std::string folder;  // with Use: the valid folder to record
};

// The field's text without surrounding white space and double quotes.
[[nodiscard]] std::string candidate_path(std::string_view input);
// Paints the dialog's content into the current toolkit window; `found` is absent while the scan runs.
[[nodiscard]] DialogResult data_dialog(GuiContext& gui, const std::optional<std::vector<std::string>>& found,
                                       DialogState state);
