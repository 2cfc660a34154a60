/*
 * Runs the HTTP layer against local servers and checks the text, status or error wording that
 * comes back. Nginx stands for ordinary behaviour, while FaultServer handlers script broken, slow
 * or unusual answers by request path. Raw requests go through get_into or a Client of their own,
 * whereas the text fetches add the size limits, the UTF-8 check and the file name in front of
 * errors. The last tests follow validators from a first answer into the next request and on into
 * the kept copy on disk. Timeouts and the http_proxy variable are shared by the whole process, so
 * tests that change them set them back.
 */
#include "update/net/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/server.h"
#include "update/list/text_cache.h"

using namespace update;
using namespace std::chrono_literals;

namespace {

// The handlers below that go silent sleep 3.5 seconds, safely past these 2 second limits. The
// setting lives outside any Client, so without TearDown the short limits would carry over into
// later tests.
struct ShortTimeouts : ::testing::Test {
  void SetUp() override { set_timeouts({2s, 2s}); }
  void TearDown() override { set_timeouts({}); }
};

// Makes a new Client for each call, so no connection carries over from one address to the next.
// The body is appended to and never cleared: bytes received before a failure stay in it.
Status get_into(std::string address, std::string& body) {
  Client client = agent();
  return get(client, address, [&](std::span<const unsigned char> chunk) -> Status {
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return {};
  });
}

}  // namespace

TEST(UrlFor, EscapesEachByteOfEachPart) {
  // The base goes in unchanged and the "/" between parts survives; within a part the space becomes
  // %20 and "+" becomes %2B.
  EXPECT_EQ(url_for("http://h/b/", "Data/My Patch+1.MPQ"), "http://h/b/Data/My%20Patch%2B1.MPQ");
  EXPECT_EQ(url_for("B", "a~-_.z/%#?"), "Ba~-_.z/%25%23%3F");
  // Escaping works on bytes, not characters: "ä" is the two bytes C3 A4 in UTF-8 and so gives two
  // escapes.
  EXPECT_EQ(url_for("", "\xC3\xA4/\xC3\xA9"), "%C3%A4/%C3%A9");
}

TEST(FetchText, RealServerAnswers) {
  TempFolder root;
  put_file(root / "notes.txt", "  Apr 4  Fixed\r\n");
  put_file(root / "empty.txt", "");
  Nginx server(root.path());
  ASSERT_TRUE(server.running());

  EXPECT_EQ(fetch_text(server.url(), "notes.txt").value(), "  Apr 4  Fixed\r\n");  // exactly as received
  EXPECT_EQ(fetch_text(server.url(), "empty.txt").value(), "");
  EXPECT_EQ(fetch_text(server.url(), "missing.txt").error(), "missing.txt: http status: 404");
  // The base address is used verbatim: without its final "/" the names run together.
  std::string base = server.url();
  base.pop_back();
  EXPECT_TRUE(fetch_text(base, "notes.txt").error().starts_with("notes.txt: bad uri: "));
}

TEST(FetchText, LimitsAndEncoding) {
  // One byte past the limit, which is 64 MiB (64 * 1048576 = 67108864). The "/exact" answer stops
  // right at the limit and must pass, so the bound is inclusive.
  std::string huge(text_limit + 1, 'x');
  FaultServer server([&](Connection& c) {
    if (c.path == "/huge") c.send(ok_response(huge));
    // A lone E9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence that never comes
    // here.
    if (c.path == "/latin1") c.send(ok_response("caf\xE9"));
    if (c.path == "/exact") c.send(ok_response(std::string(text_limit, 'y')));
    // The name asked for picks the limit: these two bodies, one byte over 4 MiB, would fit easily
    // under the 64 MiB that "huge" and "exact" are held to.
    if (c.path == "/notes.txt" || c.path == "/manifest.txt.minisig")
      c.send(ok_response(std::string(small_text_limit + 1, 'n')));
    if (c.path == "/version.txt") c.send(ok_response(std::string(small_text_limit, 'v')));
  });
  EXPECT_EQ(fetch_text(server.url(), "huge").error(), "huge: the response body is larger than request limit: 67108864");
  EXPECT_EQ(fetch_text(server.url(), "exact").value().size(), text_limit);
  EXPECT_EQ(fetch_text(server.url(), "latin1").error(), "latin1: other: the response body is not valid UTF-8");
  // The build text, the notes and signatures are bounded far lower than the file list.
  EXPECT_EQ(fetch_text(server.url(), "notes.txt").error(),
            "notes.txt: the response body is larger than request limit: 4194304");
  EXPECT_EQ(fetch_text(server.url(), "manifest.txt.minisig").error(),
            "manifest.txt.minisig: the response body is larger than request limit: 4194304");
  EXPECT_EQ(fetch_text(server.url(), "version.txt").value().size(), small_text_limit);
}

