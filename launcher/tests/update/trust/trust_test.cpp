// Signed server texts through the check the launcher runs, against nginx, with this test program's own
// keys built in (keys/first and keys/second; keys/stranger is trusted by none). Signatures are made by
// Debian's minisign and by the operator's tool.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>

#include "support/server.h"
#include "support/signed.h"
#include "text.h"
#include "update/list/unflushed.h"
#include "update/trust/trust.h"
#include "update/update_run.h"

namespace {

const std::filesystem::path& keys = test_keys;

int run(const std::string& command) { return std::system((command + " </dev/null >/dev/null 2>&1").c_str()); }

std::string quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

class Signed : public ::testing::Test {
 protected:
  TempFolder root, dir;
  Nginx server{root.path()};
  int served = 0;

  // Puts a served file; each gets a later time, so nginx's validators change with every version.
  void serve(const std::string& name, std::string_view bytes) {
    put_file(root / name, bytes);
    std::filesystem::last_write_time(root / name,
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++served));
  }
  // Signs a served text with Debian's minisign.
  void sign(const std::string& name, const std::string& key, const std::string& comment, bool legacy = false) {
    auto out = root / "signature";
    ASSERT_EQ(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quote(keys / (key + ".key")) + " -m " +
                  quote(root / name) + " -x " + quote(out) + " -t '" + comment + "'"),
              0);
    serve(name + ".minisig", get_file(out));
    std::filesystem::remove(out);
  }
  // One publication: the game files, the texts, each signed with the first key at the sequence.
  void publish_signed(const std::string& content, int sequence) {
    serve("Play.bat", "@echo " + content + "\r\n");
    serve("version.txt", "build " + content + "\n");
    serve("notes.txt", "Notes of " + content + "\n");
    publish(root.path());
    std::filesystem::last_write_time(root / "manifest.txt",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++served));
    for (std::string name : {"manifest.txt", "version.txt", "notes.txt"})
      sign(name, "first", "file:" + name + " sequence:" + std::to_string(sequence));
  }
  // The launcher's check: the texts, the run, then the texts kept and the applied list's record; the
  // written files reach the disk behind it.
  Status check() {
    auto texts = update::trust::fetch_check_texts(dir.path(), server.url());
    if (!texts) return failure(texts.error());
    if (!texts->list) return failure(texts->list.error().message);
    Shared shared;
    auto result = update::apply(
        dir.path(), server.url(), texts->list->text.text, shared, [] {},
        texts->mirrors ? texts->mirrors->text.text : "");
    if (result) result = update::trust::accept_applied(dir.path(), *texts);
    update::settle(dir.path());
    return result;
  }
};

}  // namespace

