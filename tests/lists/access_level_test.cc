/*
 * Checks that an access level keeps two things together: the level the server acts on and the text
 * it was written as. Parsing goes from text to level, the constructor from level to text, and a
 * rewrite of access.ini must carry the text through unchanged.
 */
#include "lists/access_level.h"

#include <gtest/gtest.h>

#include <string>

#include "lists/access_file.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::PostOffice;
using testing::TestRun;

// A text that names no level becomes kOther and is still kept. One blank too many or too few is
// enough for that, as in "SUPERUSER " and "Member(Digest)".
TEST(AccessLevelTest, ATextNamesItsLevelInAnyCaseAndIsKeptAsWritten) {
  const struct {
    const char* text;
    AccessLevel level;
  } cases[] = {
      {"", AccessLevel::kUnset},
      {"SUPERUSER", AccessLevel::kSuperUser},
      {"superUser", AccessLevel::kSuperUser},
      {"postmaster", AccessLevel::kPostmaster},
      {"LISTOWNER", AccessLevel::kListOwner},
      {"member", AccessLevel::kMember},
      {"MEMBER (DIGEST)", AccessLevel::kDigestMember},
      {"public", AccessLevel::kPublic},
      {"POSTER", AccessLevel::kPoster},
      {"RECIPIENT", AccessLevel::kRecipient},
      {"none", AccessLevel::kNone},
      // Only the whole text names a level.
      {"OWNER", AccessLevel::kOther},
      {"USER", AccessLevel::kOther},
      {"SUPERUSER ", AccessLevel::kOther},
      {"Member(Digest)", AccessLevel::kOther},
  };
  for (const auto& c : cases) {
    const Access access = Access::Parse(c.text);
    EXPECT_EQ(access.level(), c.level) << c.text;
    EXPECT_EQ(access.text(), c.text);
    // Empty means unset, which is not the same as "none": that text names a level of its own.
    EXPECT_EQ(access.empty(), c.level == AccessLevel::kUnset) << c.text;
  }
}

// These spellings are what a level set by the program carries, so the case counts, as in "NONE"
// beside "Member". An unknown text such as "OWNER" does not pass for kListOwner.
TEST(AccessLevelTest, TheServersOwnLevelsCarryTheirNames) {
  EXPECT_EQ(Access(AccessLevel::kSuperUser).text(), "SuperUser");
  EXPECT_EQ(Access(AccessLevel::kListOwner).text(), "ListOwner");
  EXPECT_EQ(Access(AccessLevel::kMember).text(), "Member");
  EXPECT_EQ(Access(AccessLevel::kDigestMember).text(), "Member (Digest)");
  EXPECT_EQ(Access(AccessLevel::kPublic).text(), "Public");
  EXPECT_EQ(Access(AccessLevel::kPoster).text(), "Poster");
  EXPECT_EQ(Access(AccessLevel::kRecipient).text(), "Recipient");
  EXPECT_EQ(Access(AccessLevel::kNone).text(), "NONE");
  EXPECT_TRUE(Access().empty());
  EXPECT_TRUE(Access(AccessLevel::kNone).IsOneOf({AccessLevel::kPoster, AccessLevel::kNone}));
  EXPECT_FALSE(Access::Parse("OWNER").IsOneOf({AccessLevel::kListOwner}));
}

TEST(AccessLevelTest, ARewriteWritesEveryLevelBackAsItWasWritten) {
  PostOffice po;
  TestRun t{po};
  const std::string file = Lines({"\"Pat At HQ\",\"superUser\",\"*\",\"\",\"\",\"Y\"",
                                  "\"Odd At HQ\",\"Owner\",\"chat\",\"\",\"\",\"Y\"",
                                  "\"Lang At HQ\",\"\",\"*\",\"German\",\"\",\"Y\"",
                                  "\"Di At HQ\",\"Member (digest)\",\"chat\",\"\",\"\",\"Y\""});
  po.Write("access.ini", file);
  std::string levels;
  for (const char* address : {"pat at hq", "odd at hq", "lang at hq", "di at hq"}) {
    // The change alters nothing and returns true, which keeps the record. Any difference in the
    // file would therefore come from the rewrite itself.
    RewriteAccessFile(t.run(), {.address = address, .change = [&](AccessRecord& record) {
                                  levels += record.level.text() + "|";
                                  return true;
                                }});
    EXPECT_EQ(po.Read("access.ini"), file) << address;
  }
  // Each address reached just its own record. The empty place between the two bars is the record
  // without a level.
  EXPECT_EQ(levels, "superUser|Owner||Member (digest)|");
}

}  // namespace
}  // namespace mailvane
