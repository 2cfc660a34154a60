#include "main/lang/choice.h"

#include <ranges>

#include "platform/platform.h"
#include "text.h"

namespace lang {

namespace {

constexpr std::string_view choice_file = "language.txt";

std::vector<std::string_view> words_of(std::string_view list) {
  std::vector<std::string_view> out;
  for (auto word : std::views::split(list, ' '))
    if (!word.empty()) out.emplace_back(word.begin(), word.end());
  return out;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "pt_BR.UTF-8@euro" reads "pt-br": the encoding and the modifier say nothing of the language.
std::string normal_tag(std::string_view tag) {
  tag = tag.substr(0, tag.find_first_of(".@"));
  std::string out;
  for (char c : tag) out += c == '_' ? '-' : lower(c);
  return out;
}

}  // namespace

const Language* system_language(std::string_view tag) {
  std::string wanted = normal_tag(tag);
  if (wanted.empty() || wanted == "c" || wanted == "posix") return nullptr;
  // The longest tag that the wanted one equals or begins with: "zh-tw" asks for the traditional
  // script, a bare "zh" for the simplified one.
  const Language* best = nullptr;
  std::size_t best_length = 0;
  for (const Language& language : languages())
    for (auto known : words_of(language.system_tags)) {
      std::string k = normal_tag(known);
      bool matches = wanted == k || (wanted.starts_with(k) && wanted[k.size()] == '-');
      if (matches && k.size() > best_length) {
        best = &language;
        best_length = k.size();
      }
    }
  return best;
}

const Language& choose_language(const Clues& clues) {
  if (clues.choice)
    if (const Language* chosen = find_language(*clues.choice)) return *chosen;
  for (const std::string& locale : clues.game_locales)
    for (const Language& language : languages())
      for (auto known : words_of(language.game_locales))
        if (known == locale) return language;
  for (const std::string& tag : clues.system)
    if (const Language* language = system_language(tag)) return *language;
  return english_language();
}

std::optional<std::string> read_choice(const std::filesystem::path& dir) {
  auto bytes = read_file(dir / choice_file, 64);
  if (!bytes || !valid_utf8(*bytes)) return std::nullopt;
  return std::string(trim(*bytes));
}

Status write_choice(const std::filesystem::path& dir, const Language& language) {
  return replace_file(dir / choice_file, language.tag);
}

std::vector<std::string> game_locales(const std::filesystem::path& data_folder) {
  // A client in another language next to an English one is what the player plays, so English is
  // looked for last.
  std::vector<std::string> found;
  auto look = [&](const Language& language) {
    for (auto locale : words_of(language.game_locales)) {
      std::error_code error;
      if (std::filesystem::is_directory(data_folder / locale, error)) found.emplace_back(locale);
    }
  };
  for (const Language& language : languages() | std::views::drop(1)) look(language);
  look(english_language());
  return found;
}

Clues gather_clues(const std::filesystem::path& dir, const std::optional<std::string>& data_folder) {
  Clues clues;
  clues.choice = read_choice(dir);
  if (data_folder) clues.game_locales = game_locales(platform::from_utf8(*data_folder));
  clues.system = platform::ui_languages();
  return clues;
}

}  // namespace lang
