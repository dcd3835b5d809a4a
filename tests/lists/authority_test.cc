/*
 * Checks who may do what on a mailing list. Pattern scores decide which access.ini record fits an
 * address; GetListAccess then combines those records with the configured owners, the member files
 * and Digest.ini into one level per list and address. Further tests cover stored passwords and the
 * levels that make an administrator. AccessFixture supplies four lists and their files, and a test
 * that needs access records writes access.ini before its first question.
 */
#include "lists/authority.h"

#include <gtest/gtest.h>

#include "lists/access_file.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::PostOffice;
using testing::TestRun;

// A score of 0 or more is a match and -1 is none; letters match in any case. Without a star the
// whole texts must be equal, which scores 0.
TEST(AccessPatternTest, OneStarStandsForAnyRun) {
  EXPECT_EQ(AccessPatternScore("Jo At HQ", "jo at hq"), 0);
  EXPECT_EQ(AccessPatternScore("Jo At HQ", "Al At HQ"), -1);
  // The star takes the 15 characters after J, and 15 is 13 away from two, so the score is above 0.
  EXPECT_GT(AccessPatternScore("J*", "JOHN SMITH AT HQ"), 0);
  EXPECT_EQ(AccessPatternScore("J*", "Al"), -1);
  EXPECT_GE(AccessPatternScore("*AT HQ", "anyone at hq"), 0);
  EXPECT_EQ(AccessPatternScore("*AT HQ", "anyone at branch"), -1);
  // Only the first star is a pattern; the second matches only itself.
  EXPECT_EQ(AccessPatternScore("A*B*", "AxB*"), 1);
  EXPECT_EQ(AccessPatternScore("A*B*", "AxBy"), -1);  // the second star is a star
  // The score is how far the star's run is from two characters; the fixed
  // start and end may share characters of a short address, never more.
  EXPECT_EQ(AccessPatternScore("J*", "JOH"), 0);
  // The two letters serve as both start and end: 2 characters less 4 fixed ones make a run of -2,
  // which is 4 away from two. ABA below gives 3 - 4 = -1, hence 3.
  EXPECT_EQ(AccessPatternScore("AB*AB", "ab"), 4);
  // One character cannot hold the fixed start of two, so sharing does not help.
  EXPECT_EQ(AccessPatternScore("AB*AB", "A"), -1);
  EXPECT_EQ(AccessPatternScore("AB*BA", "ABA"), 3);
  EXPECT_EQ(AccessPatternScore("*", ""), 2);
  EXPECT_EQ(AccessPatternScore(" * ", " x "), 1);
}

// A list of the given name, member file, type and owner.
ListEntry List(const char* name, const char* file, const char* type, const char* owner = "") {
  ListEntry list;
  list.name = name;
  list.file = file;
  list.type = type;
  list.owner = owner;
  return list;
}

// The lists are set straight in the run's configuration, while members and digest records come
// from files. po is declared before t because t is built on it and has to be destroyed first.
struct AccessFixture {
  PostOffice po;
  TestRun t{po};
  AccessFixture() {
    Config& config = t->config;
    config.lists.resize(4);
    config.lists[0] = List("Chat", "00000001", "O", "Owen At HQ");
    config.lists[1] = List("Closed", "00000002", "C");
    config.lists[2] = List("NEWS-L", "00000003", "M");
    config.lists[3] = List("NEWS-approval", "00000004", "A");
    // Mod is a member of NEWS-approval only, yet LevelsInOrder expects Member for Mod on NEWS-L:
    // members of the approval list count on the list it serves.
    po.Write("00000004.INI", Lines({"Mod At HQ"}));
    po.Write("00000002.INI", Lines({"Member At HQ"}));
    po.Write("Digest.ini", Lines({"\"Closed\",\"Dig At HQ\",\"D\",\"01-01-1995\""}));
  }
  std::string Access(const char* list, const char* address) {
    return GetListAccess(t.run(), list, address).text();
  }
  // Asked apart from the text because the text keeps the spelling of the record, such as
  // postMaster, where the level is one fixed value.
  AccessLevel Level(const char* list, const char* address) {
    return GetListAccess(t.run(), list, address).level();
  }
};

