// The questions asked of access.ini (level on a list, password, language,
// administrator level) over one file of exact records, patterns that
// overlap, case differences, list-specific and global records; the file
// read afresh when another program or a rewrite has changed it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lists/access_file.h"
#include "lists/address_language.h"
#include "lists/authority.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::PostOffice;
using testing::TestRun;

ListEntry List(const char* name, const char* file, const char* type) {
  ListEntry list;
  list.name = name;
  list.file = file;
  list.type = type;
  return list;
}

struct QuestionFixture {
  PostOffice po;
  TestRun t{po};
  QuestionFixture() {
    Config& config = t->config;
    config.lists = {List("Chat", "00000001", "C"), List("Closed", "00000002", "C")};
    t->settings().super_user = "Boss At HQ";
    t->settings().default_language = "English";
    for (const char* language : {"English", "French", "German", "Spanish"}) {
      po.Write(std::string(language) + ".LRI", "");
    }
  }
  std::string Level(const char* list, const char* address) {
    return GetListAccess(t.run(), list, address).text();
  }
};

// In file order. Patterns score by how far the star's run is from two
// characters (0 is as good as an exact address, and stops the search), an
// earlier record wins a tie, and only the first star is a pattern.
const std::string kAccessFile = Lines({
    R"("P*","POSTMASTER","chat","","hashP","Y")",      // an administrator on every list
    R"("Pat At HQ","SUPERUSER","","","hashPat","Y")",  // exact beats P* on any list
    R"("JOHN*","LISTOWNER","closed","","","Y")",       // closed only
    R"("john*hq","OWNER","chat","","","Y")",           // fixed start and end, lower case
    R"("*AT BRANCH","Member","","French","","Y")",     // fixed end only
    R"(  "Sue At HQ  ","recipient","Chat","German","hashS","Y")",
    R"("sue at hq","NONE","closed","","X","Y")",           // the same address on another list
    R"("JO*","Poster","*","Spanish","hashJo","Y")",        // overlaps JOHN*
    R"("J*N AT HQ","Editor","closed","","","Y")",          // "john at hq": a run of 2, score 0
    R"("A*B*","Odd","","","","Y")",                        // the second star is a star
    R"("AB*AB","Twice","","","","Y")",                     // start and end may share characters
    R"(Ann At HQ , LISTOWNER ,chat,,hashAnn,Y)",           // unquoted items
    R"("Lo At HQ","postmaster","news","","","Y")",         // any case, list named: every list
    R"("Tie*","First","","","hashT1","Y")",                // equal scores: the first wins
    R"("T*HQ","Second","","Klingon","hashT2","Y")",        // a language without its file
    R"("Pat At HQ","Again","","Spanish","hashPat2","Y")",  // never kept: the first had 0
});

TEST(AccessQuestionsTest, LevelsOnListsFollowTheBestEarliestMatch) {
  QuestionFixture f;
  f.po.Write("access.ini", kAccessFile);
  const struct {
    const char* list;
    const char* address;
    const char* level;
  } cases[] = {
      {"chat", "boss at hq", "SuperUser"},
      {"chat", "Pat At HQ", "SUPERUSER"},
      {"closed", " pat at hq ", "SUPERUSER"},
      {"closed", "Peter At HQ", "POSTMASTER"},
      {"*", "Peter At HQ", "POSTMASTER"},
      {"closed", "john smith at hq", "LISTOWNER"},
      {"closed", "john at hq", "Editor"},
      {"chat", "john at hq", "OWNER"},
      {"chat", "JOHN SMITH AT HQ", "OWNER"},
      {"*", "john at hq", "Poster"},
      {"chat", "joe at branch", "Member"},  // *AT BRANCH scores 2, JO* 9
      {"chat", "al at branch", "Member"},
      {"*", "al at branch", "Member"},
      {"chat", "sue at hq", "recipient"},
      {"CLOSED", "SUE AT HQ", "NONE"},
      {"*", "sue at hq", "NONE"},
      {"chat", "AxB*", "Odd"},
      {"chat", "AxBy", "NONE"},
      {"chat", "AB", "Twice"},
      {"chat", "ABxxAB", "Twice"},
      {"chat", "ann at hq", "LISTOWNER"},
      {"closed", "ann at hq", "NONE"},
      {"closed", "lo at hq", "postmaster"},
      {"chat", "Tie At HQ", "First"},
      {"chat", "THQ", "Second"},
      {"chat", "nobody at hq", "NONE"},
      {"", "nobody at hq", "Public"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.Level(c.list, c.address), c.level) << c.list << " / " << c.address;
  }
}

