#include "update/list/file_list.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "update/list/stored_list.h"

using namespace update;

namespace {
const std::string H(64, 'a');
const std::string H2(64, 'b');
}  // namespace

TEST(FileList, CrlfAndLfGiveTheSameListAndTrailingCrsAreDropped) {
  auto lf = parse(H + "\t1\tData/a\n" + H + "\t2\tb");
  auto crlf = parse(H + "\t1\tData/a\r\r\n" + H + "\t2\tb\r\n");
  EXPECT_EQ(lf, crlf);
  EXPECT_EQ(lf.size(), 2u);
  EXPECT_EQ(lf.at("b").size, 2u);
}

TEST(FileList, LineRules) {
  struct Case {
    std::string line;
    bool accepted;
    std::uint64_t size;
  };
  const Case cases[] = {
      {H + "\t+0\tx", true, 0},
      {H + "\t+7\tx", true, 7},
      {H + "\t18446744073709551615\tx", true, 18446744073709551615ull},
      {H + "\t18446744073709551616\tx", false, 0},
      {H + "\t-0\tx", false, 0},
      {H + "\t 5\tx", false, 0},
      {H + "\t5 \tx", false, 0},
      {H + "\t\tx", false, 0},
      {H + "\t+\tx", false, 0},
      {H + "\t0x10\tx", false, 0},
      {H + "\t1\tx\t", false, 0},  // a third TAB: four fields
      {H + "\t1\tx\textra", false, 0},
      {H + " \t1\tx", false, 0},  // a space makes the hash 65 bytes
      {std::string(63, 'a') + "\t1\tx", false, 0},
      {std::string(64, 'z') + "\t1\tx", true, 1},  // the hash's content is not examined
      {"\xEF\xBB\xBF" + H + "\t1\tx", false, 0},   // a byte-order mark lengthens the hash
      {"# comment", false, 0},
      {"", false, 0},
      {H + "\t1\t../x", false, 0},
  };
  for (const auto& c : cases) {
    auto list = parse(c.line + "\n");
    ASSERT_EQ(list.size(), c.accepted ? 1u : 0u) << c.line;
    if (c.accepted) {
      EXPECT_EQ(list.begin()->second.size, c.size) << c.line;
    }
  }
}

TEST(FileList, HashIsLowerCasedAndTheLastDuplicateWins) {
  std::string upper = "ABCDEF" + std::string(58, '0');
  auto list = parse(upper + "\t1\tData/x\n" + H + "\t9\tData/x\n" + upper + "\t3\tData/y\n");
  EXPECT_EQ(list.at("Data/x").size, 9u);
  EXPECT_EQ(list.at("Data/y").hash, "abcdef" + std::string(58, '0'));
}

TEST(FileList, SafePath) {
  for (const char* bad : {"", "C:/x", "a\\b", "/x", "a/", "a//b", "../x", "a/..", "./x", "a/./b", "x:y"})
    EXPECT_FALSE(safe_path(bad)) << bad;
  for (const char* good :
       {"a b/c d.txt", "dir/...x", ".hidden", "a..b", "Data/\xC3\xA4.MPQ", "CONSOLE.txt", "Data/COM10", "COM", "LPT",
        "COM\xC2\xB9\xC2\xB9", "CONIN", "CONOUT", "CONIN$x", "nul-free/auxiliary",
        "COM\xE2\x81\xB4",  // superscript four: no device
        // Not the shape of a short alias: too long a stem or extension, no digits, two dots.
        "LONGNAME~1.MPQ", "LONGNA~1.MPQQ", "LONG~X.MPQ", "A~.txt", "a~1.tar.gz", "~1~a"})
    EXPECT_TRUE(safe_path(good)) << good;
}

