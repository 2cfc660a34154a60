// Mirrors: the operator's list read line by line, the sources' health over a run, and whole update runs
// against nginx at the base address beside mirrors that are dead, answer 404, serve wrong bytes or stall.
#include "update/mirrors/mirrors.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <functional>
#include <set>

#include "support/server.h"
#include "update/list/file_list.h"
#include "update/net/http.h"

using namespace update;
using namespace std::chrono_literals;

namespace {

TEST(MirrorList, LinesAreTakenOrSkippedWithTheirReason) {
  auto parsed = mirrors::parse(
      "  http://a.example/files/  \r\n"
      "\n"
      "https://b.example:8443/x\n"
      "HTTPS://c.example/\n"
      "ftp://d.example/\n"
      "b.example/\n"
      "http://\n"
      "http://e.example/a b/\n"
      "http://a.example/files\n"
      "http://base.example/\n"
      "   \t\n"
      "HTTP://A.Example/files/\n"
      "http://Base.EXAMPLE\n"
      "http://f.example/\xC3(/\n",
      "http://base.example/");
  EXPECT_EQ(parsed.bases,
            (std::vector<std::string>{"http://a.example/files/", "https://b.example:8443/x/", "HTTPS://c.example/"}));
  EXPECT_EQ(parsed.skipped, (std::vector<std::string>{
                                "mirrors.txt line 5: not an http:// or https:// address, skipped",
                                "mirrors.txt line 6: not an http:// or https:// address, skipped",
                                "mirrors.txt line 7: names no host, skipped",
                                "mirrors.txt line 8: holds a space or a control character, skipped",
                                "mirrors.txt line 9: http://a.example/files/ is already a source, skipped",
                                "mirrors.txt line 10: http://base.example/ is already a source, skipped",
                                "mirrors.txt line 12: HTTP://A.Example/files/ is already a source, skipped",
                                "mirrors.txt line 13: http://Base.EXAMPLE/ is already a source, skipped",
                                "mirrors.txt line 14: is not UTF-8 text, skipped",
                            }));
  EXPECT_TRUE(mirrors::parse("", "http://base.example/").bases.empty());
  // The path keeps its letter case: another folder of the same host is another source.
  EXPECT_EQ(mirrors::parse("http://base.example/Other/", "http://base.example/").bases.size(), 1u);

  // Past sixteen sources in all, the rest are counted in one line.
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "http://m" + std::to_string(i) + ".example/\n";
  auto bounded = mirrors::parse(many, "http://base.example/");
  EXPECT_EQ(bounded.bases.size(), mirrors::most_sources - 1);
  EXPECT_EQ(bounded.bases.back(), "http://m14.example/");
  EXPECT_EQ(bounded.skipped,
            std::vector<std::string>{"mirrors.txt: 9985 more mirrors past the 16 sources a run uses, skipped"});
}

TEST(MirrorPool, SpreadsAndDropsASourceAfterTwoFailuresButNeverTheLast) {
  mirrors::Pool pool("http://base/", {"http://a/", "http://b/"});
  // Three connections at once go to three sources; the fourth to the one given the fewest bytes.
  std::vector<std::size_t> taken;
  for (std::uint64_t bytes : {100, 10, 50, 1}) taken.push_back(*pool.take({}, bytes));
  EXPECT_EQ(taken, (std::vector<std::size_t>{0, 1, 2, 1}));
  for (auto source : taken) pool.give_back(source, false);
  // A source already tried for the file is not offered again.
  EXPECT_EQ(pool.take({0, 2}, 0), 1u);
  pool.give_back(1, true);
  EXPECT_TRUE(pool.healthy(1));
  EXPECT_EQ(pool.take({0, 2}, 0), 1u);
  pool.give_back(1, true);
  EXPECT_FALSE(pool.healthy(1));
  EXPECT_EQ(pool.take({0, 2}, 0), std::nullopt);
  for (std::size_t source : {2, 2, 0, 0}) {
    ASSERT_EQ(pool.take({}, 0), source);
    pool.give_back(source, true);
  }
  // The base address (given the most bytes, so asked last) failed twice too, but is the last healthy
  // source: it stays, to be asked again.
  EXPECT_TRUE(pool.healthy(0));
  EXPECT_FALSE(pool.healthy(2));
}

class Mirrors : public ::testing::Test {
 protected:
  TempFolder root, dir;
  Nginx base{root.path()};
  Shared shared;

