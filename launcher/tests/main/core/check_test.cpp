// The update check against real servers: build text, notes, the list, the run, and its three outcomes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "main/core/messages.h"
#include "main/core/report.h"
#include "support/server.h"
#include "support/ui_harness.h"
#include "update/net/http.h"
#include "update/list/text_cache.h"
#include "update/update_run.h"

using namespace std::chrono_literals;

namespace {

// One check against the server at the address, waited for.
Phase check_at(Harness& h, const std::string& url) {
  h.app->url = url;
  h.app->check(h.gui, h.now);
  return h.settle();
}

class Check : public ::testing::Test {
 protected:
  TempFolder root, desktop;
  void SetUp() override { setenv("XDG_DESKTOP_DIR", desktop.path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_DESKTOP_DIR"); }
};

}  // namespace

TEST_F(Check, UpdatesThenMakesTheShortcutThenReady) {
  put_file(root / "version.txt", "  build build 2026-12-01T10:00:00Z\r\n");
  put_file(root / "notes.txt", "Dec 1  Opened\n");
  put_file(root / "Data/a.MPQ", "a");
  publish(root.path());
  Nginx server(root.path());
  Harness h;
  EXPECT_EQ(check_at(h, server.url()), Phase::ready());
  EXPECT_EQ(h.app->shared->build.get(), "2026-12-01T10:00:00Z");
  EXPECT_EQ(h.app->shared->notes.get(), "Dec 1  Opened\n");
  EXPECT_EQ(get_file(h.dir / "Data/a.MPQ"), "a");
  EXPECT_TRUE(std::filesystem::exists(h.dir / ".shortcut"));
  EXPECT_TRUE(std::filesystem::exists(desktop / "Duskharbor.desktop"));

  // Missing notes and build text leave the earlier texts in place; the update still runs.
  std::filesystem::remove(root / "notes.txt");
  std::filesystem::remove(root / "version.txt");
  h.app->check(h.gui, h.now);
  EXPECT_EQ(h.settle(), Phase::ready());
  EXPECT_EQ(h.app->shared->notes.get(), "Dec 1  Opened\n");
  EXPECT_EQ(h.app->shared->build.get(), "2026-12-01T10:00:00Z");
}

TEST_F(Check, UnreachableServerIsOfflineOnlyWithAPreviousInstall) {
  Harness h;
  h.app->url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  h.app->check(h.gui, h.now);
  EXPECT_EQ(h.settle(), Phase::failed("Can't reach the update server (manifest.txt: io: Connection refused). Check "
                                      "your internet connection, then press RETRY; if it persists, the server may "
                                      "be down."));
  EXPECT_FALSE(std::filesystem::exists(h.dir / ".shortcut"));

  put_file(h.dir / "lab.exe", "client");
  put_file(h.dir / ".manifest.local", "");
  h.app->check(h.gui, h.now);
  EXPECT_EQ(h.settle(), Phase::offline("Can't reach the update server. You can still play the version you have."));
  EXPECT_FALSE(std::filesystem::exists(h.dir / ".shortcut"));
}

TEST_F(Check, FailedRunKeepsItsMessageAndMakesNoShortcut) {
  FaultServer server([](Connection& c) {
    if (c.path == "/manifest.txt") return (void)c.send(ok_response(std::string(64, 'a') + "\t1\tgone\n"));
    c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  });
  update::set_retry_delays({1ms, 1ms});
  Harness h;
  EXPECT_EQ(check_at(h, server.url()),
            Phase::failed("The update server answered with an error (Could not download gone: http "
                          "status 404). Try again later; if it persists, tell the "
                          "server's staff."));
  EXPECT_FALSE(std::filesystem::exists(h.dir / ".shortcut"));
  update::set_retry_delays({});
}

namespace update {
// Readable failure messages for kept answers.
void PrintTo(const KeptText& kept, std::ostream* out) {
  *out << "{" << kept.address << ", etag " << kept.validators.etag << ", last-modified "
       << kept.validators.last_modified << ", text \"" << kept.text << "\"}";
}
}  // namespace update

namespace {

const char* const texts[] = {"version.txt", "notes.txt", "manifest.txt"};

// Gives a served file another modification time, so nginx's validators change with its content even
// within one second.
void touch_later(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::hours(1), ignored);
}

// A server folder with the three texts and one listed file; "Data/b.MPQ" is served but not listed.
void serve_texts(const TempFolder& root) {
  put_file(root / "version.txt", "2026-12-01T10:00:00Z\n");
  put_file(root / "notes.txt", "Dec 1  Opened\n");
  put_file(root / "Data/a.MPQ", "a");
  publish(root.path());
  put_file(root / "Data/b.MPQ", "bb");
}

}  // namespace

TEST_F(Check, UnchangedTextsComeFromTheKeptAnswers) {
  serve_texts(root);
  Nginx server(root.path());
  Harness h;
  ASSERT_EQ(check_at(h, server.url()), Phase::ready());
  for (const char* name : texts) {
    auto kept = update::read_kept(h.dir.path(), name);
    ASSERT_TRUE(kept) << name;
    EXPECT_EQ(kept->text, get_file(root / name)) << name;
    EXPECT_EQ(kept->address, server.url() + name);
    EXPECT_FALSE(kept->validators.empty()) << name;
  }

  // The kept texts are made to differ from the server's (validators unchanged): what the check shows
  // and applies next can then only have come from a "not modified" answer and the kept copy.
  auto mark = [&](const char* name, const std::string& text) {
    auto kept = update::read_kept(h.dir.path(), name);
    ASSERT_TRUE(kept);
    kept->text = text;
    ASSERT_TRUE(update::write_kept(h.dir.path(), name, *kept));
  };
  mark("version.txt", "build kept-build");
  mark("notes.txt", "kept notes");
  mark("manifest.txt", get_file(root / "manifest.txt") + sha256_hex("bb") + "\t2\tData/b.MPQ\n");
  h.app->check(h.gui, h.now);
  EXPECT_EQ(h.settle(), Phase::ready());
  EXPECT_EQ(h.app->shared->build.get(), "kept-build");
  EXPECT_EQ(h.app->shared->notes.get(), "kept notes");
  EXPECT_EQ(get_file(h.dir / "Data/b.MPQ"), "bb");  // the kept list was applied
  EXPECT_EQ(get_file(h.dir / "Data/a.MPQ"), "a");

  // A changed text is fetched again and kept in place of the old one; the others still come kept.
  put_file(root / "version.txt", "2026-12-02T10:00:00Z\n");
  touch_later(root / "version.txt");
  h.app->check(h.gui, h.now);
  EXPECT_EQ(h.settle(), Phase::ready());
  EXPECT_EQ(h.app->shared->build.get(), "2026-12-02T10:00:00Z");
  EXPECT_EQ(update::read_kept(h.dir.path(), "version.txt")->text, "2026-12-02T10:00:00Z\n");
  EXPECT_EQ(h.app->shared->notes.get(), "kept notes");
}

// Out of reach, the screen shows the notes and build text last answered, kept in the install folder.
TEST_F(Check, OfflineShowsTheKeptTexts) {
  serve_texts(root);
  Harness h;
  {
    Nginx server(root.path());
    ASSERT_EQ(check_at(h, server.url()), Phase::ready());
  }
  auto build = h.app->shared->build.get();
  ASSERT_FALSE(build.empty());
  // A new start of the launcher on the same folder, with the server gone.
  put_file(h.dir / "lab.exe", "client");
  h.app->shared->build.set("");
  h.app->shared->notes.set("");
  EXPECT_EQ(check_at(h, "http://127.0.0.1:" + std::to_string(closed_port()) + "/"),
            Phase::offline("Can't reach the update server. You can still play the version you have."));
  EXPECT_EQ(h.app->shared->notes.get(), get_file(root / "notes.txt"));
  EXPECT_EQ(h.app->shared->build.get(), build);
  h.frame();
  h.frame();
  EXPECT_EQ(h.app->status_shown.right, "Build 2026-12-01 10:00:00 UTC");
}

TEST_F(Check, MissingOrDamagedKeptAnswerAsksUnconditionally) {
  serve_texts(root);
  Nginx server(root.path());
  Harness h;
  ASSERT_EQ(check_at(h, server.url()), Phase::ready());
  auto good = update::read_kept(h.dir.path(), "version.txt");
  ASSERT_TRUE(good);
  auto file = update::kept_path(h.dir.path(), "version.txt");
  std::string raw = get_file(file);
  // Each spoils the kept "version.txt" so that, were its validators sent, the server would answer "not
  // modified" and the marker text would show.
  struct Case {
    const char* what;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"missing", [&] { std::filesystem::remove(file); }},
      {"text damaged on disk",
       [&] {
         std::string damaged = raw;
         damaged.replace(damaged.rfind("2026"), 4, "1999");
         put_file(file, damaged);
       }},
      {"cut short", [&] { put_file(file, raw.substr(0, raw.size() - 5)); }},
      {"no validators",
       [&] {
         put_file(file, "duskharbor kept text 1\naddress " + good->address + "\netag \nlast-modified \nsha256 " +
                            sha256_hex("1999") + "\n\n1999");
       }},
      {"from another address",
       [&] {
         ASSERT_TRUE(update::write_kept(h.dir.path(), "version.txt",
                                        {"http://127.0.0.1:1/version.txt", good->validators, "1999"}));
       }},
  };
  for (const auto& c : cases) {
    c.spoil();
    h.app->shared->build.set("");
    h.app->check(h.gui, h.now);
    EXPECT_EQ(h.settle(), Phase::ready()) << c.what;
    EXPECT_EQ(h.app->shared->build.get(), "2026-12-01T10:00:00Z") << c.what;
    EXPECT_EQ(update::read_kept(h.dir.path(), "version.txt"), good) << c.what;  // kept again, whole
  }
}

