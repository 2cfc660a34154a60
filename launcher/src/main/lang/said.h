// A message for the player kept in a form every language can say: the English sentence with its
// placeholders, which is the catalogs' key, and the values that fill them. Worker threads make these;
// the screen says them in the language chosen when it paints them, so a switch reaches them too.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Placeholders are C's: "%s" in turn, or "%1$s" by number (so a language may put the values in another
// order), and "%%" for a percent sign; every value is text.
struct Said {
  std::string text;          // the key, or the text itself when `as_is`
  std::vector<Said> values;  // what fills the placeholders, in the English order
  bool as_is = false;        // shown as it comes: a path, a system's text, a server's own words
  bool operator==(const Said&) const = default;
};

// A sentence from the catalogs. The name is the keyword the catalog check extracts texts by.
[[nodiscard]] Said words(std::string key, std::vector<Said> values = {});
[[nodiscard]] Said as_is(std::string text);

// The pattern with its placeholders replaced by the values; a placeholder without a value stays empty.
[[nodiscard]] std::string fill(std::string_view pattern, std::span<const std::string> values);
// The message in English, as the catalogs' keys write it.
[[nodiscard]] std::string english(const Said& said);
