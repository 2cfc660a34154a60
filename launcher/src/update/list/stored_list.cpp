/*
 * Writes a list's text to the install folder, skipping the write when the stored bytes already
 * match. The text and FileList overloads wrap their input as a callback that hands out pieces, and
 * the last overload does the work.
 */
#include "update/list/stored_list.h"

#include "platform/platform.h"
#include "text.h"

namespace update {

Status store_list(const std::filesystem::path& dir, std::string_view text) {
  return store_list(dir, [text](const std::function<void(std::string_view)>& out) { out(text); });
}

Status store_list(const std::filesystem::path& dir, const FileList& list) {
  return store_list(dir, [&list](const std::function<void(std::string_view)>& out) { write_list(list, out); });
}

Status store_list(const std::filesystem::path& dir, const Pieces& pieces) {
  auto stored = dir / std::string(stored_list_name);
  // Both calls receive pieces, so it must yield the same text each time it is run.
  if (same_bytes(stored, pieces)) return {};
  auto replaced = replace_file(stored, pieces);
  if (replaced) return {};
  // The message names the stored list, whichever of its two files failed.
  std::string message = replaced.error();
  auto temporary = stored;
  temporary += ".tmp";
  for (const auto& path : {temporary, stored})
    if (auto prefix = platform::display(path) + ": "; message.starts_with(prefix)) message.erase(0, prefix.size());
  return failure(std::string(stored_list_name) + ": " + message);
}

}  // namespace update
