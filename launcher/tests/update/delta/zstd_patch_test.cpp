// Patches made at publish time from earlier versions: the versions kept and pruned by the publishing
// tool, a patch from each kept version applied exactly and an older version left to the block index,
// damaged or mismatched patches falling back, a patch's ranges spread over the run's connections, and
// the memory of applying a patch to a large file.
#include "update/delta/zstd_patch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>
#include <mutex>
#include <random>
#include <set>

#include "platform/file.h"
#include "support/server.h"
#include "update/delta/block_index.h"
#include "update/list/file_list.h"
#include "update/net/download.h"
#include "update/update_run.h"

using namespace update;
using namespace std::chrono_literals;

namespace {

const std::string archive = "Data/patch-A.MPQ";

std::string random_bytes(std::mt19937_64& random, std::size_t size) {
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(random() >> 56);
  return out;
}

// The next build of a file: a few regions rewritten and a few bytes inserted, as a rebuild changes it.
std::string next_version(std::string text, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  for (int k = 0; k < 4; ++k) {
    auto at = random() % (text.size() - 8192);
    auto fresh = random_bytes(random, 8192);
    text.replace(at, fresh.size(), fresh);
  }
  text.insert(random() % text.size(), random_bytes(random, 3000));
  return text;
}

// A server of a folder that notes which connection asked for which path.
class FolderServer {
 public:
  FolderServer(const std::filesystem::path& root, std::chrono::microseconds pace = {})
      : server_([this, root, pace](Connection& c) {
          {
            std::lock_guard guard(lock_);
            asked_[c.path.substr(1)].insert(c.socket);
          }
          std::error_code missing;
          auto file = root / c.path.substr(1);
          if (!std::filesystem::is_regular_file(file, missing))
            return (void)c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
          BodyOptions options;
          options.pause_per_64k = pace;
          send_body(c, get_file(file), options);
        }) {}
  std::string url() const { return server_.url(); }
  // How many connections asked for the path.
  std::size_t connections(const std::string& path) {
    std::lock_guard guard(lock_);
    return asked_.contains(path) ? asked_[path].size() : 0;
  }
  bool asked(const std::string& path) { return connections(path) > 0; }
  void forget() {
    std::lock_guard guard(lock_);
    asked_.clear();
  }

 private:
  std::mutex lock_;
  std::map<std::string, std::set<int>> asked_;
  FaultServer server_;
};

class Patches : public ::testing::Test {
 protected:
  TempFolder root, dir;
  Shared shared;
  std::function<void()> redraw = [] {};

  void SetUp() override { set_retry_delays({10ms, 20ms}); }
  void TearDown() override { set_retry_delays({}); }

  // Publishes the content; returns the list published.
  std::string publish_version(const std::string& content, const std::string& options = "") {
    put_file(root / archive, content);
    put_file(root / "Play.bat", "exit 0\n");
    publish(root.path(), "", options);
    return get_file(root / "manifest.txt");
  }
  // The install folder as a finished run on `content` and its list left it.
  void holding(const std::string& content, const std::string& list) {
    std::filesystem::remove_all(dir.path());
    put_file(dir / archive, content);
    put_file(dir / "Play.bat", "exit 0\n");
    put_file(dir / ".manifest.local", list);
  }
  Status run(const std::string& url) {
    shared.bytes_done = 0;
    return apply(dir.path(), url, get_file(root / "manifest.txt"), shared, redraw);
  }
  static std::string hash_of(const std::string& content) {
    TempFolder scratch;
    put_file(scratch / "f", content);
    return *sha256_file(scratch / "f");
  }
  // The names in the install folder's Data folder besides the archive: none after a run.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (const auto& item : std::filesystem::directory_iterator(dir / "Data"))
      if (item.path().filename() != "patch-A.MPQ") out.push_back(item.path().filename().string());
    return out;
  }
};

}  // namespace