TEST_F(Check, ServerWithoutValidatorsKeepsNothing) {
  std::string list = sha256_hex("a") + "\t1\tData/a.MPQ\n";
  FaultServer server([&](Connection& c) {
    if (c.path == "/version.txt") return (void)c.send(ok_response("2026-12-03T10:00:00Z"));
    if (c.path == "/notes.txt") return (void)c.send(ok_response("Dec 3  Plain\n"));
    if (c.path == "/manifest.txt") return (void)c.send(ok_response(list));
    if (c.path == "/Data/a.MPQ") return (void)c.send(ok_response("a"));
    c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  });
  Harness h;
  h.app->url = server.url();
  // An answer kept from an earlier server at this address: its validators mean nothing to this one.
  ASSERT_TRUE(update::write_kept(h.dir.path(), "notes.txt",
                                 {server.url() + "notes.txt", {"\"1-2\"", "Sun, 13 Dec 2026 10:00:00 GMT"}, "old"}));
  for (int round = 0; round < 2; ++round) {
    h.app->check(h.gui, h.now);
    EXPECT_EQ(h.settle(), Phase::ready());
    EXPECT_EQ(h.app->shared->build.get(), "2026-12-03T10:00:00Z");
    EXPECT_EQ(h.app->shared->notes.get(), "Dec 3  Plain\n");
    EXPECT_EQ(get_file(h.dir / "Data/a.MPQ"), "a");
    for (const char* name : texts) EXPECT_FALSE(std::filesystem::exists(update::kept_path(h.dir.path(), name))) << name;
  }
}

