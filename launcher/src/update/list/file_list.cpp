#include "update/list/file_list.h"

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

void read_line(std::string_view line, FileList& list) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto first = line.find('\t');
  if (first == std::string_view::npos) return;
  auto second = line.find('\t', first + 1);
  if (second == std::string_view::npos) return;
  if (line.find('\t', second + 1) != std::string_view::npos) return;
  std::string_view hash = line.substr(0, first);
  std::string_view size = line.substr(first + 1, second - first - 1);
  std::string_view path = line.substr(second + 1);
  if (!safe_path(path) || hash.size() != 64) return;
  Entry entry;
  entry.hash.assign(hash);
  for (char& c : entry.hash)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!parse_size(size, entry.size)) return;
  // Lists are usually written in map order: then each line goes to the end without a search.
  if (list.empty() || std::prev(list.end())->first < path) {
    list.emplace_hint(list.end(), std::string(path), std::move(entry));
    return;
  }
  list.insert_or_assign(std::string(path), std::move(entry));
}

}  // namespace

FileList parse(std::string_view text) {
  FileList list;
  while (!text.empty()) {
    auto end = text.find('\n');
    read_line(text.substr(0, end), list);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return list;
}

std::string render(const FileList& list) {
  std::string out;
  for (const auto& [path, entry] : list) {
    out += entry.hash;
    out += '\t';
    out += std::to_string(entry.size);
    out += '\t';
    out += path;
    out += '\n';
  }
  return out;
}

namespace {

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

bool safe_part(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  // Windows drops a trailing dot or space from a name, so "a." would be the file "a".
  if (part.back() == '.' || part.back() == ' ') return false;
  return !device_name(part);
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

std::vector<std::string> todo(const FileList& server, const FileList& local_list, const std::filesystem::path& dir) {
  std::vector<const FileList::value_type*> items;
  items.reserve(server.size());
  for (const auto& item : server) items.push_back(&item);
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
  std::vector<std::string> out;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (pending[i]) out.push_back(items[i]->first);
  return out;
}

}  // namespace update