// Paths that would mean another file than they say on some system, or a device: refused in the
// server's list and in the stored list alike, since both go through the same reading.
TEST(FileList, PathsThatNameAnotherFileAreRefused) {
  using namespace std::string_literals;
  const std::string refused[] = {
      "wowdata.txt\0junk"s,  // the system would cut the name at the NUL
      "Data/a\x01b",
      "tab\there",
      "line\nbreak",
      "del\x7F",
      "esc\x1B[0m",
      "CON",
      "con",
      "Con.txt",
      "Data/PRN",
      "aux.MPQ",
      "NUL",
      "nul.tar.gz",
      "COM1",
      "com9.log",
      "LPT1",
      "Lpt9.x",
      "Data/CON/x",
      "con .txt",
      "con.d/x",
      "a<b",
      "a>b",
      "a\"b",
      "a|b",
      "a?b",
      "a*b",
      "name.",
      "Data./x",
      "name ",
      "Data /x",
      "...",
      // Forms Windows reserves as well, in every folder, with or without an extension, in any case.
      "COM0",
      "lpt0.txt",
      "COM\xC2\xB9",           // COM¹
      "Data/COM\xC2\xB2.mpq",  // COM²
      "com\xC2\xB3",           // com³
      "LPT\xC2\xB9.log",       // LPT¹
      "Data/lpt\xC2\xB2",
      "Lpt\xC2\xB3.x/y",
      "CONIN$",
      "Data/conin$.txt",
      "CONOUT$",
      "conout$ .x",
      "Data/CONOUT$/x",
      "CON\xC4\xB1N$",  // CONıN$: "ı" and "I" are one letter to Windows
      // The shape of a short 8.3 alias, which opens whichever long-named file owns it.
      "LONGNA~1.MPQ",
      "Data/lngna~12.mpq",
      "PATCH-~9",
      "~1",
      "Data/A~1/x",
      "ab~123.t",
      // Bytes that are no UTF-8 name no file.
      "\xFF",
      "Data/\xC3",
      "Data/\xC0\xAF",  // an overlong "/"
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
  };
  for (const auto& path : refused) {
    EXPECT_FALSE(safe_path(path)) << path;
    // (A line break ends the line itself, so that one never reaches the path check.)
    if (path.find('\n') == std::string::npos) {
      EXPECT_TRUE(parse(H + "\t1\t" + path + "\n").empty()) << path;
    }
  }
}
TEST(FileList, RenderIsSortedBytewiseAndParsesBack) {
  FileList list{{"a.txt", {H, 5}}, {"Z.txt", {H2, 0}}, {"Data/b", {H, 18446744073709551615ull}}, {"Data/a", {H, 1}}};
  std::string text = render(list);
  EXPECT_EQ(text,
            H + "\t1\tData/a\n" + H + "\t18446744073709551615\tData/b\n" + H2 + "\t0\tZ.txt\n" + H + "\t5\ta.txt\n");
  EXPECT_EQ(parse(text), list);
  EXPECT_EQ(parse_in_place(text), list);
  EXPECT_EQ(render({}), "");
  EXPECT_TRUE(parse("# only a comment\n\n").empty());
  // Hashes that are no digest keep their text through a round, and a list read in place takes changes.
  std::string odd(64, 'z');
  std::string read = odd + "\t3\tb\n" + std::string(unverified) + "\t4\td\n";
  auto in_place = parse_in_place(read);
  in_place.insert_or_assign("c", {H, 7});
  in_place.insert_or_assign("b", {H2, 8});
  in_place.erase("d");
  in_place.insert_or_assign("a", {odd, 9});
  EXPECT_EQ(render(in_place), odd + "\t9\ta\n" + H2 + "\t8\tb\n" + H + "\t7\tc\n");
}

TEST(FileList, ChangesAreWrittenWithoutACopyOfTheList) {
  FileList base{{"a", {H, 1}}, {"c", {H, 3}}, {"e", {H, 5}}};
  std::vector<std::string_view> paths{"0", "a", "b", "c", "f"};
  auto change = [](std::string_view path) -> std::optional<Entry> {
    if (path == "a") return std::nullopt;  // taken out
    return Entry{H2, path.size() + 10};
  };
  std::string text;
  write_list_with(base, paths, change, [&](std::string_view piece) { text += piece; });
  EXPECT_EQ(text, H2 + "\t11\t0\n" + H2 + "\t11\tb\n" + H2 + "\t11\tc\n" + H + "\t5\te\n" + H2 + "\t11\tf\n");
}

