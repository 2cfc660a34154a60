// The rows of a file list: one fixed row per file, the paths kept in one block of text.
#include <algorithm>
#include <cstdlib>

#include "update/list/file_list.h"

namespace update {
namespace {

// Takes lower-case hex only; any other character, "A" to "F" included, gives -1, which set_entry
// would shift into the digest unchecked. So it may only see text that digest_text has accepted.
int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr char digits[] = "0123456789abcdef";

}  // namespace

// The strings in items end with the initializer list, so each path is copied into own_.
FileList::FileList(std::initializer_list<std::pair<std::string, Entry>> items) {
  reserve(items.size());
  for (const auto& [path, entry] : items) append(path, entry.hash, entry.size, true);
  finish();
}

// Fills in everything but the path fields, so insert_or_assign can reuse it on a row already in
// place.
void FileList::set_entry(Row& row, std::string_view hash, std::uint64_t size) {
  row.size = size;
  if (digest_text(hash)) {
    row.kind = Kind::digest;
    // Two hex characters make one byte: "a7" gives 10 << 4 | 7 = 167. entry_of reverses this.
    for (std::size_t i = 0; i < 32; ++i)
      row.digest[i] = static_cast<std::uint8_t>(nibble(hash[2 * i]) << 4 | nibble(hash[2 * i + 1]));
  } else if (hash == unverified) {
    row.kind = Kind::unverified;
  } else {
    // Never a file's SHA-256, so rare: kept whole beside the rows.
    row.kind = Kind::other;
    // The first four bytes of digest hold the index into others_, and entry_of reads them back the
    // same way. Replacing or erasing a row leaves its text in others_, so the other rows' indexes
    // stay valid.
    auto index = static_cast<std::uint32_t>(others_.size());
    others_.emplace_back(hash);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&index), sizeof index, row.digest.begin());
  }
}

// Offsets run through borrowed_ first and then own_, as if they were one text. With 100 bytes
// borrowed and 20 owned, a new own path gets 120, which path_view turns back into 20 within own_.
// Changing the size of borrowed_ afterwards would shift every own path.
FileList::Row FileList::make_row(std::string_view path, std::string_view hash, std::uint64_t size, bool own_path) {
  Row row;
  std::size_t at;
  if (own_path) {
    at = borrowed_.size() + own_.size();
    own_.append(path);
  } else {
    // Without own_path, path must be a view into borrowed_ itself, or this difference means
    // nothing.
    at = static_cast<std::size_t>(path.data() - borrowed_.data());
  }
  // The lists read are bounded far below 4 GiB of text; a list this large is a fault of ours.
  if (at + path.size() > UINT32_MAX || path.size() >= (1u << 30)) std::abort();
  row.path_at = static_cast<std::uint32_t>(at);
  row.path_size = static_cast<std::uint32_t>(path.size()) & ((1u << 30) - 1);
  set_entry(row, hash, size);
  return row;
}

void FileList::append(std::string_view path, std::string_view hash, std::uint64_t size, bool own_path) {
  // An equal path clears sorted_ as well, so finish also runs for duplicates in otherwise ordered
  // input.
  if (sorted_ && !rows_.empty() && !(path_of(rows_.size() - 1) < path)) sorted_ = false;
  rows_.push_back(make_row(path, hash, size, own_path));
}

void FileList::finish() {
  if (sorted_) return;
  sorted_ = true;
  // Stability keeps rows with equal paths in the order they were read, which the loop below relies
  // on.
  std::stable_sort(rows_.begin(), rows_.end(),
                   [this](const Row& a, const Row& b) { return path_view(a) < path_view(b); });
  // Of rows with one path, the last read wins.
  std::size_t out = 0;
  // Only the last row of each run of equal paths is kept: a=1, b=2, a=3 sorts to a=1, a=3, b=2 and
  // leaves a=3, b=2. Since out never passes i, no unread row is overwritten.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (i + 1 < rows_.size() && path_view(rows_[i]) == path_view(rows_[i + 1])) continue;
    rows_[out++] = rows_[i];
  }
  rows_.resize(out);
}

// A view into own_ holds only until own_ next grows.
std::string_view FileList::path_view(const Row& row) const {
  if (row.path_at < borrowed_.size()) return borrowed_.substr(row.path_at, row.path_size);
  return std::string_view(own_).substr(row.path_at - borrowed_.size(), row.path_size);
}

std::string_view FileList::path_of(std::size_t row) const { return path_view(rows_[row]); }

Entry FileList::entry_of(std::size_t index) const {
  const Row& row = rows_[index];
  Entry entry;
  entry.size = row.size;
  switch (row.kind) {
    case Kind::digest:
      entry.hash.resize(64);
      for (std::size_t i = 0; i < 32; ++i) {
        entry.hash[2 * i] = digits[row.digest[i] >> 4];
        entry.hash[2 * i + 1] = digits[row.digest[i] & 15];
      }
      break;
    case Kind::unverified:
      entry.hash = unverified;
      break;
    case Kind::other: {
      std::uint32_t other = 0;
      std::copy_n(row.digest.begin(), sizeof other, reinterpret_cast<std::uint8_t*>(&other));
      entry.hash = others_[other];
      break;
    }
  }
  return entry;
}

// The binary search needs the rows in order, so after unordered appends finish must run first.
std::size_t FileList::lower_bound(std::string_view path) const {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), path,
                             [this](const Row& row, std::string_view key) { return path_view(row) < key; });
  return static_cast<std::size_t>(it - rows_.begin());
}

FileList::const_iterator FileList::find(std::string_view path) const {
  std::size_t row = lower_bound(path);
  if (row == rows_.size() || path_of(row) != path) return end();
  return {this, row};
}

Entry FileList::at(std::string_view path) const {
  auto found = find(path);
  if (found == end()) std::abort();  // callers ask only for listed paths
  return entry_of(found.row());
}

void FileList::insert_or_assign(std::string_view path, const Entry& entry) {
  std::size_t row = lower_bound(path);
  if (row < rows_.size() && path_of(row) == path) {
    set_entry(rows_[row], entry.hash, entry.size);
    return;
  }
  // Inserting at the lower bound keeps the rows sorted without another finish; the path's text
  // still goes to the end of own_.
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(row), make_row(path, entry.hash, entry.size, true));
}

void FileList::erase(std::string_view path) {
  if (auto found = find(path); found != end()) erase(found);
}

FileList::const_iterator FileList::erase(const_iterator position) {
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(position.row()));
  // The same index now names the row that followed, or equals end() if the last one was erased.
  return {this, position.row()};
}

// Needs one flag per row, by current index. The remaining rows keep their order, so lookups still
// work.
void FileList::erase_rows(const std::vector<bool>& drop) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (!drop[i]) rows_[out++] = rows_[i];
  rows_.resize(out);
}

// Compares paths and entries rather than raw rows, because equal lists may differ in text offsets
// and others_ indexes.
bool FileList::operator==(const FileList& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (path_of(i) != other.path_of(i) || entry_of(i) != other.entry_of(i)) return false;
  return true;
}

}  // namespace update
