// The player's say over the download, against our own server counting the body bytes it sends: one
// speed limit for every connection together, a pause that stops them all and a resume that fetches
// nothing twice, and the limit's file and notation.
#include "update/net/governor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "support/server.h"
#include "update/list/file_list.h"
#include "update/update_run.h"

using namespace update;
using namespace std::chrono_literals;

namespace {

TEST(SpeedLimit, FileAndNotation) {
  TempFolder dir;
  EXPECT_EQ(read_speed_limit(dir.path()), 0u);
  ASSERT_TRUE(write_speed_limit(dir.path(), 5u << 20));
  EXPECT_EQ(get_file(dir / "speed_limit.txt"), "5242880\n");
  EXPECT_EQ(read_speed_limit(dir.path()), 5u << 20);
  ASSERT_TRUE(write_speed_limit(dir.path(), 0));
  EXPECT_FALSE(std::filesystem::exists(dir / "speed_limit.txt"));
  for (const char* damaged : {"", "fast", "-5", "12 MB", "99999999999999999999999", "1e6"}) {
    put_file(dir / "speed_limit.txt", damaged);
    EXPECT_EQ(read_speed_limit(dir.path()), 0u) << damaged;
  }

  struct Case {
    const char* text;
    std::optional<std::uint64_t> rate;
  };
  const Case cases[] = {{"4194304", 4194304},
                        {"512K", 512u << 10},
                        {"4M", 4u << 20},
                        {"2g", 2ull << 30},
                        {"0", 0},
                        {"", std::nullopt},
                        {"M", std::nullopt},
                        {"4MB", std::nullopt},
                        {"-1", std::nullopt},
                        {"1.5M", std::nullopt},
                        {"17179869184G", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_rate(c.text), c.rate) << c.text;
}

// A connection that ends gives the unused, still-ahead part of its booking back: a connection booked
// after it comes that much sooner, instead of waiting for time nobody uses.
TEST(Governor, AnEndingConnectionGivesItsTimeBack) {
  using Clock = std::chrono::steady_clock;
  Governor governor;
  auto limited = Clock::now();
  governor.set_limit(1u << 20);
  std::optional<Allowance> first;
  first.emplace();
  // A quarter second booked and received at once (a new limit starts with 150 ms in hand), so the
  // next slab's turn is 100 ms after the limit was set; that slab, of the same size, leaves most of
  // itself unused. The later connection is booked after it: a turn 350 ms after the limit was set.
  governor.take(*first, 256u << 10);
  std::promise<void> booked;
  auto later = std::async(std::launch::async, [&] {
    booked.get_future().wait();
    std::this_thread::sleep_for(20ms);  // the first connection is asleep until its turn by now
    Allowance allowance;
    governor.take(allowance, 16u << 10);
    return Clock::now();
  });
  booked.set_value();
  governor.take(*first, 16u << 10);
  first.reset();
  // Given back, the later turn comes about 116 ms after the limit was set; no sleep ends early, so
  // without it the later connection returns no sooner than 350 ms, however loaded the machine.
  EXPECT_LT(later.get() - limited, 300ms);
}

// A resume voids the bookings of the connections that waited: they book again one after another
// instead of all receiving their slabs at once.
TEST(Governor, ResumeDoesNotReleaseEveryWaitingConnectionAtOnce) {
  Governor governor;
  const std::uint64_t limit = 1u << 20;
  governor.set_limit(limit);
  std::atomic<std::uint64_t> taken{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> connections;
  for (int i = 0; i < 4; ++i)
    connections.emplace_back([&] {
      Allowance allowance;
      while (!done) {
        governor.take(allowance, 16u << 10);
        taken += 16u << 10;
      }
    });
  std::this_thread::sleep_for(1500ms);  // the slabs have grown to a quarter second each
  governor.pause();
  std::this_thread::sleep_for(300ms);
  auto before = taken.load();
  auto resumed = std::chrono::steady_clock::now();
  governor.resume();
  std::this_thread::sleep_for(200ms);
  auto after = taken.load();
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - resumed;
  done = true;
  governor.set_limit(0);
  for (auto& connection : connections) connection.join();
  // The limit over the time that passed, one quarter-second slab and a chunk each: a quarter of a second
  // under what the four waiting connections held, which all came at once before.
  auto allowed = static_cast<double>(limit) * elapsed.count() + static_cast<double>(limit / 4 + 4 * (16u << 10));
  EXPECT_LE(static_cast<double>(after - before), allowed) << elapsed.count() << " s";
}

// While the limit holds a busy connection back, a spare connection waits before its file: no turn is
// free, so it would only sleep in turn. It goes on when a slow connection leaves part of the budget
// unused, when released, and when a connection finds its turn free because the busy one ended.
TEST(Governor, SpareConnectionsWaitWhileTheLimitHoldsTheBusyOnesBack) {
  Governor governor;
  governor.set_limit(1u << 20);
  std::atomic<bool> busy{true}, over{false};
  std::atomic<int> rooms{0};
  std::thread connection([&] {
    Allowance allowance;
    while (busy) governor.take(allowance, 16u << 10);
  });
  std::this_thread::sleep_for(300ms);  // sleeping for its turns by now
  std::thread spare([&] {
    while (!over) {
      if (governor.wait_for_room(10s)) ++rooms;
    }
  });
  auto went_on = [&](int before) {
    for (int i = 0; i < 200 && rooms.load() == before; ++i) std::this_thread::sleep_for(10ms);
    return rooms.load() > before;
  };
  std::this_thread::sleep_for(500ms);
  // Without the wait the spare would have gone on countless times; it may catch the busy connection
  // between two turns once in a while.
  EXPECT_LT(rooms.load(), 20);

  // A connection slower than its share leaves booked time unused: room the busy one cannot take.
  auto parked = rooms.load();
  std::atomic<bool> slow{true};
  std::thread slow_connection([&] {
    Allowance allowance;
    while (slow) {
      governor.take(allowance, 16u << 10);
      std::this_thread::sleep_for(100ms);
    }
  });
  EXPECT_TRUE(went_on(parked));
  slow = false;
  slow_connection.join();

  std::this_thread::sleep_for(100ms);  // waiting again
  parked = rooms.load();
  governor.release_spares();
  EXPECT_TRUE(went_on(parked));

  // Once the busy connection has ended and its booked time has passed, the next booking finds its turn
  // free.
  std::this_thread::sleep_for(100ms);  // waiting again
  parked = rooms.load();
  busy = false;
  connection.join();
  std::this_thread::sleep_for(100ms);
  Allowance another;
  governor.take(another, 16u << 10);
  EXPECT_TRUE(went_on(parked));

  over = true;
  governor.release_spares();
  spare.join();
}

class Governed : public ::testing::Test {
 protected:
  TempFolder root, dir;
  Shared shared;
  std::atomic<std::uint64_t> sent{0};
  std::unique_ptr<FaultServer> server;
  std::uint64_t tree = 0;

  void SetUp() override {
    set_retry_delays({10ms, 20ms});
    for (int i = 0; i < 4; ++i) put_file(root / ("Data/big" + std::to_string(i) + ".MPQ"), filler(3u << 20, i));
    for (int i = 0; i < 20; ++i) put_file(root / ("small/" + std::to_string(i)), filler(20000 + i, 10 + i));
    publish(root.path());
    for (const auto& [path, entry] : parse(get_file(root / "manifest.txt"))) tree += entry.size;
    server = std::make_unique<FaultServer>(
        [this](Connection& c) { sent += send_body(c, get_file(root / c.path.substr(1))); });
  }
  void TearDown() override {
    governor().set_limit(0);
    governor().resume();
    set_retry_delays({});
  }
  static std::string filler(std::size_t size, int seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 2654435761u + seed * 40503u) >> 11);
    return out;
  }
  std::future<Status> start() {
    return std::async(std::launch::async, [this] {
      return apply(dir.path(), server->url(), get_file(root / "manifest.txt"), shared, [] {});
    });
  }
};

}  // namespace