// Each path below produces one kind of failure. Setting keep_open to false ends the connection
// after the handler, which is how an answer breaks off before its announced length.
TEST_F(ShortTimeouts, FailuresAreWordedForTheScreen) {
  FaultServer server([](Connection& c) {
    // Nothing listens on port 1, so a client that followed this redirect would report a refused
    // connection. The TLS message expected instead shows that the move to https is turned down
    // beforehand.
    if (c.path == "/https")
      c.send("HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:1/x\r\nContent-Length: 0\r\n\r\n");
    if (c.path == "/loop") c.send("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
    if (c.path == "/malformed") {
      // Without an "HTTP/" status line libcurl takes the answer for HTTP/0.9, which it refuses by
      // default.
      c.send("SPEAK FRIEND AND ENTER\r\n\r\n");
      c.keep_open = false;
    }
    if (c.path == "/closed") {
      // "only part" is 9 of the 100 announced bytes, hence the 91 remaining in the expected
      // message.
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
      c.keep_open = false;
    }
    // The head and 11 bytes arrive at once and then nothing for 3.5 seconds, so the body limit
    // runs out. In "/slowhead" the silence comes before the status line, and the head limit is the
    // one that ends it.
    if (c.path == "/stall") {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst bytes");
      std::this_thread::sleep_for(3500ms);
      c.keep_open = false;
    }
    if (c.path == "/slowhead") {
      std::this_thread::sleep_for(3500ms);
      c.keep_open = false;
    }
    if (c.path == "/bighead") {
      c.send("HTTP/1.1 200 OK\r\n");
      for (int i = 0; i < 2000; ++i) c.send("X-Filler-" + std::to_string(i) + ": " + std::string(40, 'f') + "\r\n");
      c.send("Content-Length: 0\r\n\r\n");
      c.keep_open = false;
    }
    if (c.path == "/error") c.send("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
    // The bracket of the IPv6 address is never closed. Asked for directly, such an address is a
    // "bad uri"; reached through a redirect it is reported as "redirect failed".
    if (c.path == "/badredirect") c.send("HTTP/1.1 302 Found\r\nLocation: http://[::1\r\nContent-Length: 0\r\n\r\n");
  });
  // Shared by all cases and not checked: it merely takes in what arrives before a failure.
  std::string body;
  struct Case {
    std::string address, message;
  };
  const Case cases[] = {
      {server.url() + "https", "TLS required, but transport is unsecured"},
      // An https address is taken (and here refused like any closed port); a plain one never moves to https.
      {"https://127.0.0.1:1/x", "io: Connection refused"},
      {server.url() + "loop", "too many redirects"},
      {server.url() + "malformed", "protocol: Received HTTP/0.9 when not allowed"},
      {server.url() + "closed", "protocol: transfer closed with 91 bytes remaining to read"},
      {server.url() + "stall", "timeout: receive body"},
      {server.url() + "slowhead", "timeout: receive head"},
      {server.url() + "bighead", "response header is too big: 65540 > 65536"},
      {server.url() + "error", "http status: 503"},
      {server.url() + "badredirect", "redirect failed"},
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/", "io: Connection refused"},
      {"http://nothing.invalid/", "host not found"},
      {"ftp://127.0.0.1/x", "bad uri: Protocol \"ftp\" not supported or disabled in libcurl"},
      {"http://[::1/", "bad uri: URL using bad/illegal format or missing URL"},
  };
  for (const auto& c : cases) EXPECT_EQ(get_into(c.address, body).error(), c.message) << c.address;
}

TEST_F(ShortTimeouts, ConnectTimeout) {
  // A listener that never accepts, with its queue already full: further connection attempts hang.
  int port = 0;
  int listener = loopback_listener(0, port);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Nonblocking, so that connect returns at once even when the full queue leaves the attempt
    // hanging; a blocking socket would hold up the test itself. The results of connect are not
    // looked at, as unfinished attempts are expected.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  std::string body;
  auto result = get_into("http://127.0.0.1:" + std::to_string(port) + "/", body);
  EXPECT_EQ(result.error(), "timeout: connect");
  for (int fd : fillers) close(fd);
  close(listener);
}

TEST_F(ShortTimeouts, SlowButSteadyBodyIsNeverCutOff) {
  // Five seconds of body, one byte every half second: longer than the stall limit in all, never stalled.
  FaultServer server([](Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
    // Each gap is a quarter of the 2 second limit, while the whole body takes 5 seconds. The test
    // passes only if the limit is measured from the last bytes received and not from the start of
    // the body.
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(500ms);
      c.send("z");
    }
  });
  std::string body;
  auto result = get_into(server.url() + "slow", body);
  EXPECT_TRUE(result) << result.error();
  EXPECT_EQ(body, std::string(10, 'z'));
}

TEST(Agent, ReusesItsConnection) {
  FaultServer server([](Connection& c) { c.send(ok_response(c.path)); });
  // One Client serves both requests; get_into would not do here, since it makes a new one per call
  // and so could not reuse a connection.
  Client client = agent();
  std::string body;
  auto sink = [&](std::span<const unsigned char> chunk) -> Status {
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return {};
  };
  ASSERT_TRUE(get(client, server.url() + "a", sink));
  ASSERT_TRUE(get(client, server.url() + "b", sink));
  EXPECT_EQ(body, "/a/b");
  EXPECT_EQ(server.requests(), 2);
  EXPECT_EQ(server.connections(), 1);
}

TEST(Agent, UsesTheProxyFromTheEnvironment) {
  // The proxy gets the whole address in its request line and answers for the server.
  std::string asked;
  FaultServer proxy([&](Connection& c) {
    asked = c.path;
    c.send(ok_response("through the proxy"));
  });
  // The ".invalid" names below never resolve, so an answer can come only by way of the proxy. The
  // name is in lower case because libcurl ignores HTTP_PROXY in capitals.
  setenv("http_proxy", proxy.url().c_str(), 1);
  EXPECT_EQ(fetch_text("http://updates.example.invalid/live/", "version.txt").value(), "through the proxy");
  EXPECT_EQ(asked, "http://updates.example.invalid/live/version.txt");
  // A proxy whose own host cannot be found gets a wording of its own, not the "host not found" of
  // a server.
  setenv("http_proxy", "http://nothing.invalid:3128", 1);
  EXPECT_EQ(fetch_text("http://updates.example.invalid/", "version.txt").error(), "version.txt: invalid proxy url");
  // The environment belongs to the process: left set, the variable would send later plain http
  // requests to a proxy that does not exist.
  unsetenv("http_proxy");
}

namespace {

// Gives a served file another modification time, so nginx's validators change with its content even
// within one second.
void touch_later(const std::filesystem::path& path) {
  // The error code covers setting the new time only; reading the old one throws if it fails.
  std::error_code ignored;
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::hours(1), ignored);
}

}  // namespace

