/*
 * Works out which characters a font can draw and keeps them as a set of pages, each 256 characters
 * wide and keyed by the character's upper bits. system_font_data loads a font file whole;
 * font_coverage turns such bytes into a Coverage, reading the character map's groups directly
 * where it can and asking the parser character by character otherwise. The operators then merge,
 * intersect or subtract sets, and runs lists one as ranges.
 */
#include "platform/system_fonts.h"

#include "platform/platform.h"

// The toolkit compiles its own private copy of this parser; this one is private to this file.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include "stb_truetype.h"
#pragma GCC diagnostic pop

#include <algorithm>
#include <climits>
#include <cstdint>

namespace platform {

// [SECTION] Character sets
namespace {
constexpr char32_t last_character = 0x10FFFF;
}

// U+0416 goes to page 4, bit 0x16. Values past the last code point are ignored.
void Coverage::set(char32_t c) {
  if (c <= last_character) pages_[c >> 8].set(c & 0xFF);
}

// Works page by page: 0x1F0 to 0x310 sets bits F0 to FF of page 1, page 2 in one step, then bits
// 00 to 10 of page 3. With the end clamped, end + 1 cannot wrap round; a reversed range sets
// nothing.
void Coverage::set(char32_t first, char32_t last) {
  last = std::min(last, last_character);
  for (char32_t c = first; c <= last;) {
    Page& page = pages_[c >> 8];
    char32_t end = std::min<char32_t>(last, c | 0xFF);
    if ((c & 0xFF) == 0 && end - c == 0xFF) {
      page.set();
    } else {
      for (char32_t i = c; i <= end; ++i) page.set(i & 0xFF);
    }
    c = end + 1;
  }
}

bool Coverage::test(char32_t c) const {
  // Looked up with find, since indexing would add an empty page.
  auto page = pages_.find(c >> 8);
  return page != pages_.end() && page->second.test(c & 0xFF);
}

Coverage& Coverage::operator|=(const Coverage& other) {
  for (const auto& [index, page] : other.pages_) pages_[index] |= page;
  return *this;
}

Coverage& Coverage::operator&=(const Coverage& other) {
  for (auto page = pages_.begin(); page != pages_.end();) {
    auto theirs = other.pages_.find(page->first);
    if (theirs != other.pages_.end()) page->second &= theirs->second;
    // Drops pages the other set lacks and pages left empty; erase returns the next one, so the
    // loop advances either way.
    page = theirs == other.pages_.end() || page->second.none() ? pages_.erase(page) : std::next(page);
  }
  return *this;
}

Coverage& Coverage::operator-=(const Coverage& other) {
  for (const auto& [index, theirs] : other.pages_) {
    auto page = pages_.find(index);
    if (page == pages_.end()) continue;
    page->second &= ~theirs;
    if (page->second.none()) pages_.erase(page);
  }
  return *this;
}

std::vector<std::pair<char32_t, char32_t>> Coverage::runs() const {
  std::vector<std::pair<char32_t, char32_t>> out;
  for (const auto& [index, page] : pages_) {
    for (std::size_t bit = 0; bit < page.size(); ++bit) {
      if (!page.test(bit)) continue;
      char32_t c = static_cast<char32_t>(index << 8 | bit);
      // Extends the last run when the character follows it directly, even across pages: 41, 42, 44
      // give (41, 42) and (44, 44). This relies on pages coming in ascending order.
      if (!out.empty() && out.back().second + 1 == c)
        out.back().second = c;
      else
        out.emplace_back(c, c);
    }
  }
  return out;
}

// [SECTION] What a font covers
namespace {

// The caller checks the bounds, and length is at most 4; the bytes 00 0C give 12.
std::uint32_t big_endian(std::span<const unsigned char> bytes, std::size_t at, int length) {
  std::uint32_t value = 0;
  for (int i = 0; i < length; ++i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// A character map of groups (formats 12 and 13, the ones reaching beyond U+FFFF) read group by group:
// asking for each of the 1.1 million code points would take far longer. False when the map is not one.
bool read_groups(std::span<const unsigned char> bytes, std::size_t map, Coverage& covered) {
  if (map + 16 > bytes.size()) return false;
  std::uint32_t format = big_endian(bytes, map, 2);
  if (format != 12 && format != 13) return false;
  std::uint32_t groups = big_endian(bytes, map + 12, 4);
  // Each group takes 12 bytes after the 16-byte header, so 100 remaining bytes hold at most 8.
  // Dividing avoids overflow from a huge count. Every false return comes before covered is
  // touched, so the fallback starts from an empty set.
  if (groups > (bytes.size() - map - 16) / 12) return false;
  for (std::uint32_t i = 0; i < groups; ++i) {
    std::size_t at = map + 16 + std::size_t{i} * 12;
    char32_t first = big_endian(bytes, at, 4), last = big_endian(bytes, at + 4, 4);
    std::uint32_t glyph = big_endian(bytes, at + 8, 4);
    // Glyph 0 is the font's "missing" box: format 12 counts up from the group's glyph, 13 maps all to it.
    if (glyph == 0 && (format == 13 || first == last)) continue;
    // Only the group's first character maps to glyph 0 here: 0x40 to 0x5A starting at glyph 0
    // covers 0x41 to 0x5A.
    if (glyph == 0) ++first;
    // Control characters are left out, as in the fallback loop that starts at 0x20.
    first = std::max<char32_t>(first, 0x20);
    if (first <= last) covered.set(first, last);
  }
  return true;
}

}  // namespace

std::optional<Coverage> font_coverage(std::span<const unsigned char> bytes, int index) {
  // The parser works with int offsets, which sets the size limit.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  // Negative when the file holds no font with this index.
  int offset = stbtt_GetFontOffsetForIndex(bytes.data(), index);
  stbtt_fontinfo info;
  if (offset < 0 || !stbtt_InitFont(&info, bytes.data(), offset)) return std::nullopt;
  Coverage covered;
  if (!read_groups(bytes, static_cast<std::size_t>(info.index_map), covered)) {
    // The other formats reach no further than U+FFFF.
    for (char32_t c = 0x20; c < 0x10000; ++c)
      if (stbtt_FindGlyphIndex(&info, static_cast<int>(c)) != 0) covered.set(c);
  }
  return covered;
}

std::optional<std::vector<unsigned char>> system_font_data(const SystemFont& font) {
  auto path = from_utf8(font.file);
  std::error_code error;
  auto length = std::filesystem::file_size(path, error);
  if (error || length == 0 || length > static_cast<std::uintmax_t>(INT_MAX)) return std::nullopt;
  std::FILE* file = open_file(path, "rb");
  if (!file) return std::nullopt;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
  // A file that shrank after it was measured gives nothing, rather than a font padded with zeros.
  bool complete = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  if (!complete) return std::nullopt;
  return bytes;
}

}  // namespace platform