TEST_F(Check, KeptAnswersAreNeverWrittenThroughALink) {
  serve_texts(root);
  Nginx server(root.path());
  TempFolder outside;
  put_file(outside / "victim", "untouched");
  Harness h;
  h.app->url = server.url();
  auto notes = update::kept_path(h.dir.path(), "notes.txt");
  auto list_temporary = update::kept_path(h.dir.path(), "manifest.txt");
  list_temporary += ".tmp";
  std::filesystem::create_symlink(outside / "victim", notes);
  std::filesystem::create_symlink(outside / "victim", list_temporary);
  h.app->check(h.gui, h.now);
  EXPECT_EQ(h.settle(), Phase::ready());
  EXPECT_EQ(get_file(outside / "victim"), "untouched");
  EXPECT_FALSE(std::filesystem::is_symlink(notes));
  EXPECT_FALSE(std::filesystem::exists(list_temporary));
  EXPECT_EQ(update::read_kept(h.dir.path(), "notes.txt")->text, "Dec 1  Opened\n");
  EXPECT_EQ(update::read_kept(h.dir.path(), "manifest.txt")->text, get_file(root / "manifest.txt"));
}

TEST_F(Check, SilentServerGivesAMessageWithinOneTimeOut) {
  // The system completes connections to a listener that never accepts; nothing is ever read or answered.
  int port = 0;
  int listener = loopback_listener(16, port);
  update::set_timeouts({4s, 4s});
  Harness h;
  h.app->url = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto started = std::chrono::steady_clock::now();
  h.app->check(h.gui, h.now);
  auto phase = h.settle();
  auto took = std::chrono::steady_clock::now() - started;
  update::set_timeouts({});
  close(listener);
  EXPECT_EQ(phase, Phase::failed("Can't reach the update server (manifest.txt: timeout: receive head). Check your "
                                 "internet connection, then press RETRY; if it persists, the server may be down."));
  // The three texts wait side by side: one stall limit; one after the other they would take three
  // (12 s). The bound sits just below that, so a loaded machine cannot fail a sound check.
  EXPECT_GE(took, 4s);
  EXPECT_LT(took, 11s);
}

