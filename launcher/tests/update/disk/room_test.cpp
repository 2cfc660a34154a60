/*
 * Tests how a byte count becomes text, how many bytes pending files still need, and how a folder
 * is made. The cost cases set files on disk against a server list and a local list, then ask about
 * one path at a time. The tests share no state.
 */
#include "update/disk/room.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "update/net/transfer.h"

using namespace update;

TEST(Room, AmountsRoundUp) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // 1288490188 is the last whole byte below 1.2 * 2^30, so rounding up to tenths still gives 1.2;
  // one byte past 1 GB already gives 1.1.
  for (auto [bytes, text] :
       {Case{1, "1 MB"}, Case{1u << 20, "1 MB"}, Case{(1u << 20) + 1, "2 MB"}, Case{(1ull << 30) - 1, "1024 MB"},
        Case{1ull << 30, "1.0 GB"}, Case{(1ull << 30) + 1, "1.1 GB"}, Case{1288490188, "1.2 GB"},
        Case{5ull << 40, "5120.0 GB"}})
    EXPECT_EQ(amount_text(bytes), text) << bytes;
}

// What each pending file costs: its whole size, less a partial file's bytes; nothing for a file that
// looks current and that the stored list does not record as other content.
TEST(Room, BytesToWrite) {
  TempFolder dir;
  auto digest = [](char c) { return std::string(64, c); };
  FileList server{{"missing", {digest('a'), 1000}},   {"Data/partial", {digest('b'), 1000}},
                  {"copied", {digest('c'), 100}},     {"old", {digest('d'), 100}},
                  {"unverified", {digest('e'), 100}}, {"shorter", {digest('f'), 100}}};
  // "copied" and "shorter" have no record here, so their size on disk decides.
  FileList local_list{{"old", {digest('0'), 100}}, {"unverified", {std::string(unverified), 100}}};
  put_file(dir / "Data/partial", "an older version");
  // 300 of 1000 bytes are here, leaving 700; the older version in place saves nothing.
  put_file(partial_path(dir / "Data/partial", server.at("Data/partial")), std::string(300, 'p'));
  put_file(dir / "copied", std::string(100, 'c'));
  put_file(dir / "old", std::string(100, 'o'));
  put_file(dir / "unverified", std::string(100, 'u'));
  put_file(dir / "shorter", std::string(10, 's'));

  auto cost = [&](std::string path) { return bytes_to_write(dir.path(), server, local_list, {path}); };
  EXPECT_EQ(cost("missing"), 1000u);
  EXPECT_EQ(cost("Data/partial"), 700u);
  EXPECT_EQ(cost("copied"), 0u);
  EXPECT_EQ(cost("old"), 100u);
  EXPECT_EQ(cost("unverified"), 0u);
  EXPECT_EQ(cost("shorter"), 100u);
  // Costs add up: 1000 + 100 + 100.
  EXPECT_EQ(bytes_to_write(dir.path(), server, local_list, {"missing", "old", "shorter"}), 1200u);
}

TEST(Room, FolderIsMadeWithItsParents) {
  TempFolder root;
  auto dir = root / "a/b/game";
  ASSERT_TRUE(make_folder(dir));
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_TRUE(make_folder(dir));
  // A regular file as parent makes creation fail.
  put_file(root / "file", "");
  auto blocked = make_folder(root / "file/game");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with((root / "file/game").string() + ": ")) << blocked.error();
}