TEST(GetListAccessTest, LevelsInOrder) {
  AccessFixture f;
  // The third field limits a LISTOWNER to that list but not a POSTMASTER: P* names chat and still
  // reaches closed. Lang's record has an empty level, so it grants nothing and the type of the
  // list decides.
  f.po.Write("access.ini", Lines({"\"P*\",\"POSTMASTER\",\"chat\",\"\",\"\",\"Y\"",
                                  "\"Pat At HQ\",\"SUPERUSER\",\"\",\"\",\"\",\"Y\"",
                                  "\"JOHN*\",\"LISTOWNER\",\"closed\",\"\",\"\",\"Y\"",
                                  "\"Odd At HQ\",\"OWNER\",\"*\",\"\",\"\",\"Y\"",
                                  "\"Lang At HQ\",\"\",\"\",\"German\",\"\",\"Y\"",
                                  "\"Low At HQ\",\"postMaster\",\"chat\",\"\",\"\",\"Y\"",
                                  "\"Shut At HQ\",\"recipient\",\"chat\",\"\",\"\",\"Y\""}));
  // Where no record gives a level, the list's type decides for a stranger: O gives Public, C gives
  // NONE, M gives Recipient and A gives Poster. An empty list name gives Public, and * gives NONE.
  const struct {
    const char* list;
    const char* address;
    const char* text;
    AccessLevel level;
  } cases[] = {
      {"chat", "administrator", "SuperUser", AccessLevel::kSuperUser},
      {"chat", "owen at hq", "ListOwner", AccessLevel::kListOwner},
      {"chat", "Pat At HQ", "SUPERUSER", AccessLevel::kSuperUser},        // exact beats the pattern
      {"closed", "Peter At HQ", "POSTMASTER", AccessLevel::kPostmaster},  // applies to every list
      {"closed", "john smith at hq", "LISTOWNER", AccessLevel::kListOwner},
      {"chat", "john smith at hq", "Public", AccessLevel::kPublic},
      {"*", "Odd At HQ", "OWNER", AccessLevel::kOther},  // as written, no known level
      {"closed", "Member At HQ", "Member", AccessLevel::kMember},
      {"closed", "Dig At HQ", "Member (Digest)", AccessLevel::kDigestMember},
      {"closed", "Lang At HQ", "NONE", AccessLevel::kNone},
      {"NEWS-L", "Mod At HQ", "Member", AccessLevel::kMember},
      {"NEWS-L", "Other At HQ", "Recipient", AccessLevel::kRecipient},
      {"NEWS-approval", "Other At HQ", "Poster", AccessLevel::kPoster},
      {"", "Other At HQ", "Public", AccessLevel::kPublic},
      {"*", "Other At HQ", "NONE", AccessLevel::kNone},
      // A level in any case is that level, on every list, and keeps its text.
      {"closed", "Low At HQ", "postMaster", AccessLevel::kPostmaster},
      {"chat", "Shut At HQ", "recipient", AccessLevel::kRecipient},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.Access(c.list, c.address), c.text) << c.list << " " << c.address;
    EXPECT_EQ(f.Level(c.list, c.address), c.level) << c.list << " " << c.address;
  }
}

// The exact record stands before the pattern here and after it in LevelsInOrder. Pat gets the
// exact one both times, so the place in the file must not decide.
TEST(GetListAccessTest, OrderOfPatternAndExactRecordsDoesNotMatter) {
  AccessFixture f;
  f.po.Write("access.ini", Lines({"\"Pat At HQ\",\"SUPERUSER\",\"\",\"\",\"\",\"Y\"",
                                  "\"P*\",\"POSTMASTER\",\"\",\"\",\"\",\"Y\""}));
  EXPECT_EQ(f.Access("*", "Pat At HQ"), "SUPERUSER");
  EXPECT_EQ(f.Access("*", "Paul At HQ"), "POSTMASTER");
  EXPECT_TRUE(HasAdministratorAuthority(f.t.run(), "Paul At HQ", PasswordState::kNotNeeded));
  // Paul's level is the same as in the line above; only the password state differs, and a password
  // not given takes the authority away.
  EXPECT_FALSE(HasAdministratorAuthority(f.t.run(), "Paul At HQ", PasswordState::kNotGiven));
  // Owen holds chat through its owner entry in the configuration; no access record here fits Owen.
  EXPECT_TRUE(
      HasListManagementAuthority(f.t.run(), "chat", "owen at hq", PasswordState::kAccepted));
}