// Each way a check can fail, from real servers and real files, to the sentence the player reads.
TEST_F(Check, EachFailureSaysWhatHappenedAndWhatToDo) {
  update::set_timeouts({3s, 3s});
  FaultServer server([](Connection& c) {
    std::string status = c.path == "/manifest.txt" ? "500 Internal Server Error" : "404 Not Found";
    c.send("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\n\r\n");
  });
  int port = 0;
  int silent = loopback_listener(16, port);
  const std::string unreachable =
      "). Check your internet connection, then press RETRY; if it persists, the server "
      "may be down.";
  const std::pair<std::string, std::string> checks[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/",
       "Can't reach the update server (manifest.txt: io: Connection refused" + unreachable},
      {"http://no-such-host.invalid/", "Can't reach the update server (manifest.txt: host not found" + unreachable},
      {"http://127.0.0.1:" + std::to_string(port) + "/",
       "Can't reach the update server (manifest.txt: timeout: receive head" + unreachable},
      {server.url(),
       "The update server answered with an error (manifest.txt: http status 500). Try again later; if it persists, "
       "tell the server's staff."},
  };
  for (const auto& [url, message] : checks) {
    Harness h;
    EXPECT_EQ(check_at(h, url), Phase::failed(message)) << url;
  }
  update::set_timeouts({});
  close(silent);

  // The messages the update run gives for a missing file, a refused signature and the disk.
  auto system = [](int code) { return std::generic_category().message(code); };
  const std::pair<std::string, std::string> runs[] = {
      {"Could not download Data/a.MPQ: http status: 404",
       "The update server answered with an error (Could not download Data/a.MPQ: http status 404). Try again later; "
       "if it persists, tell the server's staff."},
      {"Data/a.MPQ.part: " + system(ENOSPC),
       "The disk is full (Data/a.MPQ.part: " + system(ENOSPC) + "). Free some space, then press RETRY."},
      {"Not enough free space on / \u2014 12 MB more needed",
       "The disk is full (Not enough free space on / \u2014 12 MB more needed). Free some space, then press RETRY."},
      {"/games/duskharbor: " + system(EROFS),
       "Duskharbor may not write to its folder (/games/duskharbor: " + system(EROFS) +
           "). Make sure the folder is not read-only and that you may change it, then press RETRY."},
      {"/games/duskharbor/Data: " + system(EACCES),
       "Duskharbor may not write to its folder (/games/duskharbor/Data: " + system(EACCES) +
           "). Make sure the folder is not read-only and that you may change it, then press RETRY."},
      {"hash mismatch",
       "The update could not finish (hash mismatch). Press RETRY; if it persists, tell the server's "
       "staff."},
      {"The server's file list is empty; nothing was changed.",
       "The server's file list is empty; nothing was changed."},
  };
  for (const auto& [message, sentence] : runs) EXPECT_EQ(english(run_failure(message)), sentence);
  EXPECT_EQ(english(refusal("manifest.txt: signature missing (http status: 404)")),
            "The update server sent a file that failed its signature check (manifest.txt: signature missing (http "
            "status 404)). Nothing was changed; tell the server's staff.");
  // With a previous install the player can still play, and hears why the update did not run.
  EXPECT_EQ(english(list_failure("manifest.txt: host not found", true)),
            "Can't reach the update server. You can still play the version you have.");
  EXPECT_EQ(english(list_failure("manifest.txt: http status: 503", true)),
            "The update server answered with an error (manifest.txt: http status 503). You can still play the version "
            "you have.");
}

