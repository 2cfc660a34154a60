#include "update/net/download.h"
#include "update/net/transfer.h"

#include <gtest/gtest.h>

#include "support/server.h"

using namespace update;

TEST(Hex, LowerCaseTwoDigitsPerByte) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x10};
  EXPECT_EQ(hex(bytes), "00ab10");
}

TEST(Sha256File, HashesContentAndReportsFailures) {
  TempFolder dir;
  put_file(dir / "empty", "");
  std::string big(200000, 'q');  // spans several read chunks
  put_file(dir / "big", big);
  EXPECT_EQ(sha256_file(dir / "empty").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_file(dir / "big").value(), sha256_hex(big));
  EXPECT_EQ(sha256_file(dir / "missing").error(), (dir / "missing").string() + ": No such file or directory");
}

class Download : public ::testing::Test {
 protected:
  TempFolder root, dir;
  std::atomic<std::uint64_t> counter{1000};
  Client client = agent();

  Entry entry_for(const std::string& bytes) { return {sha256_hex(bytes), bytes.size()}; }
};

TEST_F(Download, VerifiedFileReplacesDestination) {
  put_file(root / "Data/patch-A.MPQ", "new content");
  put_file(root / "empty", "");
  Nginx server(root.path());
  put_file(dir / "Data/patch-A.MPQ", "old");
  // A partial file longer than the listed size cannot be continued: it is discarded.
  auto partial = partial_path(dir / "Data/patch-A.MPQ", entry_for("new content"));
  put_file(partial, "left by an earlier attempt, longer than the file");

  auto result = download(client, url_for(server.url(), "Data/patch-A.MPQ"), dir / "Data/patch-A.MPQ",
                         entry_for("new content"), counter);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(get_file(dir / "Data/patch-A.MPQ"), "new content");
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_EQ(counter, 1000u + 11);

  // An empty body makes an empty file, in folders that did not exist.
  ASSERT_TRUE(download(client, url_for(server.url(), "empty"), dir / "new/deep/empty", entry_for(""), counter));
  EXPECT_EQ(get_file(dir / "new/deep/empty"), "");
  // The digest alone does not decide: a wrong listed size fails too.
  EXPECT_EQ(download(client, url_for(server.url(), "empty"), dir / "sized", {sha256_hex(""), 99}, counter).error(),
            "size mismatch: fewer bytes than the listed 99");
  EXPECT_FALSE(std::filesystem::exists(dir / "sized"));
}

TEST_F(Download, FailuresLeaveDestinationAndCounterAlone) {
  std::string content = "0123456789";
  FaultServer server([&](Connection& c) {
    if (c.path == "/short") c.send(ok_response(content.substr(0, 9)));
    if (c.path == "/wrong") c.send(ok_response("9876543210"));
    if (c.path == "/missing") c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    if (c.path == "/cut") {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234");
      c.keep_open = false;
    }
  });
  put_file(dir / "file", "good old file");
  struct Case {
    std::string name, message;
    bool part_left;
  };
  const Case cases[] = {
      {"short", "size mismatch: fewer bytes than the listed 10", false},
      {"wrong", "hash mismatch", false},
      {"missing", "http status: 404", false},
      {"cut", "protocol: transfer closed with 5 bytes remaining to read", true},
  };
  auto partial = partial_path(dir / "file", entry_for(content));
  for (const auto& c : cases) {
    std::filesystem::remove(partial);
    auto result = download(client, server.url() + c.name, dir / "file", entry_for(content), counter);
    EXPECT_EQ(result.error(), c.message) << c.name;
    EXPECT_EQ(counter, 1000u) << c.name;
    EXPECT_EQ(get_file(dir / "file"), "good old file") << c.name;
    // Only a transfer that broke off leaves bytes worth continuing.
    EXPECT_EQ(std::filesystem::exists(partial), c.part_left) << c.name;
  }
}

TEST_F(Download, RefusedRenameKeepsTheVerifiedPart) {
  put_file(root / "f", "data");
  Nginx server(root.path());
  // A folder stands where the file should go: the system refuses to replace it.
  std::filesystem::create_directories(dir / "f/inside");
  auto result = download(client, url_for(server.url(), "f"), dir / "f", entry_for("data"), counter);
  EXPECT_EQ(result.error(), (dir / "f").string() + ": Is a directory");
  EXPECT_EQ(get_file(partial_path(dir / "f", entry_for("data"))), "data");
  EXPECT_EQ(counter, 1000u);
  // Once the way is clear, the next attempt finds the verified file whole and only moves it.
  std::filesystem::remove_all(dir / "f");
  ASSERT_TRUE(download(client, "http://127.0.0.1:1/nothing-listens-here", dir / "f", entry_for("data"), counter));
  EXPECT_EQ(get_file(dir / "f"), "data");
  EXPECT_EQ(counter, 1004u);

  // A file stands where a folder should be made.
  put_file(dir / "plain", "x");
  result = download(client, url_for(server.url(), "f"), dir / "plain/f", entry_for("data"), counter);
  EXPECT_EQ(result.error(), (dir / "plain").string() + ": Not a directory");
}

// The right bytes under a wrong listed size fail like a wrong hash; a longer body is not read past the
// listed size and one byte.
TEST_F(Download, LengthOtherThanListedFails) {
  std::string body(300000, 'b');
  put_file(root / "file", body);
  Nginx server(root.path());
  struct Case {
    std::uint64_t listed;
    std::string message;
  };
  for (const auto& c : {Case{body.size() - 1000, "size mismatch: more bytes than the listed 299000"},
                        Case{body.size() + 1, "size mismatch: fewer bytes than the listed 300001"},
                        Case{0, "size mismatch: more bytes than the listed 0"}}) {
    counter = 0;
    auto result = download(client, url_for(server.url(), "file"), dir / "file", {sha256_hex(body), c.listed}, counter);
    EXPECT_EQ(result ? std::string("placed") : result.error(), c.message);
    EXPECT_FALSE(std::filesystem::exists(dir / "file"));
    EXPECT_LE(counter.load(), c.listed + 1);
  }
}
