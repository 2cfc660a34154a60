// The launcher's side of patches made at publish time: a listed file whose earlier version the server
// keeps a patch from is rebuilt from the patch and the old file. Used by patch.cpp before the block index.
#pragma once
#include <filesystem>
#include <string>

#include "update/delta/patch.h"

namespace update::delta {

// What to try after a patch made at publish time did not place the file.
enum class Next {
  block_index,  // no patch for this version, or it failed: the block index, as without patches
  whole_file,   // the patch would fetch nearly all of the file: the whole file, nothing else
};
struct Tried {
  Patched patched;
  Next next = Next::block_index;
};

[[nodiscard]] Tried fetch_zstd_patch(Context& context, Client& client, mirrors::Pool& sources, const std::string& path,
                                     const Entry& entry, const std::filesystem::path& destination, Shared& shared,
                                     RetryDelays delays);

}  // namespace update::delta
