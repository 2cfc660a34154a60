// Differential downloads against a real nginx: the three kinds of change to an archive, the ways the
// path falls back to the whole file, a killed run continued, and content copied from a renamed file.
#include "update/delta/patch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <random>
#include <thread>

#include "support/server.h"
#include "update/delta/block_index.h"
#include "update/list/file_list.h"
#include "update/net/transfer.h"
#include "update/update_run.h"

using namespace update;
using namespace std::chrono_literals;

namespace {

const std::string archive = "Data/patch-A.MPQ";

// A small archive: incompressible entries of 4 KiB to 128 KiB, then a table of their lengths.
struct Archive {
  std::vector<std::string> entries;
  std::vector<std::size_t> order;

  explicit Archive(std::uint64_t seed, std::size_t total) {
    std::mt19937_64 random(seed);
    for (std::size_t sum = 0; sum < total;) {
      std::size_t size = 4096 + random() % (128 * 1024);
      entries.push_back(bytes(random, size));
      order.push_back(order.size());
      sum += size;
    }
  }
  static std::string bytes(std::mt19937_64& random, std::size_t size) {
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(random() >> 56);
    return out;
  }
  [[nodiscard]] std::string text() const {
    std::string out, table;
    for (auto i : order) {
      out += entries[i];
      table += std::to_string(entries[i].size()) + "\n";
    }
    return out + table;
  }
};

enum class Change { rewritten, grown, shuffled };

Archive changed(Archive a, Change change) {
  std::mt19937_64 random(99);
  for (int k = 0; k < 5; ++k) {
    auto& entry = a.entries[1 + random() % (a.entries.size() - 1)];
    entry = Archive::bytes(random, entry.size());
  }
  if (change == Change::grown) a.entries[1] += Archive::bytes(random, 1000);
  if (change == Change::shuffled) std::shuffle(a.order.begin(), a.order.end(), random);
  return a;
}

// A file of the server folder for a fault server's answer; none, after answering 404, when it is missing.
std::optional<std::string> served_file(const std::filesystem::path& root, Connection& c) {
  auto file = root / c.path.substr(1);
  std::error_code missing;
  if (std::filesystem::is_regular_file(file, missing)) return get_file(file);
  c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  return std::nullopt;
}

class Delta : public ::testing::Test {
 protected:
  TempFolder root, dir;
  Shared shared;
  std::function<void()> redraw = [] {};
  std::string old_list;

  void SetUp() override { set_retry_delays({10ms, 20ms}); }
  void TearDown() override { set_retry_delays({}); }

  // The install folder holds `old` as a finished run left it; the server then publishes `now`, with
  // block indexes alone (no patches from earlier versions).
  void stage(const std::string& old, const std::string& now) {
    put_file(root / archive, old);
    put_file(root / "Play.bat", "exit 0\n");
    publish(root.path(), "", "--keep 0");
    old_list = get_file(root / "manifest.txt");
    put_file(dir / archive, old);
    put_file(dir / "Play.bat", "exit 0\n");
    put_file(dir / ".manifest.local", old_list);
    put_file(root / archive, now);
    publish(root.path(), "", "--keep 0");
  }
  Status run(const std::string& url) { return apply(dir.path(), url, get_file(root / "manifest.txt"), shared, redraw); }
  std::filesystem::path index() {
    return root / ".index" / FileList(parse(get_file(root / "manifest.txt"))).at(archive).hash;
  }
};

}  // namespace

