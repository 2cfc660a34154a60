#include "platform/instance.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>

#include "support/server.h"
#include "support/temp_folder.h"

// The lock is the folder's, whatever the spelling of its path, and it goes with its holder.
TEST(FolderLock, OneHolderPerFolder) {
  TempFolder root;
  auto dir = root / "game";
  EXPECT_EQ(platform::lock_name(dir), platform::lock_name(root / "game/"));
  EXPECT_EQ(platform::lock_name(dir), platform::lock_name(root / "other/../game"));
  EXPECT_NE(platform::lock_name(dir), platform::lock_name(root / "game2"));
  {
    auto held = platform::try_lock_folder(dir);
    ASSERT_TRUE(held);
    EXPECT_FALSE(platform::try_lock_folder(root / "other/../game"));
    EXPECT_TRUE(platform::try_lock_folder(root / "game2"));
    // Counted on the lock's own waiting thread, read here.
    std::atomic<int> woken = 0;
    held->on_wake([&] { ++woken; });
    EXPECT_TRUE(platform::wake_holder(dir));
    // A generous bound for a loaded machine: the loop ends as soon as the wake has come.
    for (int i = 0; i < 2000 && woken == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(woken, 1);
  }
  EXPECT_FALSE(platform::wake_holder(dir));
  EXPECT_TRUE(platform::try_lock_folder(dir));
  EXPECT_FALSE(std::filesystem::exists(dir));

  platform::mark_handover();
  EXPECT_TRUE(platform::take_handover_mark());
  EXPECT_FALSE(platform::take_handover_mark());
  EXPECT_EQ(getenv("DUSKHARBOR_HANDOVER"), nullptr);
}

// The tool refuses a folder another updater keeps, and changes nothing there.
TEST(FolderLock, SyncRefusesAFolderInUse) {
  TempFolder root, dir;
  put_file(root / "a", "a");
  publish(root.path());
  Nginx server(root.path());
  auto held = platform::try_lock_folder(dir.path());
  ASSERT_TRUE(held);
  std::string command = std::string(DUSKHARBOR_SYNC) + " '" + dir.path().string() + "' '" + server.url() + "' 2>'" +
                        (root / "errors").string() + "'";
  int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(get_file(root / "errors"),
            "duskharbor-sync: " + dir.path().string() +
                " is in use by a Duskharbor launcher or another sync; nothing was changed\n");
  // The error text went to the other folder, so anything found here would come from the tool or
  // the lock.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
