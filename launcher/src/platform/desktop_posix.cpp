/*
 * Answers for systems where the launcher relies on no desktop service: copying and picking fail
 * with a message, and the name is joined from uname's fields.
 */
#include <sys/utsname.h>

#include "platform/desktop.h"

namespace platform {

Status copy_text(std::string_view) { return failure("clipboard: kept by the window here"); }

bool has_folder_picker() { return false; }

Result<std::optional<std::string>> pick_folder(std::string_view) {
  return failure("folder picker: none on this system");
}

std::string system_name() {
  utsname name{};
  if (uname(&name) != 0) return "unknown";
  return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

}  // namespace platform
