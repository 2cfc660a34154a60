#include "main/game/shortcut.h"

#include "platform/platform.h"
#include "text.h"

namespace {

// PowerShell single-quoted strings double every single quote.
std::string quoted(const std::filesystem::path& path) {
  std::string out;
  for (char c : platform::display(path)) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

}  // namespace

std::string shortcut_script(const std::filesystem::path& dir) {
  return "$s=(New-Object -ComObject WScript.Shell).CreateShortcut([Environment]::GetFolderPath('Desktop')+"
         "'\\Duskharbor.lnk');$s.TargetPath='" +
         quoted(dir / "Duskharbor.exe") + "';$s.WorkingDirectory='" + quoted(dir) + "';$s.Save()";
}

void make_shortcut(const std::filesystem::path& dir) { make_shortcut(dir, platform::create_shortcut); }

void make_shortcut(const std::filesystem::path& dir, const ShortcutTool& tool) {
  std::error_code error;
  auto marker = dir / ".shortcut";
  if (std::filesystem::exists(marker, error)) return;
  if (!tool(shortcut_script(dir), dir / "Duskharbor.exe", dir)) return;
  // A tool can say it succeeded and make nothing (Wine's PowerShell does): only the file counts, so
  // that a later run tries again.
  auto made = platform::shortcut_file();
  if (!made || !std::filesystem::exists(*made, error)) return;
  (void)write_file(marker, "");
}
