/*
 * Turns an English text into the language in use by a binary search in that language's sorted
 * entries, falling back to the English where a translation is absent. The list of languages is
 * built on first use and stays put, so one atomic pointer into it can record the current choice.
 * The short calls tr, trn and trc take that language and hand over to translate and
 * translate_plural, while say applies tr through a whole message tree.
 */
#include "main/lang/catalog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

namespace lang {

namespace {

int english_plural(std::uint64_t n) { return n == 1 ? 0 : 1; }

std::vector<Language> all_languages() {
  std::vector<Language> out{{"en", "English", "enUS enGB", "en", english_plural, {}}};
  for (const Language& language : generated::translations()) out.push_back(language);
  return out;
}

// Null until a language is chosen, which language_in_use reads as English.
std::atomic<const Language*> in_use{nullptr};

bool same_ascii(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

const Entry* lookup(const Language& language, std::string_view key) {
  auto found = std::lower_bound(language.entries.begin(), language.entries.end(), key,
                                [](const Entry& entry, std::string_view k) { return entry.key < k; });
  if (found == language.entries.end() || found->key != key) return nullptr;
  return &*found;
}

// The index-th of the forms joined by "\0"; none when there are fewer.
std::string_view form(std::string_view forms, int index) {
  // Each pass drops one form and its separator: with "a\0b", index 1 leaves "b", while index 2
  // finds no further separator and gives an empty view.
  for (int i = 0; i < index; ++i) {
    auto end = forms.find('\0');
    if (end == std::string_view::npos) return {};
    forms.remove_prefix(end + 1);
  }
  return forms.substr(0, forms.find('\0'));
}

}  // namespace

std::span<const Language> languages() {
  static const std::vector<Language> all = all_languages();
  return all;
}

const Language& english_language() { return languages().front(); }

const Language* find_language(std::string_view tag) {
  for (const Language& language : languages())
    if (same_ascii(language.tag, tag)) return &language;
  return nullptr;
}

void use_language(const Language& language) { in_use.store(&language); }

const Language& language_in_use() {
  const Language* language = in_use.load();
  return language ? *language : english_language();
}

std::string_view translate(const Language& language, std::string_view key) {
  const Entry* entry = lookup(language, key);
  return entry && !entry->forms.empty() ? form(entry->forms, 0) : key;
}

std::string_view translate_plural(const Language& language, std::string_view singular, std::string_view plural,
                                  std::uint64_t n) {
  const Entry* entry = lookup(language, singular);
  if (entry) {
    // A missing or empty form falls through to the English pair, chosen by the English rule.
    std::string_view chosen = form(entry->forms, language.plural(n));
    if (!chosen.empty()) return chosen;
  }
  return n == 1 ? singular : plural;
}

std::string_view tr(std::string_view english) { return translate(language_in_use(), english); }

std::string_view trn(std::string_view singular, std::string_view plural, std::uint64_t n) {
  return translate_plural(language_in_use(), singular, plural, n);
}

std::string_view trc(std::string_view context, std::string_view english) {
  std::string key = std::string(context) + '\x04' + std::string(english);
  std::string_view said = translate(language_in_use(), key);
  // On a miss translate returns the view of key itself, so an equal address means no translation.
  // The English is returned then, because key carries the context and dies with this call.
  return said.data() == key.data() ? english : said;
}

std::string say(const Said& said) {
  if (said.as_is) return said.text;
  std::vector<std::string> values;
  for (const Said& value : said.values) values.push_back(say(value));
  return fill(tr(said.text), values);
}

}  // namespace lang
