// The launcher's languages: which one it speaks, the catalogs' plural forms, and the catalog check that
// keeps every translation complete.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "main/core/messages.h"
#include "main/core/status.h"
#include "main/lang/catalog.h"
#include "main/lang/choice.h"
#include "support/temp_folder.h"

namespace {

// Copies the tag into a string, so that comparisons are by content and failures print readable
// text.
std::string tag_of(const lang::Language& language) { return std::string(language.tag); }

// Speaks the language for one test, English again after it.
struct Speaking {
  // The result of find_language is dereferenced unchecked, so the tag must be one the launcher
  // has. The language in use is shared by the whole process, hence the destructor, which also runs
  // when a fatal assertion leaves the test early.
  explicit Speaking(std::string_view tag) { lang::use_language(*lang::find_language(tag)); }
  ~Speaking() { lang::use_language(lang::english_language()); }
};

}  // namespace

TEST(Language, ChoiceOrder) {
  struct Case {
    const char* name;
    // Filled in order of precedence: the stored choice, the game's locales, then the system's
    // languages. With {"tlh", {"koKR"}, {"de"}} the choice matches no language, so koKR decides
    // and de is not reached.
    lang::Clues clues;
    const char* want;
  };
  const Case cases[] = {
      {"the player's choice first", {"ru", {"deDE"}, {"fr_FR.UTF-8"}}, "ru"},
      {"a choice in other letter case", {"PT-br", {}, {}}, "pt-BR"},
      {"an unknown choice is no choice", {"tlh", {"koKR"}, {"de"}}, "ko"},
      {"a damaged choice is no choice", {"", {}, {"es_ES.UTF-8"}}, "es"},
      {"the game's locale before the system", {std::nullopt, {"esMX"}, {"de_DE.UTF-8"}}, "es"},
      {"enGB is English", {std::nullopt, {"enGB"}, {"ru_RU.UTF-8"}}, "en"},
      {"zhTW is Traditional Chinese", {std::nullopt, {"zhTW"}, {}}, "zh-Hant"},
      {"the system's first language it speaks", {std::nullopt, {}, {"sr", "ko-KR", "de"}}, "ko"},
      {"nothing known: English", {std::nullopt, {}, {"C"}}, "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(tag_of(lang::choose_language(c.clues)), c.want) << c.name;
}

TEST(Language, SystemTags) {
  // The region and encoding are mostly dropped, so de-AT gives de. Portuguese of either country
  // gives pt-BR, and for Chinese the script or region decides: TW, HK and Hant give zh-Hant, while
  // CN, Hans and a bare zh give zh-Hans. An empty result stands for no match.
  const std::pair<const char*, const char*> cases[] = {
      {"ru_RU.UTF-8", "ru"},
      {"de-AT", "de"},
      {"fr_CA.UTF-8@euro", "fr"},
      {"pt_PT", "pt-BR"},
      {"pt-BR", "pt-BR"},
      {"zh-TW", "zh-Hant"},
      {"zh_HK.UTF-8", "zh-Hant"},
      {"zh-Hant-TW", "zh-Hant"},
      {"zh", "zh-Hans"},
      {"zh-CN", "zh-Hans"},
      {"zh-Hans-SG", "zh-Hans"},
      {"en_US.UTF-8", "en"},
      {"es-419", "es"},
      {"ko_KR.eucKR", "ko"},
      {"C", ""},
      {"POSIX", ""},
      {"sr_RS", ""},
      {"", ""},
  };
  for (const auto& [system, want] : cases) {
    // A tag that matches nothing gives null, not English; falling back to English is left to
    // choose_language.
    const lang::Language* language = lang::system_language(system);
    EXPECT_EQ(language ? tag_of(*language) : "", want) << system;
  }
}

TEST(Language, FilesAndFolders) {
  TempFolder dir;
  EXPECT_EQ(lang::read_choice(dir.path()), std::nullopt) << "missing";
  ASSERT_TRUE(lang::write_choice(dir.path(), *lang::find_language("zh-Hant")));
  EXPECT_EQ(get_file(dir / "language.txt"), "zh-Hant");
  // Blanks and a Windows line end around the tag are trimmed, as an editor may add them.
  put_file(dir / "language.txt", " ru\r\n");
  EXPECT_EQ(lang::read_choice(dir.path()), "ru");
  // The byte FF can't occur in UTF-8, so the whole file is refused rather than the rest of it
  // being used.
  put_file(dir / "language.txt", "r\xFFu");
  EXPECT_EQ(lang::read_choice(dir.path()), std::nullopt) << "not text";
  put_file(dir / "language.txt", std::string(100, 'a'));
  EXPECT_EQ(lang::read_choice(dir.path()), std::nullopt) << "too long";

  // Folders named like locales beside common.MPQ; a file of that name is no locale.
  put_file(dir / "Data/common.MPQ", "mpq");
  put_file(dir / "Data/enUS/locale-enUS.MPQ", "mpq");
  put_file(dir / "Data/ruRU/locale-ruRU.MPQ", "mpq");
  put_file(dir / "Data/deDE", "not a folder");
  // ruRU comes before enUS although it sorts after it, so a game with both folders speaks Russian.
  // deDE is a plain file here and is left out.
  EXPECT_EQ(lang::game_locales(dir / "Data"), (std::vector<std::string>{"ruRU", "enUS"}));
  // language.txt still holds the 100 letters written above, so the choice is empty and the game's
  // locales decide.
  auto clues = lang::gather_clues(dir.path(), (dir / "Data").string());
  EXPECT_EQ(tag_of(lang::choose_language(clues)), "ru") << "the damaged choice file counts for nothing";
}

TEST(Language, PluralForms) {
  const lang::Language& russian = *lang::find_language("ru");
  // Russian takes form 0 for numbers ending in 1, form 1 for endings 2 to 4 and form 2 for the
  // rest, with 11 to 14 always form 2. So 21 gives 0 and 22 gives 1, but 111 gives 2 because it
  // ends in 11.
  const std::pair<std::uint64_t, int> forms[] = {{0, 2},  {1, 0},  {2, 1},  {4, 1},   {5, 2},   {11, 2},        {12, 2},
                                                 {14, 2}, {21, 0}, {22, 1}, {101, 0}, {111, 2}, {1000000001, 0}};
  for (const auto& [n, form] : forms) EXPECT_EQ(russian.plural(n), form) << n;
  const lang::Language& korean = *lang::find_language("ko");
  for (std::uint64_t n : {0, 1, 2, 5, 21}) EXPECT_EQ(korean.plural(n), 0) << n;

  {
    Speaking ru("ru");
    // The total picks the form, not the count done: 21 takes form 0 and "файла", while 45 takes
    // form 2 and "файлов", even though 42 alone would take form 1.
    EXPECT_EQ(file_progress(1, 21), "Обновление Duskharbor  \xC2\xB7  1 из 21 файла");
    EXPECT_EQ(file_progress(42, 45), "Обновление Duskharbor  \xC2\xB7  42 из 45 файлов");
    EXPECT_EQ(file_progress(1, 1), "Обновление Duskharbor  \xC2\xB7  1 из 1 файла");
    EXPECT_EQ(file_progress(1, 3), "Обновление Duskharbor  \xC2\xB7  1 из 3 файлов");
    // 32 / 1.5 is 21.3, shown as 21 seconds, which takes form 0 and "осталась"; 21 / 1.5 is 14,
    // form 2 and "осталось". The verb changes with the number too.
    EXPECT_EQ(time_left(0, 32, 1.5), "  \xC2\xB7  осталась 21 с");
    EXPECT_EQ(time_left(0, 21, 1.5), "  \xC2\xB7  осталось 14 с");
    // The engine's words for a full disk are said too; the volume and the amount come as they are.
    EXPECT_EQ(lang::say(run_failure("Not enough free space on / \u2014 12 MB more needed")),
              "Диск заполнен (Недостаточно свободного места на / \u2014 нужно ещё 12 MB). Освободите место и нажмите "
              "ПОВТОРИТЬ.");
  }
  {
    Speaking ko("ko");
    // One form, and the counts in the order Korean reads them.
    EXPECT_EQ(file_progress(1, 1), "Duskharbor 업데이트 중  \xC2\xB7  파일 1개 중 1개");
    // The total, 5,678, stands before the count done, so the translation must be able to reorder
    // its placeholders.
    EXPECT_EQ(file_progress(1234, 5678), "Duskharbor 업데이트 중  \xC2\xB7  파일 5,678개 중 1,234개");
  }
  // English reads as it always did.
  EXPECT_EQ(file_progress(1, 1), "Updating Duskharbor  \xC2\xB7  1 of 1 files");
  // 90 / 1.5 is 60 seconds, which is already told in minutes.
  EXPECT_EQ(time_left(0, 90, 1.5), "  \xC2\xB7  1 min left");
}

// The catalog check (gettext's msgfmt --check, then completeness and placeholders) passes on the
// catalogs as they are, and fails on each kind of fault in a copy.
TEST(Language, CatalogCheck) {
  // Returns the status from std::system, 0 when the check passes. Normal output is discarded, but
  // error output still reaches the test log.
  auto run = [](const std::string& catalogs) {
    std::string command = std::string("python3 ") + DUSKHARBOR_CATALOG_TOOL + " check " + DUSKHARBOR_SOURCES + " " +
                          catalogs + " > /dev/null";
    return std::system(command.c_str());
  };
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(DUSKHARBOR_CATALOGS))
    if (entry.path().extension() == ".po") all += " '" + entry.path().string() + "'";
  EXPECT_EQ(run(all), 0);

  std::string german = get_file(std::filesystem::path(DUSKHARBOR_CATALOGS) / "de.po");
  // Changes the first match in a fresh copy of the German catalog, so faults don't add up. When
  // the text is not found the expectation names it, which shows that de.po was reworded and the
  // fault below needs new wording.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string copy = german;
    auto at = copy.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) copy.replace(at, from.size(), to);
    return copy;
  };
  // In gettext an empty msgstr means untranslated, and the fuzzy flag marks a translation that
  // still needs checking.
  const std::pair<const char*, std::string> faults[] = {
      {"untranslated", replaced("msgstr \"Abbrechen\"", "msgstr \"\"")},
      {"fuzzy", replaced("msgid \"Cancel\"", "#, fuzzy\nmsgid \"Cancel\"")},
      {"placeholder lost", replaced("msgstr \"WoW-Daten: %s\"", "msgstr \"WoW-Daten\"")},
      {"placeholder added", replaced("msgstr \"Abbrechen\"", "msgstr \"Abbrechen %s\"")},
      {"text missing", replaced("msgid \"Cancel\"\nmsgstr \"Abbrechen\"", "")},
      {"plural form missing", replaced("msgstr[1] \"noch %s s\"\n", "")},
  };
  TempFolder dir;
  for (const auto& [name, content] : faults) {
    // Each fault overwrites the same de.po, so the check sees one broken catalog at a time.
    put_file(dir / "de.po", content);
    EXPECT_NE(run((dir / "de.po").string()), 0) << name;
  }
}