  void SetUp() override {
    set_retry_delays({10ms, 20ms});
    set_timeouts({15s, 1s});
    for (int i = 0; i < 12; ++i) {
      std::string content(20000 + i * 3000, static_cast<char>('a' + i));
      put_file(root / ("Data/part" + std::to_string(i) + ".MPQ"), content);
    }
    put_file(root / "Play.bat", "@echo mirrored\r\n");
    publish(root.path());
  }
  void TearDown() override {
    set_retry_delays({});
    set_timeouts({});
  }

  std::string served(const Connection& c) { return get_file(root / c.path.substr(1)); }

  Status run(const std::string& mirrors_text) {
    return apply(
        dir.path(), base.url(), get_file(root / "manifest.txt"), shared, [] {}, mirrors_text);
  }

  // The folder holds the listed files with their content, and besides them only the run's own records.
  void expect_exactly_listed() {
    auto listed = parse(get_file(root / "manifest.txt"));
    std::set<std::string> seen;
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (!item.is_regular_file()) continue;
      auto path = item.path().lexically_relative(dir.path()).generic_string();
      if (listed.contains(path)) {
        EXPECT_EQ(get_file(item.path()), get_file(root / path)) << path;
        seen.insert(path);
      } else {
        EXPECT_TRUE(path == ".manifest.local" || path == ".manifest.unflushed") << "left behind: " << path;
      }
    }
    EXPECT_EQ(seen.size(), listed.size());
    EXPECT_EQ(get_file(dir / ".manifest.local"), get_file(root / "manifest.txt"));
  }
};

}  // namespace

// Every broken mirror ends with the folder right, from the base address; a source that fails is asked
// for few files before it is dropped.
TEST_F(Mirrors, BrokenMirrorsLeaveTheRunRight) {
  std::atomic<bool> closing{false};
  FaultServer missing([](Connection& c) { c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"); });
  FaultServer wrong([&](Connection& c) {
    auto body = served(c);
    for (auto& byte : body) byte = static_cast<char>(byte ^ 0x5A);
    send_body(c, body);
  });
  // Accepts, reads the request, sends nothing until the launcher gives up on it.
  FaultServer stalling([&](Connection& c) {
    pollfd wait{c.socket, POLLIN, 0};
    for (int i = 0; i < 1000 && !closing; ++i)
      if (poll(&wait, 1, 10) > 0) break;
    c.keep_open = false;
  });
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  struct Case {
    std::string what;
    std::string mirrors;
    const FaultServer* server;
  };
  std::vector<Case> cases = {
      {"connection refused", dead + "\n", nullptr},
      {"404", missing.url() + "\n", &missing},
      {"wrong bytes", wrong.url() + "\n", &wrong},
      {"stalls", stalling.url() + "\n", &stalling},
      {"all of them", dead + "\n" + missing.url() + "\n" + wrong.url() + "\n" + stalling.url() + "\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.path());
    int before = c.server ? c.server->requests() : 0;
    auto result = run(c.mirrors);
    ASSERT_TRUE(result) << result.error();
    expect_exactly_listed();
    EXPECT_EQ(shared.bytes_done, shared.bytes_total);
    if (c.server) {
      // Asked (the mirror is really a source), and dropped after two failures: at most those two and
      // the requests the three other connections had made to it when the second came back.
      EXPECT_GE(c.server->requests() - before, 1);
      EXPECT_LE(c.server->requests() - before, 5);
    }
  }
  EXPECT_GE(missing.requests() + wrong.requests() + stalling.requests(), 6);
  closing = true;
}

// Three healthy sources: each serves files, and the run is right.
TEST_F(Mirrors, FilesAreSpreadOverHealthySources) {
  std::atomic<int> files_a{0}, files_b{0};
  auto serving = [&](std::atomic<int>& files) {
    return [&](Connection& c) {
      ++files;
      send_body(c, served(c));
    };
  };
  FaultServer a(serving(files_a)), b(serving(files_b));
  auto result = run(a.url() + "\n" + b.url());
  ASSERT_TRUE(result) << result.error();
  expect_exactly_listed();
  EXPECT_GE(files_a, 1);
  EXPECT_GE(files_b, 1);
  // The base address served the rest.
  EXPECT_LT(files_a + files_b, 13);
}