TEST_F(Signed, EveryCaseThroughTheCheck) {
  std::string stranger_id =
      update::trust::key_id_text(update::trust::parse_public_key(get_file(keys / "stranger.pub"))->id);
  struct Case {
    std::string what;
    std::function<void()> change;
    std::string refusal;  // empty: taken
  };
  std::vector<Case> cases = {
      {"good", [] {}, ""},
      {"made by the operator's tool",
       [&] {
         ASSERT_EQ(run(std::string(DUSKHARBOR_PUBLISH) + " --key " + quote(keys / "first.key") + " --expires 30 " +
                       quote(root.path()) + " 'build two'"),
                   0);
       },
       ""},
      {"legacy kind", [&] { sign("manifest.txt", "first", "file:manifest.txt sequence:43", true); }, ""},
      {"second key slot", [&] { sign("manifest.txt", "second", "file:manifest.txt sequence:43"); }, ""},
      {"tampered text", [&] { serve("manifest.txt", get_file(root / "manifest.txt") + "\n"); },
       "manifest.txt: signature does not match the text"},
      {"tampered trusted comment",
       [&] {
         auto text = get_file(root / "manifest.txt.minisig");
         text.replace(text.find("sequence:43"), 11, "sequence:99");
         serve("manifest.txt.minisig", text);
       },
       "manifest.txt: the signature's trusted comment has been altered"},
      {"missing signature", [&] { std::filesystem::remove(root / "manifest.txt.minisig"); },
       "manifest.txt: signature missing (manifest.txt.minisig: http status: 404)"},
      {"other key", [&] { sign("manifest.txt", "stranger", "file:manifest.txt sequence:43"); },
       "manifest.txt: signed with a key this launcher does not trust (" + stranger_id + ")"},
      {"wrong file", [&] { sign("manifest.txt", "first", "file:notes.txt sequence:43"); },
       "manifest.txt: signature is for \"notes.txt\", not this text"},
      {"no sequence", [&] { sign("manifest.txt", "first", "file:manifest.txt"); },
       "manifest.txt: signature carries no sequence number"},
      {"expired", [&] { sign("manifest.txt", "first", "file:manifest.txt sequence:43 expires:1700000000"); },
       "manifest.txt: signed list expired on 2023-11-14"},
      {"older after a newer one", [&] { sign("manifest.txt", "first", "file:manifest.txt sequence:41"); },
       "manifest.txt: signed list is older than the one already applied (41 < 42)"},
      {"notes by another key", [&] { sign("notes.txt", "stranger", "file:notes.txt sequence:43"); },
       "notes.txt: signed with a key this launcher does not trust (" + stranger_id + ")"},
      {"build text expired", [&] { sign("version.txt", "first", "file:version.txt sequence:43 expires:1700000000"); },
       "version.txt: signed text expired on 2023-11-14"},
      // A cache may pair the new list with texts of the last publication, each with a good signature.
      {"build text of the last publication",
       [&] {
         serve("version.txt", "build one\n");
         sign("version.txt", "first", "file:version.txt sequence:42");
       },
       "version.txt: signed for publication 42, not for the file list's 43"},
      {"notes of the last publication",
       [&] {
         serve("notes.txt", "Notes of one\n");
         sign("notes.txt", "first", "file:notes.txt sequence:42");
       },
       "notes.txt: signed for publication 42, not for the file list's 43"},
      {"notes of no publication", [&] { sign("notes.txt", "first", "file:notes.txt"); },
       "notes.txt: signature carries no sequence number, so it cannot be matched to the file list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    publish_signed("one", 42);
    ASSERT_TRUE(check());
    ASSERT_EQ(get_file(dir / "Play.bat"), "@echo one\r\n");

    publish_signed("two", 43);
    c.change();
    auto before = snapshot(dir.path());
    auto result = check();
    if (c.refusal.empty()) {
      EXPECT_TRUE(result) << result.error();
      EXPECT_EQ(get_file(dir / "Play.bat"), "@echo two\r\n");
      // Asked again, the server answers "not modified" to everything: the kept signatures still verify.
      auto again = check();
      EXPECT_TRUE(again) << again.error();
    } else {
      EXPECT_EQ(result ? std::string("taken") : result.error(), c.refusal);
      EXPECT_EQ(snapshot(dir.path()), before);
    }
  }
}

// "mirrors.txt" is signed like the texts: the operator's tool signs it, the check refuses it changed
// behind its signature, and without it the run is as before. Its kept answer stays beside the records.
TEST_F(Signed, MirrorsAreSignedLikeTheTexts) {
  Nginx mirror(root.path());
  serve("mirrors.txt", mirror.url() + "\n");
  auto publish_with_tool = [&] {
    ASSERT_EQ(run(std::string(DUSKHARBOR_PUBLISH) + " --key " + quote(keys / "first.key") + " " + quote(root.path()) +
                  " 'build 1'"),
              0);
    // nginx's validators change with the time: the new texts are not taken for the ones kept.
    for (std::string name : {"manifest.txt", "manifest.txt.minisig", "version.txt", "version.txt.minisig"})
      std::filesystem::last_write_time(root / name,
                                       std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++served));
  };
  serve("Play.bat", "@echo one\r\n");
  publish_with_tool();
  ASSERT_TRUE(std::filesystem::exists(root / "mirrors.txt.minisig"));
  EXPECT_EQ(get_file(root / "manifest.txt").find("mirrors.txt"), std::string::npos);
  auto result = check();
  ASSERT_TRUE(result) << result.error();
  std::set<std::string> names;
  for (const auto& [name, bytes] : snapshot(dir.path())) names.insert(name);
  names.erase(".manifest.unflushed");  // until the written files are flushed
  EXPECT_EQ(names,
            (std::set<std::string>{"Play.bat", ".manifest.local", ".manifest.local.minisig", ".manifest.server",
                                   ".manifest.txt.minisig.server", ".version.server", ".version.txt.minisig.server",
                                   ".mirrors.server", ".mirrors.txt.minisig.server"}));
  // A second run with a list that drops nothing keeps the kept mirrors too.
  ASSERT_TRUE(check());
  EXPECT_TRUE(std::filesystem::exists(dir / ".mirrors.server"));

  serve("mirrors.txt", "http://127.0.0.1:1/\n");
  auto before = snapshot(dir.path());
  result = check();
  EXPECT_EQ(result ? std::string("taken") : result.error(), "mirrors.txt: signature does not match the text");
  EXPECT_EQ(snapshot(dir.path()), before);

  std::filesystem::remove(root / "mirrors.txt");
  std::filesystem::remove(root / "mirrors.txt.minisig");
  serve("Play.bat", "@echo two\r\n");
  publish_with_tool();
  result = check();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(get_file(dir / "Play.bat"), "@echo two\r\n");
}

