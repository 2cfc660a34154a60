/*
 * Validates, trims and shortens UTF-8 text, and reads, writes, replaces and compares whole files.
 * The text functions count in bytes but keep characters whole, telling a continuation byte by its
 * top bits, 10. Replacing and comparing by pieces share one scheme: the caller's function hands
 * over the content in order, and a running offset places each piece in the file, so the content
 * need not be in memory at once.
 */
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/file.h"
#include "platform/platform.h"

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    char32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // The character's last byte sits at i + extra, so a lone C3 at the end of the text stops here,
    // before the loop reads past it.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    // The table is indexed by the count of continuation bytes. C0 80 decodes to 0, below 0x80, and
    // ED A0 80 to 0xD800, so both are refused.
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

namespace {

// Length of the Unicode white-space character at the start of text, or 0.
std::size_t space_at_front(std::string_view text) {
  static constexpr std::string_view spaces[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                                "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
                                                "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  if (text.empty()) return 0;
  char c = text.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (auto space : spaces)
    if (text.starts_with(space)) return space.size();
  return 0;
}

std::size_t space_at_back(std::string_view text) {
  if (text.empty()) return 0;
  char c = text.back();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // The listed spaces are two or three bytes long. The match must fill the whole tail, or a space
  // followed by another byte would count as well.
  for (std::size_t n = 2; n <= 3 && n <= text.size(); ++n)
    if (space_at_front(text.substr(text.size() - n)) == n) return n;
  return 0;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// The result points into the caller's bytes and is empty when the text is all white space.
std::string_view trim(std::string_view text) {
  while (std::size_t n = space_at_front(text)) text.remove_prefix(n);
  while (std::size_t n = space_at_back(text)) text.remove_suffix(n);
  return text;
}

Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t limit) {
  std::unique_ptr<std::FILE, FileCloser> file(platform::open_file(path, "rb"));
  if (!file) return failure(platform::display(path) + ": " + std::strerror(errno));
  auto too_big = [&] { return failure(platform::display(path) + ": larger than " + std::to_string(limit) + " bytes"); };
  std::string bytes;
  std::error_code ignored;
  // The size is only an early check and a hint for reserving; when it can't be had, the loop below
  // still enforces the limit.
  if (auto size = std::filesystem::file_size(path, ignored); !ignored) {
    if (size > limit) return too_big();
    bytes.reserve(size);
  }
  char buffer[65536];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get())) {
    bytes.append(buffer, n);
    // Checked after each block, so a file that grows while being read overshoots by one buffer at
    // most. Exactly limit bytes still pass.
    if (bytes.size() > limit) return too_big();
  }
  // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
  if (std::ferror(file.get())) return failure(platform::display(path) + ": " + std::strerror(errno));
  return bytes;
}

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::unique_ptr<std::FILE, FileCloser> file(platform::open_file(path, "wb"));
  if (!file) return failure(platform::display(path) + ": " + std::strerror(errno));
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
    return failure(platform::display(path) + ": " + std::strerror(errno));
  // Buffered bytes may reach the file only now, so closing can fail too. Releasing first keeps the
  // deleter from closing it twice.
  if (std::fclose(file.release()) != 0) return failure(platform::display(path) + ": " + std::strerror(errno));
  return {};
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
  return replace_file(path, [bytes](const std::function<void(std::string_view)>& out) { out(bytes); });
}

// The content goes to a ".tmp" neighbour, which takes the real name only after being written,
// flushed and closed; until then the old file stays as it was.
Status replace_file(const std::filesystem::path& path, const Pieces& pieces) {
  auto temporary = path;
  temporary += ".tmp";
  auto written = [&]() -> Status {
    auto file = platform::open_write(temporary, platform::Create::Fresh);
    if (!file) return failure(file.error());
    Status status;
    std::uint64_t at = 0;
    pieces([&](std::string_view piece) {
      // The producer can't be told to stop, so pieces after a failure are dropped and the first
      // error is kept.
      if (!status) return;
      status = platform::write_at(*file, at, {reinterpret_cast<const unsigned char*>(piece.data()), piece.size()});
      at += piece.size();
    });
    if (!status) return status;
    if (auto flushed = platform::flush(*file); !flushed) return flushed;
    if (auto closed = platform::close(*file); !closed) return closed;
    return platform::rename_durable(temporary, path);
  }();
  // Every failure above ends here, so no early return has to tidy up the temporary itself.
  if (!written) platform::remove_name(temporary);
  return written;
}

bool same_bytes(const std::filesystem::path& path, const Pieces& pieces) {
  auto file = platform::open_read(path);
  if (!file) return false;
  bool same = true;
  std::uint64_t at = 0;
  std::vector<unsigned char> buffer;
  pieces([&](std::string_view piece) {
    // A piece may be a whole list: compared a bounded part at a time.
    while (same && !piece.empty()) {
      std::size_t part = std::min<std::size_t>(piece.size(), 1 << 20);
      buffer.resize(part);
      std::size_t have = 0;
      while (have < part) {
        auto got = platform::read_at(*file, at + have, std::span(buffer).subspan(have));
        // An error or an early end leaves have below part, which counts as a difference.
        if (!got || *got == 0) break;
        have += *got;
      }
      same = have == part && std::memcmp(buffer.data(), piece.data(), part) == 0;
      at += part;
      piece.remove_prefix(part);
    }
  });
  if (!same) return false;
  // The pieces may match only the start of a longer file, so one more read must find nothing.
  unsigned char more;
  auto got = platform::read_at(*file, at, std::span(&more, 1));
  return got && *got == 0;
}

// The limit excludes the three-byte ellipsis. Cutting "aéb" at 2 would split the é, so end steps
// back to 1 and gives "a…".
std::string cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "\xE2\x80\xA6";
}

// With 20 ASCII bytes, limit 10 and tail 4, this keeps the first 6 and the last 4 around the
// ellipsis. A tail that leaves no room for a start falls back to a plain cut.
std::string cut_middle(std::string_view text, std::size_t limit, std::size_t tail) {
  if (text.size() <= limit || tail >= limit) return cut(text, limit);
  std::size_t from = text.size() - tail;
  while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
  return cut(text, limit - tail) + std::string(text.substr(from));
}
