// Which language the launcher speaks. In this order: the player's own choice, kept in "language.txt" in
// the install folder; the game's locale, from the recorded Data folder (a subfolder such as "ruRU" beside
// common.MPQ, tested by existence only); the system's user-interface languages; English.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/lang/catalog.h"
#include "result.h"

namespace lang {

struct Clues {
  std::optional<std::string> choice;      // the text of "language.txt", if it could be read
  std::vector<std::string> game_locales;  // the locale folders found in the Data folder
  std::vector<std::string> system;        // the system's languages, the preferred first ("ru_RU.UTF-8", "zh-TW")
};

[[nodiscard]] const Language& choose_language(const Clues& clues);

// The language a system's language tag asks for ("pt_BR.UTF-8", "zh-Hant-TW", "de"); none for "C",
// "POSIX" and languages the launcher does not speak.
[[nodiscard]] const Language* system_language(std::string_view tag);

// What "language.txt" holds, trimmed; none when it is missing, too long or not text.
[[nodiscard]] std::optional<std::string> read_choice(const std::filesystem::path& dir);
[[nodiscard]] Status write_choice(const std::filesystem::path& dir, const Language& language);

// The game client's locale folders in the Data folder, of the locales some language speaks.
[[nodiscard]] std::vector<std::string> game_locales(const std::filesystem::path& data_folder);

// Everything above, gathered from the install folder, the recorded Data folder and the system.
[[nodiscard]] Clues gather_clues(const std::filesystem::path& dir, const std::optional<std::string>& data_folder);

}  // namespace lang
