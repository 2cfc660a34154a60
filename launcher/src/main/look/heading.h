// The face of a heading in any script. Cinzel, the headings' face, draws only Latin letters: a heading
// it cannot draw whole is drawn in Alegreya Sans Bold (which has Cyrillic), whose own gaps (Korean,
// Chinese) the system's faces fill. A heading thus never mixes Cinzel's capitals with another face's
// letters inside one word.
#pragma once
#include <string_view>

#include "main/look/fonts.h"

[[nodiscard]] FontId heading(float size, std::string_view text);
