/*
 * Finds folders that hold the game data and keeps the chosen one in a small text file. A scan
 * walks down from the drive roots on its own thread, puts the finished list into a shared slot and
 * then asks for a redraw. The recorded path is read back separately, and nothing here checks that
 * its folder still exists.
 */
#include "main/game/data_folder.h"

#include <thread>

#include "platform/platform.h"
#include "text.h"

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool valid_data(const std::filesystem::path& folder) {
  // With an error code, an unreachable drive or a denied folder yields false instead of an
  // exception.
  std::error_code error;
  return std::filesystem::is_regular_file(folder / "common.MPQ", error);
}

std::vector<std::string> scan_data() { return scan_data(platform::drive_roots()); }

std::vector<std::string> scan_data(const std::vector<std::filesystem::path>& roots) {
  std::vector<std::string> found;
  // Folders up to four levels below a root are tested.
  for (const auto& root : roots) walk(root, 4, found);
  return found;
}

void walk(const std::filesystem::path& folder, std::uint32_t depth, std::vector<std::string>& found) {
  // A drive root ("C:\") has no last component and is never a result itself.
  auto name = folder.filename();
  if (!name.empty() && equals_ignoring_ascii_case(platform::display(name), "data") && valid_data(folder))
    found.push_back(platform::display(folder));
  // Comes after the folder's own test, so one at depth 0 can still be a result. Once eight are
  // found, no further folder is opened.
  if (depth == 0 || found.size() > 7) return;
  platform::list_folder(folder, [&](const platform::DirEntry& entry) {
    if (entry.name.starts_with('$') || entry.name.starts_with('.')) return;
    if (equals_ignoring_ascii_case(entry.name, "windows")) return;
    if (!entry.directory) return;
    walk(entry.path, depth - 1, found);
  });
}

std::optional<std::string> read_data_folder(const std::filesystem::path& dir) {
  auto bytes = read_file(dir / "wowdata.txt");
  if (!bytes || !valid_utf8(*bytes)) return std::nullopt;
  std::string_view text = *bytes;
  // Notepad's "UTF-8 with BOM" puts a byte-order mark in front; it is no part of the path.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto folder = trim(text);
  if (folder.empty()) return std::nullopt;
  return std::string(folder);
}

Status record_data_folder(const std::filesystem::path& dir, std::string_view folder) {
  return write_file(dir / "wowdata.txt", folder);
}

void start_scan(const ScanSlot& found, const Gui& gui) {
  found->set(std::nullopt);
  // Both captures are copies, because the detached thread may outlive this call. The result is set
  // before the redraw is requested, so that frame can show it.
  std::thread([found, gui] {
    found->set(scan_data());
    gui->request_redraw();
  }).detach();
}
