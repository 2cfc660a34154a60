/*
 * Builds messages as trees of English patterns and literal values, and flattens them to text: the
 * nested values are rendered first, then fill puts them into the pattern's placeholders.
 */
#include "main/lang/said.h"

Said words(std::string key, std::vector<Said> values) { return {std::move(key), std::move(values), false}; }

Said as_is(std::string text) { return {std::move(text), {}, true}; }

std::string fill(std::string_view pattern, std::span<const std::string> values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    if (pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // "%s", or "%N$s" with N counted from 1.
    std::size_t at = i + 1, number = 0;
    while (at < pattern.size() && pattern[at] >= '0' && pattern[at] <= '9')
      number = number * 10 + static_cast<std::size_t>(pattern[at++] - '0');
    bool numbered = number > 0 && at + 1 < pattern.size() && pattern[at] == '$' && pattern[at + 1] == 's';
    bool plain = at == i + 1 && pattern[at] == 's';
    // A percent sign that starts no known placeholder stays as written, as in "5% off".
    if (!numbered && !plain) {
      out += pattern[i];
      continue;
    }
    // Only a plain "%s" advances next: with the values a and b, "%2$s %s" gives "b a". An index
    // past the values inserts nothing.
    std::size_t index = numbered ? number - 1 : next++;
    if (index < values.size()) out += values[index];
    i = numbered ? at + 1 : at;
  }
  return out;
}

std::string english(const Said& said) {
  if (said.as_is) return said.text;
  std::vector<std::string> values;
  for (const Said& value : said.values) values.push_back(english(value));
  return fill(said.text, values);
}
