// The desktop shortcut to the launcher, made once per install folder.
#pragma once
#include <filesystem>
#include <string>

// The PowerShell script that makes "Duskharbor.lnk" on the user's desktop.
[[nodiscard]] std::string shortcut_script(const std::filesystem::path& dir);
// Makes the shortcut unless the ".shortcut" marker exists; never reports a failure.
void make_shortcut(const std::filesystem::path& dir);
