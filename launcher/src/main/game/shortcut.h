// The desktop shortcut to the launcher, made once per install folder.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

// The PowerShell script that makes "Duskharbor.lnk" on the user's desktop.
[[nodiscard]] std::string shortcut_script(const std::filesystem::path& dir);

// What makes the shortcut: the script, the target and the working folder in; true when it reports success.
using ShortcutTool = std::function<bool(const std::string& script, const std::filesystem::path& target,
                                        const std::filesystem::path& folder)>;

// Makes the shortcut unless the ".shortcut" marker exists; never reports a failure. The marker is
// written only when the shortcut file exists afterwards, whatever the tool said.
void make_shortcut(const std::filesystem::path& dir);
void make_shortcut(const std::filesystem::path& dir, const ShortcutTool& tool);
