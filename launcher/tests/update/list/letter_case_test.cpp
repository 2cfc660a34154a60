#include "update/list/letter_case.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
#include <fstream>
#include <map>
#include <sstream>

using namespace update;

namespace {

std::string utf8(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

bool surrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

}  // namespace

// Names Windows holds for one file, and names it keeps apart.
TEST(LetterCase, OneFileOrTwoAsWindowsSeesThem) {
  struct Case {
    const char* a;
    const char* b;
    bool one;
  };
  const Case cases[] = {
      {"Data/Patch-X.MPQ", "data/patch-x.mpq", true},
      {"\xCE\x86.txt", "\xCE\xAC.txt", true},  // Ά ά
      {"\xCE\x88\xCE\x89\xCE\x8A\xCE\x8C\xCE\x8E\xCE\x8F", "\xCE\xAD\xCE\xAE\xCE\xAF\xCF\x8C\xCF\x8D\xCF\x8E",
       true},                                          // Έ Ή Ί Ό Ύ Ώ, έ ή ί ό ύ ώ
      {"\xCE\xAA\xCE\xAB", "\xCF\x8A\xCF\x8B", true},  // Ϊ Ϋ, ϊ ϋ
      {"\xCF\x82", "\xCE\xA3", true},                  // final ς, Σ
      {"\xCF\x82", "\xCF\x83", true},                  // ς, σ
      {"\xCE\xA9", "\xCF\x89", true},                  // Ω ω
      {"\xD2\x90", "\xD2\x91", true},                  // Ґ ґ
      {"\xD0\x81\xD0\xAF", "\xD1\x91\xD1\x8F", true},  // Ё Я, ё я
      {"\xD0\x9F\xD0\xB0\xD1\x82\xD1\x87", "\xD0\xBF\xD0\x90\xD0\xA2\xD0\xA7", true},  // Патч пАТЧ
      {"\xC3\xBF", "\xC5\xB8", true},                                                  // ÿ Ÿ
      {"\xC2\xB5", "\xCE\x9C", true},                                                  // µ, Greek Μ
      {"\xC3\x84rger", "\xC3\xA4rger", true},                                          // Ä ä
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "\xC5\x82\xC3\x93"
       "D\xC5\xB9",
       true},  // Łódź łÓDŹ
      {"\xC4\x8C\xC5\x98\xC5\xBD\xC4\x9A\xC5\xAE", "\xC4\x8D\xC5\x99\xC5\xBE\xC4\x9B\xC5\xAF", true},  // ČŘŽĚŮ čřžěů
      {"\xC4\x80", "\xC4\x81", true},                                                                  // Ā ā
      {"\xC4\xB1", "i", true},                                                                         // dotless ı, i
      {"\xC4\xB1", "I", true},                                                                         // ı, I
      {"\xC5\xBF", "S", true},                                                                         // long ſ, S
      {"\xEF\xBC\xA1", "\xEF\xBD\x81", true},           // fullwidth Ａ ａ
      {"\xE2\x84\xAA", "k", false},                     // Kelvin sign, k
      {"\xE2\x84\xAA", "K", false},                     // Kelvin sign, K
      {"\xC4\xB0", "i", false},                         // İ has no simple mapping from i
      {"\xC3\x9F", "SS", false},                        // ß has no simple upper-case letter
      {"\xC3\x9F", "\xE1\xBA\x9E", false},              // ß, capital ẞ
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", false},  // Deseret 𐐀 𐐨: beyond the plane
      {"a", "b", false},
      {"Data/x", "Data/y", false},
  };
  for (const auto& [a, b, one] : cases) EXPECT_EQ(fold_case(a) == fold_case(b), one) << a << " | " << b;
}

// Bytes that are no UTF-8 and characters past the plane pass unchanged, and nothing else is lost.
TEST(LetterCase, OtherBytesStayAsTheyAre) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a\xFF"
       "b",
       "A\xFF"
       "B"},
      {"\xC3", "\xC3"},                                  // cut short
      {"\xC0\xAF", "\xC0\xAF"},                          // overlong "/"
      {"\xED\xA0\x80x", "\xED\xA0\x80X"},                // an encoded surrogate
      {"\xF0\x90\x90\xA8z", "\xF0\x90\x90\xA8Z"},        // 𐐨 keeps its case
      {"\xEF\xBF\xBF\xC3\xA4", "\xEF\xBF\xBF\xC3\x84"},  // U+FFFF, ä
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(fold_case(in), out) << in;
}

// Every unit of the plane against the Unicode data the table was made from: the checked-in table is
// neither stale nor mis-expanded.
TEST(LetterCase, TableIsUnicodesSimpleUpperCase) {
  const char* source = "/usr/share/unicode/UnicodeData.txt";
  std::ifstream data(source);
  ASSERT_TRUE(data) << source << " is missing: the unicode-data package provides it";
  std::map<char32_t, char32_t> upper;
  std::string line;
  while (std::getline(data, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ';');) fields.push_back(field);
    if (fields.size() < 13 || fields[12].empty()) continue;
    upper[std::stoul(fields[0], nullptr, 16)] = std::stoul(fields[12], nullptr, 16);
  }
  ASSERT_GT(upper.size(), 1000u);
  int differences = 0;
  for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
    auto found = upper.find(unit);
    char32_t want = found != upper.end() && found->second <= 0xFFFF ? found->second : unit;
    if (upper_case(static_cast<char16_t>(unit)) != want && ++differences <= 10)
      ADD_FAILURE() << std::hex << "U+" << std::uint32_t(unit) << ": "
                    << std::uint32_t(upper_case(static_cast<char16_t>(unit))) << " instead of " << std::uint32_t(want);
  }
  EXPECT_EQ(differences, 0);
}

// The C library's own case mapping in a UTF-8 locale agrees on every character of the plane.
TEST(LetterCase, AgreesWithTheCLibrary) {
  std::string before = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  int differences = 0;
  for (char32_t code = 0; code <= 0xFFFF; ++code) {
    if (surrogate(code)) continue;
    auto want = static_cast<char32_t>(std::towupper(static_cast<wint_t>(code)));
    // Windows maps units of the plane only; the C library would not be asked otherwise.
    if (want > 0xFFFF) want = code;
    if (fold_case(utf8(code)) != utf8(want) && ++differences <= 10)
      ADD_FAILURE() << std::hex << "U+" << std::uint32_t(code) << " folds to " << fold_case(utf8(code))
                    << ", towupper gives U+" << std::uint32_t(want);
  }
  std::setlocale(LC_CTYPE, before.c_str());
  EXPECT_EQ(differences, 0);
}
