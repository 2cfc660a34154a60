#include <gtest/gtest.h>

#include "platform/file.h"
#include "support/temp_folder.h"

// A finished file takes the destination's place whatever is there: nothing, a small file, a large one
// (whose old content stays readable through a handle opened before, as the system frees it only when that
// closes), or a link, which is replaced itself and never followed.
TEST(PlaceFile, TakesThePlaceOfWhateverIsThere) {
  TempFolder root;
  put_file(root / "target", "the link's target");
  enum class Before { nothing, small, large, link };
  for (auto before : {Before::nothing, Before::small, Before::large, Before::link}) {
    auto destination = root / "archive.MPQ";
    std::filesystem::remove(destination);
    std::string old;
    if (before == Before::small) put_file(destination, old = "old content");
    if (before == Before::large) old = std::string(20u << 20, 'o'), put_file(destination, old);
    if (before == Before::link) std::filesystem::create_symlink(root / "target", destination);
    auto reader =
        before == Before::nothing ? Result<platform::File>(platform::File{}) : platform::open_read(destination);
    ASSERT_TRUE(reader);
    put_file(root / "part", "new content");

    ASSERT_TRUE(platform::place_file(root / "part", destination)) << static_cast<int>(before);
    EXPECT_FALSE(std::filesystem::is_symlink(destination));
    EXPECT_EQ(get_file(destination), "new content");
    EXPECT_FALSE(std::filesystem::exists(root / "part"));
    EXPECT_EQ(get_file(root / "target"), "the link's target");
    if (before == Before::small || before == Before::large) {
      std::string still(old.size(), '\0');
      auto n = platform::read_at(*reader, 0, std::span(reinterpret_cast<unsigned char*>(still.data()), still.size()));
      ASSERT_TRUE(n);
      EXPECT_TRUE(still == old) << static_cast<int>(before);
    }
  }
  // A missing finished file is a failure that names the destination, and the destination stays.
  for (std::size_t size : {std::size_t{11}, std::size_t{20} << 20}) {
    put_file(root / "archive.MPQ", std::string(size, 'n'));
    auto placed = platform::place_file(root / "part", root / "archive.MPQ");
    ASSERT_FALSE(placed);
    EXPECT_NE(placed.error().find("archive.MPQ"), std::string::npos) << placed.error();
    EXPECT_EQ(std::filesystem::file_size(root / "archive.MPQ"), size);
  }
}