// Five builds published in turn: the store keeps the last three earlier ones beside the current one and
// patches from each; a launcher on one of them fetches its patch, one on the first build (pruned) the
// block index. Every result is the new build exactly.
TEST_F(Patches, EachKeptVersionIsPatchedAndAnOlderOneFallsBackToTheBlockIndex) {
  std::mt19937_64 random(1);
  std::vector<std::string> versions{random_bytes(random, 3u << 20)}, lists;
  for (int k = 1; k < 5; ++k) versions.push_back(next_version(versions.back(), k));
  for (const auto& content : versions) lists.push_back(publish_version(content));
  std::vector<std::string> hashes;
  for (const auto& content : versions) hashes.push_back(hash_of(content));

  std::set<std::string> kept, patches;
  for (const auto& item : std::filesystem::directory_iterator(root / ".index" / "kept"))
    if (item.path().filename() != "record.txt") kept.insert(item.path().filename().string());
  for (const auto& item : std::filesystem::directory_iterator(root / ".index"))
    if (item.path().extension() == ".patch") patches.insert(item.path().filename().string());
  EXPECT_EQ(kept, (std::set<std::string>{hashes[1], hashes[2], hashes[3], hashes[4]}));
  std::set<std::string> wanted;
  for (int k = 1; k < 4; ++k)
    wanted.insert(std::filesystem::path(delta::patch_path(hashes[k], hashes[4])).filename().string());
  EXPECT_EQ(patches, wanted);

  FolderServer server(root.path());
  for (int k = 0; k < 4; ++k) {
    holding(versions[k], lists[k]);
    server.forget();
    auto result = run(server.url());
    ASSERT_TRUE(result) << k << ": " << result.error();
    EXPECT_EQ(get_file(dir / archive), versions[4]) << k;
    EXPECT_EQ(server.asked(delta::patch_path(hashes[k], hashes[4])), k > 0) << k;
    EXPECT_EQ(server.asked(delta::index_path(hashes[4])), k == 0) << k;
    EXPECT_EQ(shared.bytes_done.load(), shared.bytes_total.load()) << k;
    EXPECT_LT(shared.bytes_done.load(), versions[4].size() / 10) << k;
    EXPECT_TRUE(leftovers().empty()) << k;
  }
}

// A patch that is damaged (against its listed SHA-256, or listed as damaged), or that meets an old file
// other than the one the stored list names, falls back to the block index: the result is exact, the
// counters agree, nothing is left beside the file.
TEST_F(Patches, DamagedOrMismatchedPatchFallsBack) {
  std::mt19937_64 random(2);
  auto old = random_bytes(random, 3u << 20);
  auto now = next_version(old, 9);
  auto old_list = publish_version(old);
  publish_version(now);
  auto patch = root / delta::patch_path(hash_of(old), hash_of(now));
  auto listing = root / delta::patches_path(hash_of(now));
  auto good_patch = get_file(patch), good_listing = get_file(listing);

  enum class Fault { damaged, damaged_and_listed, other_old_file };
  for (auto fault : {Fault::damaged, Fault::damaged_and_listed, Fault::other_old_file}) {
    put_file(patch, good_patch);
    put_file(listing, good_listing);
    auto held = old;
    if (fault == Fault::other_old_file) held[held.size() / 2] ^= 0x55;
    if (fault != Fault::other_old_file) {
      auto damaged = good_patch;
      damaged[damaged.size() / 2] ^= 0x55;
      put_file(patch, damaged);
      if (fault == Fault::damaged_and_listed)
        put_file(listing, hash_of(old) + " " + std::to_string(damaged.size()) + " " + hash_of(damaged) + "\n");
    }
    holding(held, old_list);
    FolderServer server(root.path());
    auto result = run(server.url());
    ASSERT_TRUE(result) << static_cast<int>(fault) << ": " << result.error();
    EXPECT_EQ(get_file(dir / archive), now) << static_cast<int>(fault);
    EXPECT_TRUE(server.asked(delta::patch_path(hash_of(old), hash_of(now)))) << static_cast<int>(fault);
    EXPECT_TRUE(server.asked(delta::index_path(hash_of(now)))) << static_cast<int>(fault);
    EXPECT_EQ(shared.bytes_done.load(), shared.bytes_total.load()) << static_cast<int>(fault);
    EXPECT_TRUE(leftovers().empty()) << static_cast<int>(fault);
  }
}

