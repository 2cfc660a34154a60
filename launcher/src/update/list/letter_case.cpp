#include "update/list/letter_case.h"

#include <array>

#include "update/list/upper_case_table.h"

namespace update {
namespace {

// The whole plane at once: list paths are folded for every line of large lists.
const std::array<char16_t, 0x10000>& upper_table() {
  static const auto table = [] {
    std::array<char16_t, 0x10000> out{};
    for (std::size_t unit = 0; unit < out.size(); ++unit) out[unit] = static_cast<char16_t>(unit);
    for (const auto& run : upper_runs)
      for (std::uint32_t unit = run.first; unit <= run.last; unit += run.stride)
        out[unit] = static_cast<char16_t>(static_cast<std::int32_t>(unit) + run.delta);
    return out;
  }();
  return table;
}

// The length of the UTF-8 character at the start of text and its code point; 0 when the bytes there are
// no UTF-8 (a stray continuation byte, a cut or overlong sequence, a surrogate, past U+10FFFF).
std::size_t decode(std::string_view text, char32_t& code) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  std::size_t length = lead < 0x80             ? 1
                       : (lead & 0xE0) == 0xC0 ? 2
                       : (lead & 0xF0) == 0xE0 ? 3
                       : (lead & 0xF8) == 0xF0 ? 4
                                               : 0;
  if (length == 0 || length > text.size()) return 0;
  code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void encode(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

char16_t upper_case(char16_t unit) { return upper_table()[unit]; }

std::string fold_case(std::string_view path) {
  const auto& table = upper_table();
  std::string out;
  out.reserve(path.size());
  while (!path.empty()) {
    char32_t code = 0;
    std::size_t length = decode(path, code);
    if (length == 0 || code > 0xFFFF) {
      // Copied as they are: a character past the plane whole, a byte that is no UTF-8 alone.
      out.append(path.substr(0, length == 0 ? 1 : length));
      path.remove_prefix(length == 0 ? 1 : length);
      continue;
    }
    // The table maps no unit of the plane to a surrogate or past U+FFFF, so the result is UTF-8 again.
    encode(table[code], out);
    path.remove_prefix(length);
  }
  return out;
}

}  // namespace update