TEST(AccessQuestionsTest, PasswordsLanguagesAndAdministratorsOfEveryAddress) {
  QuestionFixture f;
  f.po.Write("access.ini", kAccessFile);
  const struct {
    const char* address;
    const char* password;
    const char* language;
    bool administrator;
  } cases[] = {
      {"Boss At HQ", "", "English", true},        {"pat at hq", "hashPat", "Spanish", true},
      {"Peter At HQ", "hashP", "English", true},  {"john at hq", "", "Spanish", false},
      {"john smith at hq", "", "Spanish", false}, {"JOE AT BRANCH", "", "Spanish", false},
      {"al at branch", "", "French", false},      {"Sue At HQ", "hashS", "German", false},
      {"ann at hq", "hashAnn", "English", false}, {"lo at hq", "", "English", true},
      {"Tie At HQ", "hashT1", "English", false},  {"THQ", "hashT2", "English", false},
      {"nobody at hq", "", "English", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckPassword(f.t.run(), c.address), c.password) << c.address;
    EXPECT_EQ(GetCurrLang(f.t.run(), c.address), c.language) << c.address;
    EXPECT_EQ(HoldsAdministratorLevel(f.t.run(), c.address), c.administrator) << c.address;
  }
}

TEST(AccessQuestionsTest, AFileCutShortAnswersFromItsFirstRecordsAndWarnsEachTime) {
  QuestionFixture f;
  f.po.Write("access.ini",
             Lines({R"("Kim At HQ","LISTOWNER","chat","","","Y")"}) + R"("Lee At HQ","LISTOWNER)");
  EXPECT_EQ(f.Level("chat", "kim at hq"), "LISTOWNER");
  EXPECT_EQ(f.Level("chat", "lee at hq"), "NONE");
  const std::string screen = f.t.screen();
  const std::string warning = "Warning - Bad Read on File In Procedure GetListAccess";
  const size_t first = screen.find(warning);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(screen.find(warning, first + 1), std::string::npos);
}

TEST(AccessQuestionsTest, AFileChangedOnDiskIsReadAfresh) {
  QuestionFixture f;
  f.t->access_check_interval = std::chrono::milliseconds(0);
  f.po.Write("access.ini", Lines({R"("Kim At HQ","OWNER","chat","","","Y")"}));
  EXPECT_EQ(f.Level("chat", "kim at hq"), "OWNER");
  // Another program puts a new file of the same size in its place.
  f.po.Write("access.new", Lines({R"("Kim At HQ","ADMIN","chat","","","Y")"}));
  std::filesystem::rename(f.po.PathOf("access.new"), f.po.PathOf("access.ini"));
  EXPECT_EQ(f.Level("chat", "kim at hq"), "ADMIN");
  // Or changes it in place.
  f.po.Write("access.ini", Lines({R"("Kim At HQ","ADMIN","chat","","","Y")",
                                  R"("Lee At HQ","LISTOWNER","chat","","","Y")"}));
  EXPECT_EQ(f.Level("chat", "lee at hq"), "LISTOWNER");
}

TEST(AccessQuestionsTest, AnEmptyFileAnswersDefaultsUntilRecordsAppearInIt) {
  QuestionFixture f;
  f.t->access_check_interval = std::chrono::milliseconds(0);
  f.po.Write("access.ini", "");
  EXPECT_EQ(GetCurrLang(f.t.run(), "Kim At HQ"), "English");
  EXPECT_EQ(f.Level("chat", "kim at hq"), "NONE");
  // Another program writes records into it during the run: exact, and a
  // pattern.
  f.po.Write("access.ini", Lines({R"("Kim At HQ","OWNER","chat","French","","Y")",
                                  R"("*At Branch","","","German","","Y")"}));
  EXPECT_EQ(GetCurrLang(f.t.run(), "Kim At HQ"), "French");
  EXPECT_EQ(GetCurrLang(f.t.run(), "Al At Branch"), "German");
  EXPECT_EQ(f.Level("chat", "kim at hq"), "OWNER");
  // Emptied again, nothing is left of them.
  f.po.Write("access.ini", "");
  EXPECT_EQ(GetCurrLang(f.t.run(), "Kim At HQ"), "English");
  // A file holding only a record cut short has no records, and still warns.
  f.po.Write("access.ini", R"("Kim At HQ","OWNER)");
  EXPECT_EQ(GetCurrLang(f.t.run(), "Kim At HQ"), "English");
  EXPECT_NE(f.t.screen().find("Warning - Bad Read on File"), std::string::npos);
}

