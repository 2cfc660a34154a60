// Replacing the launcher's own executable when the server lists a different one.
#pragma once
#include <string>

#include "update/list/file_list.h"

namespace update {

inline constexpr const char* launcher_name = "Duskharbor.exe";

// True when the running launcher already has the listed content; false when no swap happened. After a
// successful swap it starts the new launcher and ends the process, so it does not return.
[[nodiscard]] bool self_update(const std::string& url, const FileList& local_list, const FileList& server,
                               const std::string& path);

}  // namespace update