TEST_F(Check, DetailsReportAfterAFailedCheckKeepsNoPassword) {
  FaultServer server([](Connection& c) {
    if (c.path == "/notes.txt") {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nnotes");
      return;
    }
    std::string status = c.path == "/manifest.txt" ? "500 Internal Server Error" : "404 Not Found";
    c.send("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\n\r\n");
  });
  std::string port = std::to_string(server.port());
  Harness h;
  h.app->shared->build.set("2025-06-01T10:00:00Z");
  ASSERT_EQ(check_at(h, "http://player:hunter2@127.0.0.1:" + port + "/").kind, PhaseKind::Failed);
  h.frame();
  h.click(768, 613);  // "Details", at the right end of the status texts
  const std::string& report = h.app->copied_report;
  EXPECT_EQ(report, ImGui::GetClipboardText());
  EXPECT_EQ(report.find("hunter2"), std::string::npos) << report;
  const std::string server_address = "http://player@127.0.0.1:" + port + "/";
  for (const std::string& line : std::initializer_list<std::string>{
           "Launcher: 1.0.0 (takes unsigned lists)\n",
           "Game build: 2025-06-01T10:00:00Z\n",
           "System: Linux ",
           "Install folder: " + h.dir.path().string() + "\n",
           "Server: " + server_address + "\n",
           "Free space: ",
           "Status: The update server answered with an error (manifest.txt: http status 500). Try again later; if it "
           "persists, tell the server's staff.\n",
           "  version.txt  " + server_address + "version.txt  failed: version.txt: http status: 404\n",
           "  notes.txt  " + server_address + "notes.txt  status 200, 5 bytes\n",
           "  manifest.txt  " + server_address + "manifest.txt  failed: manifest.txt: http status: 500\n",
           "Update run: 0 of 0 files, 0 of 0 bytes\n",
       })
    EXPECT_NE(report.find(line), std::string::npos) << line << "\nin:\n" << report;
  // The link says it copied, then goes back to its name.
  EXPECT_TRUE(h.app->copied_at);
  EXPECT_LE(h.redraw_delay(), 4s);
}

TEST(Details, PasswordsLeaveTheAddress) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://a:b@host/x/", "http://a@host/x/"},
      {"https://user:p%40ss:word@host:8080/", "https://user@host:8080/"},
      {"http://user@host/", "http://user@host/"},
      {"http://host/a:b@c", "http://host/a:b@c"},  // an "@" in the path is no user part
      {"http://host/", "http://host/"},
  };
  for (const auto& [address, shown] : cases) EXPECT_EQ(without_password(address), shown) << address;
}