TEST(FetchTextIf, RealServerAnswersNotModifiedUntilTheTextChanges) {
  TempFolder root;
  put_file(root / "notes.txt", "Apr 4  Fixed\n");
  Nginx server(root.path());
  ASSERT_TRUE(server.running());

  // Empty validators ask for the text unconditionally, so this answer is whole and supplies the
  // validators for the requests below.
  auto first = fetch_text_if(server.url(), "notes.txt", {});
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->not_modified);
  EXPECT_EQ(first->text, "Apr 4  Fixed\n");
  ASSERT_FALSE(first->validators.etag.empty());
  ASSERT_FALSE(first->validators.last_modified.empty());

  // Either validator alone, or both, is enough for nginx to answer "not modified".
  const Validators asked[] = {first->validators, {first->validators.etag, ""}, {"", first->validators.last_modified}};
  for (const auto& known : asked) {
    auto again = fetch_text_if(server.url(), "notes.txt", known);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->not_modified) << known.etag << " / " << known.last_modified;
    // A "not modified" answer carries no text, so the caller must still have its own copy.
    EXPECT_EQ(again->text, "");
  }

  put_file(root / "notes.txt", "Apr 5  Fixed again\n");
  // Has to follow put_file, because writing the file sets its modification time anew.
  touch_later(root / "notes.txt");
  auto changed = fetch_text_if(server.url(), "notes.txt", first->validators);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_FALSE(changed->not_modified);
  EXPECT_EQ(changed->text, "Apr 5  Fixed again\n");
  EXPECT_NE(changed->validators, first->validators);

  // Failures keep fetch_text's wording.
  EXPECT_EQ(fetch_text_if(server.url(), "missing.txt", first->validators).error(), "missing.txt: http status: 404");
}

