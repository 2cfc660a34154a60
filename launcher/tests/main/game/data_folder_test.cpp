#include "main/game/data_folder.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

void data_folder(const std::filesystem::path& folder) { put_file(folder / "common.MPQ", "mpq"); }

}  // namespace

TEST(DataFolder, ValidOnlyWithACommonMpqFile) {
  TempFolder root;
  data_folder(root / "good");
  std::filesystem::create_directories(root / "folder-named/common.MPQ");
  std::filesystem::create_directory_symlink(root / "good", root / "linked");
  EXPECT_TRUE(valid_data(root / "good"));
  EXPECT_TRUE(valid_data(root / "linked"));
  EXPECT_FALSE(valid_data(root / "folder-named"));
  EXPECT_FALSE(valid_data(root / "missing"));
}

TEST(DataFolder, WalkDepthNamesAndSkips) {
  TempFolder c, d, e;
  data_folder(c / "Data");
  data_folder(d / "games/data");
  data_folder(e / "a/b/c/DATA");
  data_folder(e / "a/b/c/d/Data");                    // five levels down: not found
  std::filesystem::create_directories(e / "x/Data");  // no common.MPQ
  data_folder(c / "Windows/Data");
  data_folder(c / "Windows.old/Data");  // only "windows" exactly is skipped
  data_folder(c / "$Recycle.Bin/Data");
  data_folder(c / ".hidden/Data");
  std::filesystem::create_directory_symlink(d / "games", c / "junction");  // links are not entered

  auto found = scan_data({c.path(), d.path(), e / "no-such-drive", e.path()});
  std::vector<std::string> expected_c{(c / "Data").string(), (c / "Windows.old/Data").string()};
  std::sort(expected_c.begin(), expected_c.end());
  ASSERT_EQ(found.size(), 4u);
  std::vector<std::string> first_drive(found.begin(), found.begin() + 2);
  std::sort(first_drive.begin(), first_drive.end());
  EXPECT_EQ(first_drive, expected_c);  // within a drive: listing order
  EXPECT_EQ(found[2], (d / "games/data").string());
  EXPECT_EQ(found[3], (e / "a/b/c/DATA").string());
}

TEST(DataFolder, SoftLimitOfEight) {
  TempFolder first, second;
  // Ten qualifying folders directly inside one folder: once that folder is being listed, every one of
  // its entries is still tested, so more than eight come back.
  const char* names[] = {"Data", "data", "DATA", "DAta", "daTA", "dAtA", "DaTA", "dATa", "DATa", "datA"};
  for (const char* name : names) data_folder(first / "P" / name);
  // A later drive is not listed at all once eight results exist.
  data_folder(second / "Data");
  data_folder(second / "x/Data");
  auto found = scan_data({first.path(), second.path()});
  EXPECT_EQ(found.size(), 10u);
  for (const auto& folder : found) EXPECT_TRUE(folder.starts_with(first.path().string())) << folder;
}
