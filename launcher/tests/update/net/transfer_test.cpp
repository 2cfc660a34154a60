// Continued and split transfers against our fault server, which honours ranges like a static server
// or misbehaves on purpose.
#include "update/net/transfer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <set>

#include "support/server.h"
#include "update/net/download.h"
#include "update/update_run.h"

using namespace update;
using namespace std::chrono_literals;

namespace {

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

// What one request asked for and how many body bytes it got.
struct Served {
  int socket = 0;
  std::optional<RequestedRange> range;
  std::uint64_t bytes = 0;
};

class Transfer : public ::testing::Test {
 protected:
  TempFolder dir;
  std::atomic<std::uint64_t> counter{0};
  std::mutex lock;
  std::vector<Served> served;

  // A fault server for one body; `options` decides each answer from the number of requests so far.
  std::unique_ptr<FaultServer> serve(std::string body, std::function<BodyOptions(int)> options) {
    return std::make_unique<FaultServer>([this, body = std::move(body), options](Connection& c) {
      int index;
      {
        std::lock_guard guard(lock);
        index = static_cast<int>(served.size());
        served.push_back({c.socket, requested_range(c.head), 0});
      }
      auto sent = send_body(c, body, options(index));
      std::lock_guard guard(lock);
      served[static_cast<std::size_t>(index)].bytes = sent;
    });
  }
  std::uint64_t bytes_served() {
    std::lock_guard guard(lock);
    std::uint64_t total = 0;
    for (const auto& s : served) total += s.bytes;
    return total;
  }
  static Entry entry_for(const std::string& bytes) { return {sha256_hex(bytes), bytes.size()}; }
};

}  // namespace

TEST_F(Transfer, CutTransferContinuesWhereItStopped) {
  const std::string body = random_bytes(300000, 1);
  for (std::uint64_t cut : {std::uint64_t{0}, std::uint64_t{150000}, std::uint64_t{body.size() - 1}}) {
    served.clear();
    auto server = serve(body, [&](int request) {
      BodyOptions options;
      if (request == 0) options.cut_after = cut;
      return options;
    });
    Client client = agent();  // closed before the server stops
    auto destination = dir / ("file" + std::to_string(cut));
    auto first = download(client, server->url() + "f", destination, entry_for(body), counter);
    ASSERT_FALSE(first) << cut;
    EXPECT_EQ(counter, 0u) << cut;
    auto second = download(client, server->url() + "f", destination, entry_for(body), counter);
    ASSERT_TRUE(second) << cut << ": " << second.error();
    EXPECT_EQ(get_file(destination), body) << cut;
    EXPECT_EQ(counter, body.size()) << cut;
    counter = 0;
    ASSERT_EQ(served.size(), 2u) << cut;
    // Nothing was fetched twice: the second request asked for the rest only.
    EXPECT_EQ(bytes_served(), body.size()) << cut;
    if (cut > 0) {
      ASSERT_TRUE(served[1].range) << cut;
      EXPECT_EQ(served[1].range->from, cut);
    } else {
      EXPECT_FALSE(served[1].range) << "an empty partial file is no reason for a range request";
    }
    EXPECT_FALSE(std::filesystem::exists(partial_path(destination, entry_for(body)))) << cut;
  }
}

// Whatever the server makes of a range request, the file ends right: a 200 is taken as the whole file
// from byte 0, and a wrong range makes a plain request, as a launcher without ranges would.
TEST_F(Transfer, ServersThatMishandleRangesStartTheFileOver) {
  const std::string body = random_bytes(200000, 2);
  struct Case {
    const char* name;
    BodyOptions second;
    std::size_t requests;
    std::optional<std::uint64_t> bytes;  // the wrong range is cut off after its head: not countable
  };
  BodyOptions ignores;
  ignores.ranges = false;
  BodyOptions wrong;
  wrong.wrong_range = true;
  const Case cases[] = {{"ignores ranges", ignores, 2, 50000 + body.size()}, {"wrong range", wrong, 3, std::nullopt}};
  for (const auto& c : cases) {
    served.clear();
    auto server = serve(body, [&](int request) {
      BodyOptions options;
      if (request == 0) options.cut_after = 50000;
      if (request == 1) options = c.second;
      return options;
    });
    Client client = agent();  // closed before the server stops
    auto destination = dir / c.name;
    ASSERT_FALSE(download(client, server->url() + "f", destination, entry_for(body), counter)) << c.name;
    auto result = download(client, server->url() + "f", destination, entry_for(body), counter);
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(get_file(destination), body) << c.name;
    EXPECT_EQ(counter, body.size()) << c.name;
    counter = 0;
    ASSERT_EQ(served.size(), c.requests) << c.name;
    EXPECT_TRUE(served[1].range) << c.name;
    if (c.bytes) {
      EXPECT_EQ(bytes_served(), *c.bytes) << c.name;
    }
  }
}

