/*
 * Checks the launcher's configuration lookups with literal inputs and temporary folders: the
 * install folder, the server address and the recorded data folder. A value that is absent is kept
 * distinct from one that is empty. install_folder reports failure as an error string, while
 * read_data_folder answers nullopt for a missing or unusable file.
 */
#include "main/core/config.h"

#include <gtest/gtest.h>

#include "main/game/data_folder.h"
#include "support/temp_folder.h"

TEST(Config, InstallFolderRules) {
  TempFolder home;
  // The first value wins as given: neither a folder that does not exist nor an empty string falls
  // through to the program's path.
  EXPECT_EQ(install_folder({"/no/such/folder", "/opt/dh/duskharbor", std::nullopt}).value(), "/no/such/folder");
  EXPECT_EQ(install_folder({"", "/opt/dh/duskharbor", std::nullopt}).value(), "");
  EXPECT_EQ(install_folder({std::nullopt, "/opt/dh/duskharbor", std::nullopt}).value(), "/opt/dh");
  EXPECT_EQ(install_folder({std::nullopt, std::nullopt, home.path()}).error(), "install folder");
  // A bare program name has no parent folder to use, unlike /opt/dh/duskharbor, which gives
  // /opt/dh.
  EXPECT_EQ(install_folder({std::nullopt, "duskharbor", std::nullopt}).error(), "install folder");

  // Inside an application bundle the folder lives under the user's home, made on the way.
  std::filesystem::path bundle = "/Applications/Duskharbor.app/Contents/MacOS/duskharbor";
  EXPECT_EQ(install_folder({std::nullopt, bundle, std::nullopt}).error(), "install folder");
  auto folder = install_folder({std::nullopt, bundle, home.path()});
  EXPECT_EQ(folder.value(), home / "Library/Application Support/Duskharbor");
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
  // A plain file in the home's place makes creating the folders beneath it fail.
  put_file(home / "blocked", "a file where a folder must go");
  EXPECT_EQ(install_folder({std::nullopt, bundle, home / "blocked"}).error(), "install folder");
}

TEST(Config, BaseAddressIsVerbatim) {
  EXPECT_EQ(base_address(std::nullopt), default_url);
  EXPECT_TRUE(std::string(default_url).starts_with("http://"));
  EXPECT_TRUE(std::string(default_url).ends_with("/"));
  EXPECT_EQ(base_address(""), "");
  EXPECT_EQ(base_address("http://h/x"), "http://h/x");
}

TEST(Config, RecordedDataFolder) {
  TempFolder dir;
  // Must run before the loop below writes wowdata.txt.
  EXPECT_EQ(read_data_folder(dir.path()), std::nullopt);
  // Only the ends are trimmed, so the space inside "WoW 3.3.5a" stays; white space after a byte
  // order mark goes too.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"  D:\\WoW\\Data\r\n", "D:\\WoW\\Data"},
      {"/games/WoW 3.3.5a/Data", "/games/WoW 3.3.5a/Data"},
      {" \t\r\n \xE2\x80\x83", std::nullopt},  // white space only, an em space included
      {"", std::nullopt},
      {"\xFF\xFE/x", std::nullopt},                        // not UTF-8
      {"\xEF\xBB\xBFG:\\WoW\\Data\r\n", "G:\\WoW\\Data"},  // Notepad's "UTF-8 with BOM"
      {"\xEF\xBB\xBF  /games/WoW/Data ", "/games/WoW/Data"},
      {"\xEF\xBB\xBF\r\n", std::nullopt},  // the mark and white space only
  };
  for (const auto& [content, expected] : cases) {
    put_file(dir / "wowdata.txt", content);
    EXPECT_EQ(read_data_folder(dir.path()), expected) << content;
  }
}
