// The paths of a list as a file system that ignores letter case sees them (see letter_case.h).
#pragma once
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "update/list/file_list.h"

namespace update {

class FoldedPaths {
 public:
  // Keeps one path of each group that names a single file on a system that ignores letter case (the
  // first in list order), so one list means the same files everywhere and two connections never write
  // one file.
  explicit FoldedPaths(FileList& list);
  // True when the path names the same file as one the list keeps.
  [[nodiscard]] bool contains(std::string_view path) const;

 private:
  const FileList& list_;
  // A list at its bound holds hundreds of thousands of paths: each is kept as the hash of its folded
  // form and its row, and only paths of one hash are folded again to compare.
  std::vector<std::pair<std::uint64_t, std::size_t>> keys_;
};

}  // namespace update
