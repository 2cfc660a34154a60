/*
 * Checks how the desktop shortcut is made: the PowerShell script text for Windows, and the desktop
 * entry written where XDG_DESKTOP_DIR points. Each file test uses fresh temporary folders for the
 * install and the desktop, then looks at two results, the shortcut itself and the .shortcut marker
 * in the install folder. The marker means the step is done, so it may appear only once the
 * shortcut really exists. The environment variable is shared by the whole process, so each test
 * that sets it unsets it at its end.
 */
#include "main/game/shortcut.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/temp_folder.h"

TEST(Shortcut, ScriptDoublesSingleQuotes) {
  std::string script = shortcut_script("/games/Tom's Realm");
  // Inside a single-quoted PowerShell string a quote is written twice, so Tom's becomes Tom''s in
  // both the target and the working folder.
  EXPECT_EQ(script,
            "$s=(New-Object -ComObject WScript.Shell).CreateShortcut([Environment]::GetFolderPath('Desktop')+"
            "'\\Duskharbor.lnk');$s.TargetPath='/games/Tom''s Realm/Duskharbor.exe';"
            "$s.WorkingDirectory='/games/Tom''s Realm';$s.Save()");
  std::string head =
      "$s=(New-Object -ComObject "
      "WScript.Shell).CreateShortcut([Environment]::GetFolderPath('Desktop')+'\\Duskharbor.lnk');$s.TargetPath='";
  EXPECT_EQ(head.size(), 130u);
}

TEST(Shortcut, MadeOnceAndMarked) {
  TempFolder dir, desktop;
  setenv("XDG_DESKTOP_DIR", desktop.path().c_str(), 1);
  make_shortcut(dir.path());
  auto entry = get_file(desktop / "Duskharbor.desktop");
  EXPECT_NE(entry.find("Exec=\"" + (dir / "Duskharbor.exe").string() + "\""), std::string::npos) << entry;
  EXPECT_NE(entry.find("Path=" + dir.path().string() + "\n"), std::string::npos) << entry;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / ".shortcut"));
  EXPECT_EQ(std::filesystem::file_size(dir / ".shortcut"), 0u);

  // With the marker present nothing is made again, even after the user deleted the shortcut.
  std::filesystem::remove(desktop / "Duskharbor.desktop");
  make_shortcut(dir.path());
  EXPECT_FALSE(std::filesystem::exists(desktop / "Duskharbor.desktop"));
  unsetenv("XDG_DESKTOP_DIR");
}

TEST(Shortcut, FolderMarkerCountsAndFailureLeavesNoMarker) {
  TempFolder dir, desktop;
  setenv("XDG_DESKTOP_DIR", (desktop / "missing").c_str(), 1);
  make_shortcut(dir.path());  // no desktop folder: the step fails silently
  EXPECT_FALSE(std::filesystem::exists(dir / ".shortcut"));

  setenv("XDG_DESKTOP_DIR", desktop.path().c_str(), 1);
  // The desktop folder exists now, so the marker alone can stop the shortcut from being made; a
  // folder of that name counts as much as a file.
  std::filesystem::create_directory(dir / ".shortcut");
  make_shortcut(dir.path());
  EXPECT_FALSE(std::filesystem::exists(desktop / "Duskharbor.desktop"));
  unsetenv("XDG_DESKTOP_DIR");
}

TEST(Shortcut, ToolThatSucceedsWithoutTheFileLeavesNoMarker) {
  TempFolder dir, desktop;
  setenv("XDG_DESKTOP_DIR", desktop.path().c_str(), 1);
  // Like Wine's PowerShell: exits with success and makes nothing.
  int runs = 0;
  // The second argument replaces the tool that makes the shortcut. Its true result is not enough:
  // the missing file must keep the marker from being written.
  make_shortcut(dir.path(), [&](const std::string&, const std::filesystem::path&, const std::filesystem::path&) {
    ++runs;
    return true;
  });
  // One call runs the tool once, with no second try when the file is missing.
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(std::filesystem::exists(desktop / "Duskharbor.desktop"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".shortcut"));

  // The next attempt makes the file and marks the step done.
  make_shortcut(dir.path());
  EXPECT_TRUE(std::filesystem::exists(desktop / "Duskharbor.desktop"));
  EXPECT_TRUE(std::filesystem::exists(dir / ".shortcut"));
  unsetenv("XDG_DESKTOP_DIR");
}