TEST(GetListAccessTest, AMissingAccessFileIsCreatedEmpty) {
  AccessFixture f;
  EXPECT_EQ(f.Access("chat", "x at y"), "Public");
  EXPECT_EQ(f.po.Read("access.INI"), "");
}

TEST(PasswordTest, HashesVerifyAndNoneIsNeededWithoutAStoredOne) {
  std::string hash = ScramblePassword("s3cret!");
  EXPECT_GE(hash.size(), 2u);
  // The hash is written between double quotes in access.ini, as further down; a quote inside it
  // would end the field early.
  EXPECT_EQ(hash.find('"'), std::string::npos);
  // X in the password field counts as no password, as Al's record below shows, so a real hash may
  // not be equal to it.
  EXPECT_NE(hash, "X");
  EXPECT_NE(hash, ScramblePassword("s3cret!"));  // salted
  EXPECT_TRUE(PasswordMatches("s3cret!", hash));
  EXPECT_FALSE(PasswordMatches("s3cret", hash));
  EXPECT_FALSE(PasswordMatches("", hash));
  EXPECT_EQ(ScramblePassword(""), "");

  AccessFixture f;
  f.po.Write("access.ini", Lines({"\"Jo At HQ\",\"\",\"\",\"\",\"" + hash + "\",\"Y\"",
                                  "\"Al At HQ\",\"\",\"\",\"\",\"X\",\"Y\""}));
  // CheckPassword does not compare anything: it returns the stored hash, or an empty text where
  // there is none, and PasswordMatches does the comparing.
  EXPECT_EQ(CheckPassword(f.t.run(), "jo at hq"), hash);
  EXPECT_EQ(CheckPassword(f.t.run(), "Al At HQ"), "");
  EXPECT_EQ(CheckPassword(f.t.run(), "Nobody At HQ"), "");
}

// The hash is a constant from outside, so this tests the format itself; the test above shows only
// that ScramblePassword and PasswordMatches agree with each other.
TEST(PasswordTest, AHashMadeByTheAdministratorsToolsVerifies) {
  // The first password of the superuser is put into access.ini by hand,
  // as "openssl passwd -6" makes it.
  const std::string hash =
      "$6$SuNPng2K/2.9YyWu$x6/8wQajInDFYji.XANtYKwrdZorJJx21hwe5IS6FFUzk/"
      "rQFjmWdfifXAGhKhsNi89oMiTBD7e0KS1VvJXwl1";
  EXPECT_TRUE(PasswordMatches("s3cret", hash));
  EXPECT_FALSE(PasswordMatches("s3creT", hash));
}

TEST(AdministratorLevelTest, TheSuperuserAndAdministratorRecordsHoldOne) {
  AccessFixture f;
  // Boss has no access record, so the setting alone has to give the level.
  f.t->settings().super_user = "Boss At HQ";
  // Sue's record names one list, has a tab after the address and a level in small letters, and
  // still has to count.
  f.po.Write("access.ini", Lines({"\"P*\",\"POSTMASTER\",\"\",\"\",\"\",\"Y\"",
                                  "\"Sue At HQ\t\",\"superuser\",\"Chat\",\"\",\"\",\"Y\"",
                                  "\"Kim At HQ\",\"LISTOWNER\",\"Chat\",\"\",\"\",\"Y\"",
                                  "\"Al At HQ\",\"OWNER\",\"*\",\"\",\"\",\"Y\""}));
  for (const char* address : {"boss at hq ", "Pat At HQ", "Sue At HQ"}) {
    EXPECT_TRUE(HoldsAdministratorLevel(f.t.run(), address)) << address;
  }
  // Owning a list is not enough, whether through the configuration (Owen) or a LISTOWNER record
  // (Kim). Al's OWNER is no known level, and Nobody has no record.
  for (const char* address : {"Owen At HQ", "Kim At HQ", "Al At HQ", "Nobody At HQ"}) {
    EXPECT_FALSE(HoldsAdministratorLevel(f.t.run(), address)) << address;
  }
}

}  // namespace
}  // namespace mailvane
