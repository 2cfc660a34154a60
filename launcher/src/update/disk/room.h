// The install folder's disk before a run places anything: the bytes the run will write, whether the
// volume has room for them, and the folder itself, made when it is missing.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "result.h"
#include "update/list/file_list.h"

namespace update {

// The bytes placing the pending files takes: each is written whole beside the old one before it
// replaces it, less what its partial file already holds. A file of the listed length that the stored
// list does not record as something else is most likely the listed content already (a copied
// install); it is only hashed, and not counted.
[[nodiscard]] std::uint64_t bytes_to_write(const std::filesystem::path& dir, const FileList& server,
                                           const FileList& local_list, const std::vector<std::string_view>& pending);

// Fails, naming the volume and what is missing, when the install folder's volume has less free space
// than needed. A volume whose free space cannot be asked is not held against the run.
[[nodiscard]] Status check_room(const std::filesystem::path& dir, std::uint64_t needed);

// "1.2 GB" or "350 MB": an amount of bytes rounded up, as a person reads it.
[[nodiscard]] std::string amount_text(std::uint64_t bytes);

// Makes the install folder with its missing parents; an existing folder is fine.
[[nodiscard]] Status make_folder(const std::filesystem::path& dir);

}  // namespace update
