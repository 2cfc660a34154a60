// A spinner in the toolkit's own look (Dear ImGui has none): an arc of the text colour turning in place.
#pragma once

void spinner(const char* id, float radius);