// Half of a 16 MiB file rewritten: the block index's ranges and the patch are each fetched over several
// of the run's connections, as a whole file is, not over the one that took the file.
TEST_F(Patches, RangesAndPatchesAreSpreadOverConnections) {
  std::mt19937_64 random(3);
  auto old = random_bytes(random, 16u << 20);
  auto now = old;
  for (std::size_t at = 0; at + (256u << 10) <= now.size(); at += 512u << 10) {
    auto fresh = random_bytes(random, 256u << 10);
    now.replace(at, fresh.size(), fresh);
  }
  struct Case {
    const char* name;
    const char* options;
  };
  for (auto [name, options] : {Case{"block index", "--keep 0"}, Case{"patch", ""}}) {
    std::filesystem::remove_all(root / ".index");
    auto old_list = publish_version(old, options);
    publish_version(now, options);
    holding(old, old_list);
    FolderServer server(root.path(), 2ms);
    auto result = run(server.url());
    ASSERT_TRUE(result) << name << ": " << result.error();
    EXPECT_EQ(get_file(dir / archive), now) << name;
    auto fetched = std::string(options).empty() ? delta::patch_path(hash_of(old), hash_of(now)) : archive;
    EXPECT_GE(server.connections(fetched), 3u) << name;
    EXPECT_EQ(shared.bytes_done.load(), shared.bytes_total.load()) << name;
  }
}

// Applying a patch to a 2 GiB file (sparse, a few changed regions) stays within 256 MiB of memory.
TEST_F(Patches, MemoryIsBoundedOnALargeSparseFile) {
  constexpr std::uint64_t size = 2ull << 30;
  std::mt19937_64 random(4);
  auto sparse = [&](const std::filesystem::path& path, std::uint64_t seed) {
    auto file = platform::open_write(path, platform::Create::Fresh);
    ASSERT_TRUE(file);
    ASSERT_TRUE(platform::truncate(*file, size));
    std::mt19937_64 places(7);
    std::mt19937_64 content(seed);
    for (int k = 0; k < 16; ++k) {
      auto at = places() % (size - (1u << 20));
      // The same bytes in both files, but for every fourth region.
      auto bytes = random_bytes(k % 4 == 0 ? content : random, 1u << 20);
      ASSERT_TRUE(
          platform::write_at(*file, at, std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())));
    }
    ASSERT_TRUE(platform::close(*file));
  };
  random.seed(4);
  sparse(root / "old", 10);
  random.seed(4);
  sparse(root / "new", 11);
  auto made = delta::make_patch(root / "old", root / "new", root / "patch", 1);
  ASSERT_TRUE(made) << made.error();
  EXPECT_LT(made->size, 16u << 20);

  std::string patch = (root / "patch").string(), old = (root / "old").string(), out = (dir / "out").string(),
              length = std::to_string(size);
  char* arguments[] = {
      const_cast<char*>(DUSKHARBOR_PATCH_PROBE), patch.data(), old.data(), out.data(), length.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  auto printed = (dir / "printed").string();
  posix_spawn_file_actions_addopen(&actions, 1, printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, DUSKHARBOR_PATCH_PROBE, &actions, nullptr, arguments, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto printed_text = get_file(dir / "printed");
  auto space = printed_text.find(' ');
  ASSERT_NE(space, std::string::npos) << printed_text;
  EXPECT_EQ(printed_text.substr(0, space), *sha256_file(root / "new"));
  EXPECT_LE(std::stoull(printed_text.substr(space + 1)), 256u * 1024) << "peak memory in KiB";
}
