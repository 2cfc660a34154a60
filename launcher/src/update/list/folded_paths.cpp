/*
 * Removes the paths of a list that differ from an earlier one only in letter case, then answers
 * whether a given path matches one that stayed. Both steps use a sorted index of hash and row: the
 * hash narrows the search and the folded text decides, so a collision cannot confuse two paths.
 * The index refers to the caller's list by row number, so that list must outlive the object and
 * keep its rows unchanged.
 */
#include "update/list/folded_paths.h"

#include <algorithm>
#include <functional>
#include <string>

#include "update/list/letter_case.h"

namespace update {
namespace {

std::uint64_t key_of(std::string_view folded) { return std::hash<std::string_view>{}(folded); }

std::vector<std::pair<std::uint64_t, std::size_t>> keys_of(const FileList& list) {
  std::vector<std::pair<std::uint64_t, std::size_t>> keys;
  keys.reserve(list.size());
  std::size_t row = 0;
  for (auto it = list.begin(); it != list.end(); ++it, ++row) keys.emplace_back(key_of(fold_case(it->first)), row);
  // Pairs sort by hash, then by row, which puts equal hashes side by side in list order; the
  // constructor relies on this to keep the first path.
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

FoldedPaths::FoldedPaths(FileList& list) : list_(list) {
  keys_ = keys_of(list);
  std::vector<bool> drop(list.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < keys_.size();) {
    std::size_t end = i + 1;
    while (end < keys_.size() && keys_[end].first == keys_[i].first) ++end;
    // Rows of one hash, in list order: each drops when an earlier kept one folds to the same path.
    for (std::size_t a = i; a < end; ++a) {
      if (drop[keys_[a].second]) continue;
      std::string folded = fold_case(list.row_path(keys_[a].second));
      for (std::size_t b = a + 1; b < end; ++b)
        if (!drop[keys_[b].second] && fold_case(list.row_path(keys_[b].second)) == folded) {
          drop[keys_[b].second] = true;
          any = true;
        }
    }
    i = end;
  }
  if (!any) return;
  list.erase_rows(drop);
  // Erasing moves later rows up, so the stored row numbers are stale and the index is built again.
  keys_ = keys_of(list);
}

bool FoldedPaths::contains(std::string_view path) const {
  std::string folded = fold_case(path);
  auto key = key_of(folded);
  // Row 0 is the smallest second value, so the search lands on the first pair with this hash.
  auto first = std::lower_bound(keys_.begin(), keys_.end(), std::pair{key, std::size_t{0}});
  for (auto it = first; it != keys_.end() && it->first == key; ++it)
    if (fold_case(list_.row_path(it->second)) == folded) return true;
  return false;
}

}  // namespace update
