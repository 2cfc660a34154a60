// The launcher's languages: English, in which the code writes every text, and the translations built
// from the gettext catalogs in launcher/po (one PO file per language, English text as the key), compiled
// into the program. The screen asks for each text in the language in use when it paints it.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "main/lang/said.h"

namespace lang {

// One text of a catalog: its key (with a context, gettext's "context\x04text") and its translation,
// or its translations in the language's plural forms joined by "\0".
struct Entry {
  std::string_view key;
  std::string_view forms;
};

struct Language {
  std::string_view tag;            // as "language.txt" keeps it: "de", "pt-BR", "zh-Hant"
  std::string_view name;           // in the language itself: "Deutsch", "Русский"
  std::string_view game_locales;   // the game client's locales that speak it, space-separated: "esES esMX"
  std::string_view system_tags;    // the system's language tags that ask for it, space-separated: "zh-TW zh-HK"
  int (*plural)(std::uint64_t n);  // which plural form a count takes
  std::span<const Entry> entries;  // sorted by key, bytewise
};

// Every language, English first.
[[nodiscard]] std::span<const Language> languages();
[[nodiscard]] const Language& english_language();
// The language with this tag (compared without regard to ASCII case), or none.
[[nodiscard]] const Language* find_language(std::string_view tag);

// The language the screen speaks; English until another is chosen. Set and read on the UI thread.
void use_language(const Language& language);
[[nodiscard]] const Language& language_in_use();

// The text in the language in use; the English text itself when the catalog has none.
[[nodiscard]] std::string_view tr(std::string_view english);
// The same for a text that names a count: the plural form the count takes in that language.
[[nodiscard]] std::string_view trn(std::string_view singular, std::string_view plural, std::uint64_t n);
// tr with a context, for a word whose translation depends on where it stands.
[[nodiscard]] std::string_view trc(std::string_view context, std::string_view english);
// The message in the language in use, its values said in it too.
[[nodiscard]] std::string say(const Said& said);

// The same, for a language other than the one in use.
[[nodiscard]] std::string_view translate(const Language& language, std::string_view key);
[[nodiscard]] std::string_view translate_plural(const Language& language, std::string_view singular,
                                                std::string_view plural, std::uint64_t n);

}  // namespace lang

// The translated languages, generated from the catalogs by the build.
namespace lang::generated {
[[nodiscard]] std::span<const Language> translations();
}