// Each change costs a small share of the file, and the result is the new file exactly.
TEST_F(Delta, ThreeKindsOfChangeFetchOnlyWhatIsNew) {
  Archive old(7, 4u << 20);
  struct Case {
    Change change;
    const char* name;
  };
  for (auto [change, name] :
       {Case{Change::rewritten, "rewritten"}, Case{Change::grown, "grown"}, Case{Change::shuffled, "shuffled"}}) {
    auto now = changed(old, change).text();
    // The rewritten entries themselves must come: about 5 of ~60 entries.
    std::uint64_t rewritten = 0;
    for (std::size_t i = 0; i < old.entries.size(); ++i)
      if (changed(old, change).entries[i].substr(0, old.entries[i].size()) != old.entries[i])
        rewritten += old.entries[i].size();
    stage(old.text(), now);
    Nginx server(root.path());
    auto result = run(server.url());
    ASSERT_TRUE(result) << name << ": " << result.error();
    EXPECT_EQ(get_file(dir / archive), now) << name;
    EXPECT_GE(shared.bytes_done.load(), rewritten) << name;
    EXPECT_LE(shared.bytes_done.load(), rewritten + now.size() / 20) << name;
    EXPECT_EQ(shared.bytes_done.load(), shared.bytes_total.load()) << name;
    EXPECT_EQ(get_file(dir / ".manifest.local"), get_file(root / "manifest.txt")) << name;
  }
}

// Whatever is wrong with the index, or with the server's ranges, the file comes whole and right.
TEST_F(Delta, FallsBackToTheWholeFile) {
  Archive old(8, 2u << 20);
  auto now = changed(old, Change::shuffled).text();
  enum class Fault { damaged_sums, other_file, cut_short, bad_head, no_ranges, no_index };
  for (auto fault :
       {Fault::damaged_sums, Fault::other_file, Fault::cut_short, Fault::bad_head, Fault::no_ranges, Fault::no_index}) {
    std::filesystem::remove_all(root / ".index");
    stage(old.text(), now);
    auto damaged = get_file(index());
    if (fault == Fault::damaged_sums) {
      // The new file's head, the old file's sums: every block is "found" where the old file has
      // other bytes, a lying index only the whole file's digest can catch.
      auto lying = *delta::make_index(dir / archive);
      std::copy(lying.begin() + delta::header_size, lying.end(), damaged.begin() + delta::header_size);
    }
    if (fault == Fault::other_file) damaged = *delta::make_index(dir / archive);
    if (fault == Fault::cut_short) damaged.resize(damaged.size() / 2);
    if (fault == Fault::bad_head) damaged[3] ^= 1;
    if (fault == Fault::no_index) std::filesystem::remove(index());
    if (fault != Fault::no_index) put_file(index(), damaged);

    std::optional<Nginx> nginx;
    std::optional<FaultServer> plain;
    std::string url;
    if (fault == Fault::no_ranges) {
      plain.emplace([&](Connection& c) {
        BodyOptions options;
        options.ranges = false;
        if (auto body = served_file(root.path(), c)) send_body(c, *body, options);
      });
      url = plain->url();
    } else {
      nginx.emplace(root.path());
      url = nginx->url();
    }
    auto result = run(url);
    ASSERT_TRUE(result) << static_cast<int>(fault) << ": " << result.error();
    EXPECT_EQ(get_file(dir / archive), now) << static_cast<int>(fault);
    // The whole file came, and the counters show exactly that.
    EXPECT_EQ(shared.bytes_done.load(), now.size()) << static_cast<int>(fault);
    EXPECT_EQ(shared.bytes_total.load(), now.size()) << static_cast<int>(fault);
    for (const auto& item : std::filesystem::directory_iterator(dir / "Data"))
      EXPECT_FALSE(item.path().string().ends_with(".pieces")) << item.path();
  }
}

