// Helpers of the data-folder dialog.
#pragma once
#include <string>
#include <string_view>

// The field's text without surrounding white space and double quotes.
[[nodiscard]] std::string candidate_path(std::string_view input);
// A spinner in the toolkit's own look (Dear ImGui has none): an arc of the text colour turning in place.
void spinner(const char* id, float radius);