TEST(AccessQuestionsTest, ARewriteStartsFromTheFileAsItIsNowAndIsSeenAtOnce) {
  QuestionFixture f;
  f.po.Write("access.ini", Lines({R"("Kim At HQ","OWNER","chat","","","Y")"}));
  EXPECT_EQ(f.Level("chat", "kim at hq"), "OWNER");
  f.po.Write("access.new", Lines({R"("Kim At HQ","ADMIN","chat","","","Y")",
                                  R"("Lee At HQ","LISTOWNER","chat","","","Y")"}));
  std::filesystem::rename(f.po.PathOf("access.new"), f.po.PathOf("access.ini"));
  RewriteAccessFile(f.t.run(), {.address = "lee at hq", .change = [](AccessRecord& record) {
                                  record.level = Access::Parse("Poster");
                                  return true;
                                }});
  EXPECT_EQ(f.po.Read("access.ini"), Lines({R"("Kim At HQ","ADMIN","chat","","","Y")",
                                            R"("Lee At HQ","Poster","chat","","","Y")"}));
  EXPECT_EQ(f.Level("chat", "lee at hq"), "Poster");
  EXPECT_EQ(f.Level("chat", "kim at hq"), "ADMIN");
}

// Everything the questions can see of the file: every record, and the
// answers for a set of addresses.
std::string Everything(Run& run) {
  std::string seen;
  ForEachAccessRecord(run, [&](const AccessRecord& record) {
    seen += AccessRecordLine(record) + "\n";
    return true;
  });
  for (const char* address : {"Pat At HQ", "peter at hq", "john at hq", "sue at hq", "ann at hq",
                              "al at branch", "THQ", "New At HQ", "nobody"}) {
    for (const char* list : {"chat", "closed", "*"}) {
      seen += GetListAccess(run, list, address).text() + "|";
    }
    seen += CheckPassword(run, address) + "|" + GetCurrLang(run, address) + "|" +
            (HoldsAdministratorLevel(run, address) ? "admin" : "-") + "\n";
  }
  return seen;
}

TEST(AccessQuestionsTest, AfterEachRewriteTheAnswersAreThoseOfTheFileReadAfresh) {
  QuestionFixture f;
  f.po.Write("access.ini", kAccessFile);
  mailvane::Run& run = f.t.run();
  auto level = [](const char* text) {
    return [text](AccessRecord& record) {
      record.level = Access::Parse(text);
      return true;
    };
  };
  const AccessChange changes[] = {
      // Lists written as "*", a record changed, one added.
      {.address = "sue at hq",
       .change = level("POSTMASTER"),
       .add =
           [](std::vector<AccessRecord>& added) {
             added.push_back({"New At HQ", Access::Parse("LISTOWNER"), "chat", "", "", "Y"});
           },
       .empty_list_as_every = true},
      {.address = "ann at hq", .change = level("NONE")},
      {.address = "new at hq",
       .change =
           [](AccessRecord& record) {
             record.language = "German";
             return true;
           }},
      {.address = "j*",
       .change = level("Editor"),
       .add =
           [](std::vector<AccessRecord>& added) {
             added.push_back({"Q*", Access::Parse("Poster"), "", "", "", "Y"});
           }},
      // Records dropped.
      {.address = "pat at hq", .change = [](AccessRecord&) { return false; }},
      {.address = "lo at hq", .change = level(""), .drop_records_saying_nothing = true},
  };
  (void)Everything(run);  // read and kept before the first rewrite
  for (const AccessChange& change : changes) {
    RewriteAccessFile(run, change);
    const std::string kept = Everything(run);
    run.ForgetOutsideChanges();
    EXPECT_EQ(kept, Everything(run)) << change.address;
  }
}

// Every record whose pattern matches, found through the index, is the
// record a look at every record in turn finds: over many short patterns of
// few letters, stars and blanks (lone stars, stars first and last, two
// stars), so that many share their fixed starts and ends.
TEST(AccessQuestionsTest, TheMatchesFoundAreEveryMatchInFileOrder) {
  QuestionFixture f;
  std::mt19937 random(1995);
  auto text = [&](const char* letters, size_t longest) {
    std::string t(random() % (longest + 1), ' ');
    for (char& c : t) c = letters[random() % std::strlen(letters)];
    return t;
  };
  std::vector<std::string> patterns;
  std::string file;
  for (int i = 0; i < 3000; ++i) {
    patterns.push_back(text("aAb* ", 6));
    file += "\"" + patterns.back() + "\",\"L" + std::to_string(i) + "\",\"\",\"\",\"\",\"Y\"\r\n";
  }
  f.po.Write("access.ini", file);
  for (int round = 0; round < 500; ++round) {
    const std::string address = text("aAbB *", 8);
    std::vector<std::string> expected;
    for (size_t i = 0; i < patterns.size(); ++i) {
      const int score = AccessPatternScore(patterns[i], address);
      if (score >= 0) expected.push_back("L" + std::to_string(i) + "/" + std::to_string(score));
    }
    std::vector<std::string> found;
    ForEachAccessMatch(f.t.run(), address, [&](const AccessRecord& record, int score) {
      found.push_back(record.level.text() + "/" + std::to_string(score));
      return true;
    });
    ASSERT_EQ(found, expected) << "\"" << address << "\"";
  }
}

}  // namespace
}  // namespace mailvane