// A run killed while it fetches the missing ranges leaves its partial file and record; the next run
// fetches only what is still missing.
TEST_F(Delta, KilledRunIsContinued) {
  Archive old(9, 12u << 20);
  Archive changes = old;
  std::mt19937_64 random(3);
  // Most of the file new, so the kill lands while ranges arrive.
  for (std::size_t i = 0; i < changes.entries.size(); i += 3)
    changes.entries[i] = Archive::bytes(random, changes.entries[i].size());
  auto now = changes.text();
  stage(old.text(), now);
  // A static server that sends no more than 2 MiB of the archive's ranges in all and then holds each
  // answer open without a byte more: the run fetches and records part of what is missing and waits there,
  // however loaded the machine, until it is killed.
  std::atomic<std::uint64_t> sent{0};
  std::atomic<bool> killed{false};
  FaultServer stalling([&](Connection& c) {
    auto body = served_file(root.path(), c);
    if (!body) return;
    auto range = requested_range(c.head);
    if (c.path != "/" + archive || !range) return (void)send_body(c, *body);
    std::uint64_t length = std::min<std::uint64_t>(range->last.value_or(body->size() - 1) + 1, body->size()) -
                           std::min<std::uint64_t>(range->from, body->size());
    std::uint64_t before = sent.fetch_add(length);
    BodyOptions options;
    options.cut_after = before >= (2u << 20) ? 0 : std::min<std::uint64_t>(length, (2u << 20) - before);
    if (send_body(c, *body, options) < length)
      while (!killed) std::this_thread::sleep_for(10ms);
  });
  // Lets the held answers go before the server is stopped, however the test ends: a failed assertion
  // would otherwise leave the server waiting for them.
  struct Release {
    std::atomic<bool>& killed;
    ~Release() { killed = true; }
  } release{killed};
  auto entry = parse(get_file(root / "manifest.txt")).at(archive);
  auto part = partial_path(dir / archive, entry);
  auto record = record_path(part);

  std::string folder = dir.path().string(), url = stalling.url();
  char* arguments[] = {const_cast<char*>(DUSKHARBOR_SYNC), folder.data(), url.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, DUSKHARBOR_SYNC, nullptr, nullptr, arguments, environ), 0);
  std::uint64_t held = 0;
  for (int i = 0; i < 1500 && held < (1u << 20); ++i) {
    std::this_thread::sleep_for(20ms);
    held = 0;
    for (auto [from, at] : delta::held(part, entry.size)) held += at - from;
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  killed = true;
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it could be killed";
  ASSERT_GE(held, 1u << 20);
  EXPECT_EQ(get_file(dir / archive), old.text()) << "the old file is untouched until the new one is placed";

  Nginx fast(root.path());
  auto result = run(fast.url());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(get_file(dir / archive), now);
  std::uint64_t changed_bytes = 0;
  for (std::size_t i = 0; i < changes.entries.size(); i += 3) changed_bytes += changes.entries[i].size();
  EXPECT_LE(shared.bytes_done.load() + held, changed_bytes + now.size() / 20);
  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_FALSE(std::filesystem::exists(record));
}

// A file moved to another path between versions is copied from where the stored list vouches for it.
TEST_F(Delta, RenamedFileIsCopied) {
  std::mt19937_64 random(4);
  auto content = Archive::bytes(random, 3u << 20);
  stage(content, "");
  std::filesystem::remove(root / archive);
  put_file(root / "Data/patch-B.MPQ", content);
  publish(root.path(), "", "--keep 0");
  Nginx server(root.path());
  auto result = run(server.url());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(get_file(dir / "Data/patch-B.MPQ"), content);
  EXPECT_FALSE(std::filesystem::exists(dir / archive));
  EXPECT_EQ(shared.bytes_done.load(), 0u);
  EXPECT_EQ(shared.bytes_total.load(), 0u);
  EXPECT_EQ(shared.files_done.load(), shared.files_total.load());
}

// A long "mirrors.txt" whose mirrors all answer 404: the run asks only a bounded few of them, then takes
// the index and the patch from the base address rather than the whole file.
TEST_F(Delta, FailingMirrorsLeaveThePatchToTheBase) {
  Archive old(11, 2u << 20);
  auto now = changed(old, Change::rewritten).text();
  stage(old.text(), now);
  Nginx server(root.path());
  FaultServer missing([](Connection& c) { c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"); });
  std::string mirrors;
  for (int i = 0; i < 10000; ++i) mirrors += missing.url() + "m" + std::to_string(i) + "/\n";
  auto result = apply(dir.path(), server.url(), get_file(root / "manifest.txt"), shared, redraw, mirrors);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(get_file(dir / archive), now);
  EXPECT_LE(shared.bytes_done.load(), now.size() / 2) << "the patch was not used";
  // Fifteen mirrors at most, each dropped after its second failure.
  EXPECT_LE(missing.requests(), 2 * 15 + 4);
}