TEST(FetchTextIf, ServerWithoutValidatorsGivesTheTextAsToday) {
  FaultServer server([](Connection& c) {
    if (c.path == "/plain.txt") c.send(ok_response("same as ever"));
    // A "not modified" nobody asked for is taken for the empty text it is, as fetch_text takes it.
    if (c.path == "/unasked.txt") c.send("HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n");
    // The literal is split after \x01 because "b" is also a hex digit and would otherwise be read
    // as part of the escape.
    if (c.path == "/odd.txt")
      c.send(
          "HTTP/1.1 200 OK\r\nETag: \"a\x01"
          "b\"\r\nLast-Modified: " +
          std::string(2000, 'x') + "\r\nContent-Length: 3\r\n\r\nodd");
  });
  // The server ignores the condition and sends the whole text. The old validators are not handed
  // back with it, as they do not belong to this answer.
  auto plain = fetch_text_if(server.url(), "plain.txt", {"\"old\"", "Sun, 13 Dec 2026 10:00:00 GMT"});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->not_modified);
  EXPECT_EQ(plain->text, "same as ever");
  EXPECT_TRUE(plain->validators.empty());
  EXPECT_EQ(plain->text, fetch_text(server.url(), "plain.txt").value());

  auto unasked = fetch_text_if(server.url(), "unasked.txt", {});
  ASSERT_TRUE(unasked) << unasked.error();
  EXPECT_FALSE(unasked->not_modified);
  EXPECT_EQ(unasked->text, "");

  // Validators that could not be sent back safely (a control character, an outsized value) are not kept.
  auto odd = fetch_text_if(server.url(), "odd.txt", {});
  ASSERT_TRUE(odd) << odd.error();
  EXPECT_EQ(odd->text, "odd");
  EXPECT_TRUE(odd->validators.empty());
}

TEST(FetchKeptText, NotModifiedMayBringNewerValidators) {
  // The first answer is whole; every later one says "not modified", with a new ETag and no Last-Modified.
  std::atomic<int> asked{0};
  FaultServer server([&](Connection& c) {
    if (asked++ == 0)
      c.send(
          "HTTP/1.1 200 OK\r\nETag: \"one\"\r\nLast-Modified: Sun, 13 Dec 2026 10:00:00 GMT\r\n"
          "Content-Length: 5\r\n\r\nnotes");
    else
      c.send("HTTP/1.1 304 Not Modified\r\nETag: \"two\"\r\n\r\n");
  });
  TempFolder dir;
  // The first round finds an empty folder and gets the text with status 200. keep_text stores it
  // with its validators, so the second round can ask conditionally, and on the 304 its text comes
  // from the kept copy.
  for (int status : {200, 304}) {
    auto fresh = fetch_unkept_text(dir.path(), server.url(), "notes.txt");
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(fresh->text, "notes");
    EXPECT_EQ(fresh->status, status);  // what the details report shows for the request
    keep_text(dir.path(), "notes.txt", *fresh);
  }
  auto kept = read_kept(dir.path(), "notes.txt");
  ASSERT_TRUE(kept);
  // The two validators are merged one by one: the 304 brought a new ETag, which replaces "one",
  // but no Last-Modified, so the date of the first answer stays.
  EXPECT_EQ(kept->validators.etag, "\"two\"");
  EXPECT_EQ(kept->validators.last_modified, "Sun, 13 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(kept->text, "notes");
  // One request per round: reading the kept copy asks the server for nothing.
  EXPECT_EQ(asked.load(), 2);
}
