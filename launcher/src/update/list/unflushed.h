// Files a run wrote whose content may still be only in the system's memory.
//
// Waiting for the disk before the player may press PLAY costs as long again as the download on a fast
// link, while what a crash can lose is only what the system has not written yet. So a run writes down
// which files it wrote, with the name of this start of the machine, and that record reaches the disk
// before the stored list vouches for them. The flush follows while the player reads the finished
// screen. Until it is done the record stays: in the same session nothing in memory was lost and one
// flush settles it; after a restart the recorded files are checked again.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "update/list/file_list.h"

namespace update {

inline constexpr std::string_view unflushed_name = ".manifest.unflushed";

// Before a stored list vouches for `written` (list paths). Where the session has no name or the
// record cannot be written, the files are flushed now instead.
void record_unflushed(const std::filesystem::path& dir, const std::vector<std::string_view>& written);

// Flushes what the record names and drops it; the record stays when the session changed or the flush
// failed. Cheap when there is none.
void settle(const std::filesystem::path& dir);

// At the start of a run, for the stored list just read: a record of this session is settled; a record of
// an earlier session takes the vouching from the files it names (stored as "unverified", so the run
// checks them again) and is dropped once that is stored.
void recover_unflushed(const std::filesystem::path& dir, FileList& stored);

}  // namespace update