// Four connections share one budget: over a stretch of the run the launcher receives about the limit,
// not four times it. (The server may write ahead into its own socket buffers.)
TEST_F(Governed, LimitHoldsForAllConnectionsTogether) {
  const std::uint64_t limit = 2u << 20;
  governor().set_limit(limit);
  auto run = start();
  std::this_thread::sleep_for(1500ms);
  auto first = shared.bytes_done.load();
  std::this_thread::sleep_for(1500ms);
  auto second = shared.bytes_done.load();
  // A generous band: the precise figures are the benchmark's.
  EXPECT_LE(second - first, limit * 3 / 2 * 3 / 2);
  EXPECT_GE(second - first, limit * 3 / 2 / 4);
  // Lifted mid-run, the limit lets the rest come at once.
  governor().set_limit(0);
  auto result = run.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(get_file(dir / ".manifest.local"), get_file(root / "manifest.txt"));
}

// A pause holds every transfer still: within a second the server sends nothing more, and on resume each
// goes on where it stood, so the server sends the tree once in all. A run started while paused asks for
// nothing until the resume.
TEST_F(Governed, PauseHoldsEveryTransferAndResumeFetchesNothingTwice) {
  governor().set_limit(4u << 20);
  auto run = start();
  std::this_thread::sleep_for(1000ms);
  governor().pause();
  std::this_thread::sleep_for(1000ms);
  auto at_pause = sent.load();
  EXPECT_GT(at_pause, 0u);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(sent.load(), at_pause) << "bytes flowed while paused";
  EXPECT_EQ(run.wait_for(0s), std::future_status::timeout);
  auto partial_bytes = shared.bytes_done.load();
  EXPECT_LT(partial_bytes, tree);

  governor().resume();
  governor().set_limit(0);
  auto result = run.get();
  ASSERT_TRUE(result) << result.error();
  for (const auto& [path, entry] : parse(get_file(root / "manifest.txt")))
    EXPECT_TRUE(get_file(dir / path) == get_file(root / path)) << path;
  EXPECT_LE(sent.load(), tree + tree / 100) << "at the pause: " << at_pause << " of " << tree;

  // The next run, started while paused, waits without a request.
  std::filesystem::remove_all(dir.path());
  auto before = sent.load();
  auto requests = server->requests();
  governor().pause();
  run = start();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(server->requests(), requests);
  EXPECT_EQ(sent.load(), before);
  governor().resume();
  result = run.get();
  ASSERT_TRUE(result) << result.error();
}
