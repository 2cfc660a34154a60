// The lists and records the engine keeps: the server's file list with the letter-case rule of its paths,
// the stored list, the record of unflushed files and the kept server texts.
// The server's file list: one line per file, "hash<TAB>size<TAB>path", and the rules for its paths.
#pragma once
#include <cstdint>
#include <filesystem>
#include <array>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/list/letter_case.h"

namespace update {

struct Entry {
  std::string hash;  // 64 bytes; ASCII letters lower-cased when read
  std::uint64_t size = 0;
  bool operator==(const Entry&) const = default;
};

// The files of a list, ordered by plain byte-wise comparison of their UTF-8 paths. A list at its
// bound holds hundreds of thousands of files, so each takes one small fixed row (the digest kept as
// its 32 bytes) and the paths sit in one block of text: either the list's own, or the text it was read
// from. Entries are handed out by value.
class FileList {
 public:
  using value_type = std::pair<std::string_view, Entry>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = FileList::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;
    struct Arrow {
      value_type item;
      const value_type* operator->() const { return &item; }
    };
    const_iterator() = default;
    const_iterator(const FileList* list, std::size_t row) : list_(list), row_(row) {}
    value_type operator*() const { return {list_->path_of(row_), list_->entry_of(row_)}; }
    Arrow operator->() const { return {**this}; }
    const_iterator& operator++() {
      ++row_;
      return *this;
    }
    const_iterator operator++(int) {
      auto before = *this;
      ++row_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return row_ == other.row_; }
    [[nodiscard]] std::size_t row() const { return row_; }

   private:
    const FileList* list_ = nullptr;
    std::size_t row_ = 0;
  };
  using iterator = const_iterator;

  FileList() = default;
  FileList(std::initializer_list<std::pair<std::string, Entry>> items);
  FileList(const FileList& other) = default;
  FileList(FileList&& other) noexcept = default;
  FileList& operator=(const FileList& other) = default;
  FileList& operator=(FileList&& other) noexcept = default;

  [[nodiscard]] const_iterator begin() const { return {this, 0}; }
  [[nodiscard]] const_iterator end() const { return {this, rows_.size()}; }
  [[nodiscard]] std::size_t size() const { return rows_.size(); }
  [[nodiscard]] bool empty() const { return rows_.empty(); }
  [[nodiscard]] const_iterator find(std::string_view path) const;
  [[nodiscard]] bool contains(std::string_view path) const { return find(path) != end(); }
  // The entry of a listed path; the path must be listed.
  [[nodiscard]] Entry at(std::string_view path) const;
  // One change in place; a path not listed yet moves the rows after it, so many changes at once are
  // better written out as a new list.
  void insert_or_assign(std::string_view path, const Entry& entry);
  void erase(std::string_view path);
  const_iterator erase(const_iterator position);
  bool operator==(const FileList& other) const;
  // The path of a row, in list order; and every row marked true taken out at once.
  [[nodiscard]] std::string_view row_path(std::size_t row) const { return path_of(row); }
  void erase_rows(const std::vector<bool>& drop);

  // For the readers: rows in any order, then sorted once (the last row of a path wins).
  void reserve(std::size_t rows, std::size_t path_bytes = 0) {
    rows_.reserve(rows);
    own_.reserve(path_bytes);
  }
  void append(std::string_view path, std::string_view hash, std::uint64_t size, bool own_path);
  void borrow(std::string_view text) { borrowed_ = text; }
  void finish();

 private:
  enum class Kind : std::uint8_t { digest, unverified, other };
  struct Row {
    std::uint32_t path_at = 0;  // in the borrowed text, then in the list's own text after it
    std::uint32_t path_size : 30 = 0;
    Kind kind : 2 = Kind::digest;
    std::uint64_t size = 0;
    std::array<std::uint8_t, 32> digest{};  // for `other`: the index of its text in others_
  };
  [[nodiscard]] std::string_view path_view(const Row& row) const;
  [[nodiscard]] std::string_view path_of(std::size_t row) const;
  [[nodiscard]] Entry entry_of(std::size_t row) const;
  [[nodiscard]] std::size_t lower_bound(std::string_view path) const;
  void set_entry(Row& row, std::string_view hash, std::uint64_t size);
  Row make_row(std::string_view path, std::string_view hash, std::uint64_t size, bool own_path);

  std::string_view borrowed_;  // the text the list was read from, when it keeps paths there
  std::string own_;
  std::vector<std::string> others_;  // hashes that are neither a digest nor the unverified mark
  std::vector<Row> rows_;
  bool sorted_ = true;
};

[[nodiscard]] FileList parse(std::string_view text);
// The same list, whose paths stay in `text`: it must outlive the list and not change.
[[nodiscard]] FileList parse_in_place(std::string_view text);
// A stored list read piece by piece, never whole; an unreadable file or one that is no UTF-8 gives an
// empty list.
[[nodiscard]] FileList parse_file(const std::filesystem::path& path);
// The list's text line by line, handed to `out` in pieces of up to a few hundred KiB.
void write_list(const FileList& list, const std::function<void(std::string_view)>& out);
// The text of `base` with each path of `paths` (sorted) given the entry `change` returns for it, or
// taken out where it returns none, without a changed copy of the list in memory.
void write_list_with(const FileList& base, const std::vector<std::string_view>& paths,
                     const std::function<std::optional<Entry>(std::string_view)>& change,
                     const std::function<void(std::string_view)>& out);
[[nodiscard]] std::string render(const FileList& list);
// A relative path of non-empty parts that means the same file on every system: UTF-8, no "." or "..",
// no separators or drive letters of other systems, no control characters, nothing Windows refuses or
// maps to a device.
[[nodiscard]] bool safe_path(std::string_view path);
// The stored list's mark for a file the launcher has placed (or may have placed) without having verified
// it: it keeps the file named in the list, so a later list that drops the path removes it, and vouches
// for no content, since no SHA-256 is written this way.
inline constexpr std::string_view unverified = "unverified------------------------------------------------------";
// True when the hash is a SHA-256 as this launcher writes it (64 lower-case hexadecimal digits): only
// then can a stored entry vouch for a file's content.
[[nodiscard]] bool digest_text(std::string_view hash);
// List paths are install-folder paths: the location is the list path itself.
[[nodiscard]] std::filesystem::path local(std::string_view path);
// Paths of the server's list whose files must be fetched, in list order; they point into the list.
[[nodiscard]] std::vector<std::string_view> todo(const FileList& server, const FileList& local_list,
                                                 const std::filesystem::path& dir);

}  // namespace update