TEST(FileList, StoredListIsReadInPieces) {
  TempFolder dir;
  // Over a MiB, out of order, a path given twice (the later line wins), no line break at the end.
  std::string text;
  for (int i = 20000; i > 0; --i) text += H + "\t" + std::to_string(i) + "\tData/file-" + std::to_string(i) + "\n";
  text += H2 + "\t7\tData/file-7";
  put_file(dir / "list", text);
  auto read = parse_file(dir / "list");
  EXPECT_EQ(read, parse(text));
  EXPECT_EQ(read.size(), 20000u);
  EXPECT_EQ(read.at("Data/file-7"), (Entry{H2, 7}));
  // A record that is no UTF-8 anywhere vouches for nothing; a missing one is empty.
  put_file(dir / "list", text + "\n" + H + "\t1\tData/\xFF");
  EXPECT_TRUE(parse_file(dir / "list").empty());
  EXPECT_TRUE(parse_file(dir / "none").empty());
  // The list's text as written piece by piece is the rendered text.
  ASSERT_TRUE(store_list(dir.path(), read));
  EXPECT_EQ(get_file(dir / ".manifest.local"), render(read));
  // The same text again is compared, not written; one byte more or less is written.
  auto stored = dir / ".manifest.local";
  auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(stored, old);
  ASSERT_TRUE(store_list(dir.path(), read));
  EXPECT_EQ(std::filesystem::last_write_time(stored), old);
  for (const auto& other : {render(read) + "\n", render(read).substr(1)}) {
    std::filesystem::last_write_time(stored, old);
    ASSERT_TRUE(store_list(dir.path(), other));
    EXPECT_NE(std::filesystem::last_write_time(stored), old);
    EXPECT_EQ(get_file(stored), other);
  }
}

TEST(FileList, TodoComparesLengthAndRecordsButNeverContent) {
  TempFolder dir;
  put_file(dir / "current", "12345");
  put_file(dir / "altered", "XXXXX");     // content changed, length and records equal: left alone
  put_file(dir / "unrecorded", "12345");  // correct on disk but not in the local list
  put_file(dir / "short", "123");
  put_file(dir / "newhash", "12345");
  std::filesystem::create_directories(dir / "folder");
  FileList server{{"current", {H, 5}}, {"altered", {H, 5}},  {"unrecorded", {H, 5}}, {"short", {H, 5}},
                  {"missing", {H, 5}}, {"newhash", {H2, 5}}, {"folder", {H, 0}}};
  FileList local_list{
      {"current", {H, 5}}, {"altered", {H, 5}}, {"short", {H, 5}}, {"newhash", {H, 5}}, {"folder", {H, 0}}};
  std::vector<std::string_view> expected{"folder", "missing", "newhash", "short", "unrecorded"};
  EXPECT_EQ(todo(server, local_list, dir.path()), expected);
  EXPECT_TRUE(todo({}, local_list, dir.path()).empty());
}

TEST(FileList, UnverifiedEntriesVouchForNothing) {
  TempFolder dir;
  put_file(dir / "placed", "12345");
  EXPECT_TRUE(digest_text(H));
  EXPECT_FALSE(digest_text(std::string(unverified)));
  EXPECT_FALSE(digest_text(std::string(64, 'z')));
  // The mark survives a round through the stored list's format.
  FileList stored{{"placed", {std::string(unverified), 5}}};
  EXPECT_EQ(parse(render(stored)), stored);
  // Even a server list that names the same non-digest is fetched, never taken on the mark's word.
  EXPECT_EQ(todo({{"placed", {H, 5}}}, stored, dir.path()), std::vector<std::string_view>{"placed"});
  EXPECT_EQ(todo(stored, stored, dir.path()), std::vector<std::string_view>{"placed"});
}

TEST(FileList, FoldCaseComparesAsWindowsDoes) {
  EXPECT_EQ(fold_case("Data/Patch-X.MPQ"), fold_case("data/patch-x.mpq"));
  EXPECT_EQ(fold_case("\xC3\x84rger"), fold_case("\xC3\xA4rger"));                                          // Ä, ä
  EXPECT_EQ(fold_case("\xD0\x9F\xD0\xB0\xD1\x82\xD1\x87"), fold_case("\xD0\xBF\xD0\xB0\xD1\x82\xD1\x87"));  // Патч
  // Folded to the capitals, as Windows' file systems compare names.
  EXPECT_EQ(fold_case("\xD1\x8F"), "\xD0\xAF");  // я, Я
  EXPECT_EQ(fold_case("\xCF\x89"), "\xCE\xA9");  // ω, Ω
  EXPECT_NE(fold_case("a"), fold_case("b"));
}
