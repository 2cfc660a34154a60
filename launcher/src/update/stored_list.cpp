/*
 * Saves the list text by writing it to a temporary file in the same folder and renaming that over
 * the stored list, so a failure before the rename leaves the previous list as it was.
 */
#include "update/stored_list.h"

#include "platform/file.h"
#include "platform/platform.h"
#include "text.h"

namespace update {

Status store_list(const std::filesystem::path& dir, std::string_view text) {
  auto stored = dir / std::string(stored_list_name);
  // Text equal to what is stored ends here with success and no write; a list that cannot be read
  // is written anew.
  if (auto current = read_file(stored); current && *current == text) return {};
  auto temporary = dir / (std::string(stored_list_name) + ".tmp");
  // Messages name the stored list, whichever of its two files failed.
  auto named = [&](std::string message) -> Status {
    platform::remove_name(temporary);
    for (const auto& path : {temporary, stored})
      if (auto prefix = platform::display(path) + ": "; message.starts_with(prefix)) message.erase(0, prefix.size());
    return failure(std::string(stored_list_name) + ": " + message);
  };
  auto file = platform::open_write(temporary, platform::Create::Fresh);
  if (!file) return named(file.error());
  auto bytes = std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  if (auto written = platform::write_at(*file, 0, bytes); !written) return named(written.error());
  // The content must reach the disk before the rename gives it the stored name.
  if (auto flushed = platform::flush(*file); !flushed) return named(flushed.error());
  if (auto closed = platform::close(*file); !closed) return named(closed.error());
  if (auto moved = platform::rename_durable(temporary, stored); !moved) return named(moved.error());
  return {};
}

}  // namespace update
