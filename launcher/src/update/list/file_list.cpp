#include "update/list/file_list.h"

#include "platform/file.h"
#include "platform/platform.h"
#include "text.h"

#include <algorithm>
#include <charconv>
#include <thread>
#include <system_error>

namespace update {
namespace {

// An optional single "+", then one or more ASCII digits; nothing else, no overflow.
bool parse_size(std::string_view text, std::uint64_t& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// A hash is at least 64 bytes, a tab, a digit, a tab and one byte of path: a bound on a text's lines.
constexpr std::size_t shortest_line = 68;

void read_line(std::string_view line, FileList& list, bool own_path) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto first = line.find('\t');
  if (first == std::string_view::npos) return;
  auto second = line.find('\t', first + 1);
  if (second == std::string_view::npos) return;
  if (line.find('\t', second + 1) != std::string_view::npos) return;
  std::string_view hash = line.substr(0, first);
  std::string_view size_text = line.substr(first + 1, second - first - 1);
  std::string_view path = line.substr(second + 1);
  if (!safe_path(path) || hash.size() != 64) return;
  std::uint64_t size = 0;
  if (!parse_size(size_text, size)) return;
  char lower[64];
  for (std::size_t i = 0; i < 64; ++i) {
    char c = hash[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  list.append(path, {lower, 64}, size, own_path);
}

void read_lines(std::string_view text, FileList& list, bool own_path) {
  while (!text.empty()) {
    auto end = text.find('\n');
    read_line(text.substr(0, end), list, own_path);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

FileList parse_text(std::string_view text, bool own_path) {
  FileList list;
  if (!own_path) list.borrow(text);
  list.reserve(text.size() / shortest_line + 1, own_path ? text.size() : 0);
  read_lines(text, list, own_path);
  list.finish();
  return list;
}

}  // namespace

FileList parse(std::string_view text) { return parse_text(text, true); }

FileList parse_in_place(std::string_view text) { return parse_text(text, false); }

FileList parse_file(const std::filesystem::path& path) {
  FileList list;
  auto file = platform::open_read(path);
  if (!file) return list;
  auto length = platform::length(*file);
  if (!length) return list;
  // Bounds, not needs: pages never written are never taken from the system.
  list.reserve(static_cast<std::size_t>(*length / shortest_line + 1), static_cast<std::size_t>(*length));
  // Whole lines at a time: a piece ends at its last line break and the rest starts the next one.
  std::string piece;
  std::vector<unsigned char> buffer(1 << 20);
  std::uint64_t at = 0;
  while (true) {
    auto got = platform::read_at(*file, at, buffer);
    if (!got) return {};
    at += *got;
    piece.append(reinterpret_cast<const char*>(buffer.data()), *got);
    std::size_t end = *got == 0 ? piece.size() : piece.rfind('\n');
    if (end != std::string::npos && end > 0) {
      std::string_view lines = std::string_view(piece).substr(0, end);
      if (!valid_utf8(lines)) return {};
      read_lines(lines, list, true);
      piece.erase(0, std::min(piece.size(), end + 1));
    }
    if (*got == 0) break;
  }
  list.finish();
  return list;
}

void write_list_with(const FileList& base, const std::vector<std::string_view>& paths,
                     const std::function<std::optional<Entry>(std::string_view)>& change,
                     const std::function<void(std::string_view)>& out) {
  std::string piece;
  auto line = [&](std::string_view path, const Entry& entry) {
    piece += entry.hash;
    piece += '\t';
    piece += std::to_string(entry.size);
    piece += '\t';
    piece += path;
    piece += '\n';
    if (piece.size() >= (256u << 10)) {
      out(piece);
      piece.clear();
    }
  };
  auto next = paths.begin();
  for (const auto& [path, entry] : base) {
    for (; next != paths.end() && *next < path; ++next)
      if (auto changed = change(*next)) line(*next, *changed);
    if (next != paths.end() && *next == path) {
      if (auto changed = change(*next)) line(path, *changed);
      ++next;
      continue;
    }
    line(path, entry);
  }
  for (; next != paths.end(); ++next)
    if (auto changed = change(*next)) line(*next, *changed);
  if (!piece.empty()) out(piece);
}

void write_list(const FileList& list, const std::function<void(std::string_view)>& out) {
  write_list_with(list, {}, {}, out);
}

std::string render(const FileList& list) {
  std::string out;
  write_list(list, [&](std::string_view piece) { out += piece; });
  return out;
}

namespace {

// The characters of UTF-8 text (which has been checked).
std::size_t characters(std::string_view text) {
  std::size_t out = 0;
  for (unsigned char c : text) out += (c & 0xC0) != 0x80;
  return out;
}

// Windows opens a device for these names in every folder, with any extension and in any letter case;
// COM and LPT take a digit from 0 to 9 or a superscript one, two or three.
bool device_name(std::string_view part) {
  std::string_view stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  // The longest device name, CONOUT$, has 7 characters; a longer stem need not be folded.
  if (stem.size() > 16) return false;
  std::string name = fold_case(stem);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (name == device) return true;
  if (!name.starts_with("COM") && !name.starts_with("LPT")) return false;
  std::string_view number = std::string_view(name).substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";  // ¹ ² ³
}

// On a volume that keeps short names, a name such as "LONGNA~1.MPQ" opens whichever long-named file owns
// that alias: a stem of at most 8 characters ending in "~" and digits, and at most one extension of at
// most 3 characters.
bool short_alias(std::string_view part) {
  auto dot = part.find('.');
  std::string_view stem = part.substr(0, dot);
  if (dot != std::string_view::npos) {
    std::string_view extension = part.substr(dot + 1);
    if (extension.find('.') != std::string_view::npos || characters(extension) > 3) return false;
  }
  if (characters(stem) > 8) return false;
  auto tilde = stem.rfind('~');
  if (tilde == std::string_view::npos || tilde + 1 == stem.size()) return false;
  for (char c : stem.substr(tilde + 1))
    if (c < '0' || c > '9') return false;
  return true;
}

bool safe_part(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  // Windows drops a trailing dot or space from a name, so "a." would be the file "a".
  if (part.back() == '.' || part.back() == ' ') return false;
  return !device_name(part) && !short_alias(part);
}

}  // namespace

bool safe_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  // Bytes that are no UTF-8 name no file Windows can hold.
  if (!valid_utf8(path)) return false;
  for (unsigned char c : path) {
    // Control characters (a NUL cuts the name short at the system call), the separators and drive
    // colon of other systems, and the characters Windows refuses in names.
    if (c < 0x20 || c == 0x7F) return false;
    if (c == '\\' || c == ':' || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') return false;
  }
  while (true) {
    auto end = path.find('/');
    if (!safe_part(path.substr(0, end))) return false;
    if (end == std::string_view::npos) return true;
    path.remove_prefix(end + 1);
  }
}

bool digest_text(std::string_view hash) {
  if (hash.size() != 64) return false;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::filesystem::path local(std::string_view path) {
  // Never through the standard library's own conversion, which throws on bytes that are no UTF-8.
  return platform::from_utf8(path);
}

std::vector<std::string_view> todo(const FileList& server, const FileList& local_list,
                                   const std::filesystem::path& dir) {
  std::vector<FileList::const_iterator> items;
  items.reserve(server.size());
  for (auto it = server.begin(); it != server.end(); ++it) items.push_back(it);
  std::vector<char> pending(items.size(), 0);
  auto decide = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const auto& [path, entry] = *items[i];
      auto length = platform::file_length(dir, local(path));
      auto known = local_list.find(path);
      // A stored entry that is no digest (the mark of an unverified file) vouches for nothing.
      pending[i] = !length || *length != entry.size || known == local_list.end() || known->second.size != entry.size ||
                   known->second.hash != entry.hash || !digest_text(known->second.hash);
    }
  };
  // Asking the file system about every file is the whole cost of a run with nothing to fetch; the
  // questions are independent, so large lists spread them over a few threads.
  constexpr std::size_t threads = 4;
  if (items.size() < 4096) {
    decide(0, items.size());
  } else {
    std::vector<std::jthread> helpers;
    std::size_t step = (items.size() + threads - 1) / threads;
    for (std::size_t begin = 0; begin < items.size(); begin += step)
      helpers.emplace_back(decide, begin, std::min(items.size(), begin + step));
  }
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (pending[i]) out.push_back(server.row_path(i));
  return out;
}

}  // namespace update