// The floor an older list cannot undercut moves only with its list applied: a run refused for the
// disk's free space, and a sync refused for its mirrors' signature, leave the folder as it was.
TEST_F(Signed, RefusedRunsLeaveTheFolderAndItsFloorAlone) {
  publish_signed("one", 42);
  ASSERT_TRUE(check());
  auto before = snapshot(dir.path());

  publish_signed("two", 43);
  const std::string huge = std::string(64, '0') + "\t" + std::to_string(1ull << 60) + "\tData/huge.MPQ\n";
  serve("manifest.txt", get_file(root / "manifest.txt") + huge);
  sign("manifest.txt", "first", "file:manifest.txt sequence:43");
  auto result = check();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("free space"), std::string::npos) << result.error();
  EXPECT_EQ(snapshot(dir.path()), before);

  publish_signed("three", 44);
  serve("mirrors.txt", "http://127.0.0.1:1/\n");
  sign("mirrors.txt", "first", "file:mirrors.txt sequence:44");
  serve("mirrors.txt", "http://127.0.0.1:2/\n");
  EXPECT_EQ(run(std::string(DUSKHARBOR_SYNC_SIGNED) + " " + quote(dir.path()) + " " + server.url()), 1 << 8);
  EXPECT_EQ(snapshot(dir.path()), before);
  EXPECT_EQ(update::trust::applied_sequence(dir.path(), update::trust::built_in_keys()), 42u);
}

// The applied list's sequence outlives the process; a folder without that record takes any good list.
TEST_F(Signed, AppliedSequenceIsReadFromTheFolder) {
  publish_signed("one", 42);
  ASSERT_TRUE(check());
  EXPECT_EQ(update::trust::applied_sequence(dir.path(), update::trust::built_in_keys()), 42u);
  for (std::string name : {"manifest.txt", "version.txt", "notes.txt"})
    sign(name, "first", "file:" + name + " sequence:7");
  EXPECT_FALSE(check());
  std::filesystem::remove(dir / ".manifest.local.minisig");
  EXPECT_TRUE(check());
  EXPECT_EQ(update::trust::applied_sequence(dir.path(), update::trust::built_in_keys()), 7u);
  // A first check into a folder that does not exist yet makes it and applies the list there.
  std::filesystem::remove_all(dir.path());
  ASSERT_TRUE(check());
  EXPECT_EQ(get_file(dir / "Play.bat"), "@echo one\r\n");
  EXPECT_EQ(update::trust::applied_sequence(dir.path(), update::trust::built_in_keys()), 7u);
}

// Keys and signatures in minisign's own files, read both ways.
TEST(Minisign, OurFilesAndTheirs) {
  TempFolder work;
  ASSERT_EQ(run(std::string(DUSKHARBOR_PUBLISH) + " --new-key " + quote(work / "op")), 0);
  put_file(work / "text", "some text\n");
  auto key = update::trust::parse_secret_key(get_file(work / "op.key"));
  ASSERT_TRUE(key) << key.error();
  auto signature = update::trust::sign(*key, "some text\n", "file:text sequence:1");
  put_file(work / "text.minisig", update::trust::signature_file(signature));
  EXPECT_EQ(run("minisign -V -p " + quote(work / "op.pub") + " -m " + quote(work / "text")), 0);
  // Their key file signs, and their public key checks our signature of the same key.
  EXPECT_EQ(run("minisign -S -s " + quote(work / "op.key") + " -m " + quote(work / "text") + " -x " +
                quote(work / "theirs.minisig")),
            0);
  auto theirs = update::trust::parse_signature(get_file(work / "theirs.minisig"));
  auto open = update::trust::parse_public_key(get_file(work / "op.pub"));
  ASSERT_TRUE(theirs && open);
  EXPECT_EQ(update::trust::verify(*theirs, std::span(&*open, 1), "some text\n"), update::trust::Verdict::good);
  EXPECT_EQ(update::trust::verify(*theirs, std::span(&*open, 1), "other text\n"),
            update::trust::Verdict::bad_text_signature);
  // A key pair is never replaced.
  EXPECT_NE(run(std::string(DUSKHARBOR_PUBLISH) + " --new-key " + quote(work / "op")), 0);
}