TEST_F(Transfer, PartialFileOfAnEarlierRunIsContinuedOrRefetchedWhenDamaged) {
  const std::string body = random_bytes(100000, 3);
  auto server = serve(body, [](int) { return BodyOptions{}; });
  Client client = agent();  // closed before the server stops
  auto partial = partial_path(dir / "kept", entry_for(body));
  put_file(partial, body.substr(0, 60000));
  ASSERT_TRUE(download(client, server->url() + "f", dir / "kept", entry_for(body), counter));
  EXPECT_EQ(get_file(dir / "kept"), body);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].range->from, 60000u);
  EXPECT_EQ(bytes_served(), 40000u);

  // The first bytes were damaged on the disk between runs: the digest fails, and the file is fetched
  // whole once more within the same attempt.
  served.clear();
  counter = 0;
  std::string damaged = body.substr(0, 60000);
  damaged[0] = static_cast<char>(damaged[0] ^ 0x55);
  put_file(partial_path(dir / "damaged", entry_for(body)), damaged);
  auto result = download(client, server->url() + "f", dir / "damaged", entry_for(body), counter);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(get_file(dir / "damaged"), body);
  EXPECT_EQ(counter, body.size());
  ASSERT_EQ(served.size(), 2u);
  EXPECT_TRUE(served[0].range);
  EXPECT_FALSE(served[1].range);

  // A partial file for other content, or an older launcher's, is removed, not continued.
  put_file(partial_path(dir / "kept", entry_for("older content")), "older");
  put_file(dir / "kept.part", "old style");
  put_file(dir / "kept.notes", "not ours");
  remove_partials(dir / "kept", nullptr);
  EXPECT_FALSE(std::filesystem::exists(partial_path(dir / "kept", entry_for("older content"))));
  EXPECT_FALSE(std::filesystem::exists(dir / "kept.part"));
  EXPECT_TRUE(std::filesystem::exists(dir / "kept.notes"));
}

// A link planted under the partial file's name is replaced, never written through.
TEST_F(Transfer, PlantedLinkIsNotFollowed) {
  const std::string body = "the listed content";
  auto server = serve(body, [](int) { return BodyOptions{}; });
  Client client = agent();  // closed before the server stops
  TempFolder outside;
  put_file(outside / "victim", "must stay");
  std::filesystem::create_symlink(outside / "victim", partial_path(dir / "f", entry_for(body)));
  ASSERT_TRUE(download(client, server->url() + "f", dir / "f", entry_for(body), counter));
  EXPECT_EQ(get_file(dir / "f"), body);
  EXPECT_EQ(get_file(outside / "victim"), "must stay");
}

// Idle connections take over parts of a large file; its pieces come from several connections and the
// whole is verified once. The server sends no byte twice: a connection asks only for what it keeps (on
// a far link a server sends what was asked well ahead of what arrives, so asking is sending), and when
// a helping connection breaks off, the one that handed over its half fetches the rest exactly.
TEST_F(Transfer, LargeFileIsSplitAcrossIdleConnections) {
  const std::string body = random_bytes(48u << 20, 4);
  const std::string small = "a small file";
  std::string text = sha256_hex(body) + "\t" + std::to_string(body.size()) + "\tData/big.MPQ\n" + sha256_hex(small) +
                     "\t" + std::to_string(small.size()) + "\tsmall.txt\n";
  for (bool helper_fails : {false, true}) {
    SCOPED_TRACE(helper_fails ? "a helping connection breaks off" : "healthy");
    TempFolder install;
    std::mutex seen_lock;
    std::set<int> sockets;
    std::uint64_t sent = 0, asked = 0, largest = 0;
    bool cut_done = false;
    FaultServer server([&](Connection& c) {
      if (c.path == "/small.txt") return (void)send_body(c, small);
      BodyOptions options;
      options.pause_per_64k = 2ms;
      {
        std::lock_guard guard(seen_lock);
        sockets.insert(c.socket);
        // The first request for a later part of the file is a helping connection's.
        auto range = requested_range(c.head);
        std::uint64_t from = range ? range->from : 0;
        std::uint64_t request = std::min<std::uint64_t>(range && range->last ? *range->last + 1 : body.size(), body.size()) - from;
        asked += request;
        largest = std::max(largest, request);
        if (helper_fails && !cut_done && range && range->from > 0) {
          cut_done = true;
          options.cut_after = 1u << 20;
        }
      }
      auto bytes = send_body(c, body, options);
      std::lock_guard guard(seen_lock);
      sent += bytes;
    });
    Shared shared;
    auto result = apply(install.path(), server.url(), text, shared, [] {});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(get_file(install / "Data/big.MPQ"), body);
    // The server's threads may still be counting a request the launcher has ended.
    std::lock_guard guard(seen_lock);
    EXPECT_GE(sockets.size(), 3u);
    EXPECT_EQ(cut_done, helper_fails);
    EXPECT_LE(static_cast<double>(sent), 1.02 * static_cast<double>(body.size()));
    // The broken-off request had asked for bytes that are then asked for again.
    if (!helper_fails) {
      EXPECT_LE(static_cast<double>(asked), 1.02 * static_cast<double>(body.size()));
      // No request is one the other connections wait on: the first asks a quarter, not half.
      EXPECT_LE(largest, body.size() / 4);
    }
    EXPECT_EQ(shared.bytes_done, body.size() + small.size());
    EXPECT_EQ(get_file(install / ".manifest.local"), text);
    EXPECT_FALSE(std::filesystem::exists(partial_path(install / "Data/big.MPQ", entry_for(body))));
    EXPECT_FALSE(std::filesystem::exists(record_path(partial_path(install / "Data/big.MPQ", entry_for(body)))));
  }
}
