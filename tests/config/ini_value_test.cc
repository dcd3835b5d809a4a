/*
 * Checks that one value can be read from the ini file by section and key, and that one value can
 * be put there without disturbing the other lines. Each case writes a file into its own
 * PostOffice, starts a TestRun on it, makes the call and then compares the returned text or the
 * files left in the directory.
 */
#include "config/ini_value.h"

#include <gtest/gtest.h>

#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::PostOffice;
using testing::TestRun;

TEST(GetIniValueTest, FindsTheKeyInItsSectionOnly) {
  PostOffice po;
  po.Write("Mailvane.ini",
           Lines({"[Config]", "LastDigest=03-01-1996", "[Options]", "AnnounceList="}));
  TestRun t(po);
  EXPECT_EQ(GetIniValue(t.run(), "config", "lastdigest"), "03-01-1996");
  // The key stands under [Config], so asking for it under [Options] gives "". The next check gives
  // "" for a key that is there without a value, so a caller cannot tell the two apart.
  EXPECT_EQ(GetIniValue(t.run(), "Options", "LastDigest"), "");
  EXPECT_EQ(GetIniValue(t.run(), "Options", "AnnounceList"), "");
}

TEST(PutIniValueTest, ChangesOneLineAndKeepsTheRest) {
  const struct {
    std::vector<std::string> before;
    const char* section;
    const char* key;
    const char* value;
    std::vector<std::string> after;
  } cases[] = {
      // An empty key line is not replaced: the new line goes right after
      // the section header and the empty one stays.
      {{"[Config]", "x=1", "[Options]", "; note", "AnnounceList=", "Other=2"},
       "Options",
       "AnnounceList",
       "chat",
       {"[Config]", "x=1", "[Options]", "AnnounceList=chat", "; note", "AnnounceList=", "Other=2"}},
      {{"[Options]", "AnnounceList=chat", "Unknown=kept"},
       "Options",
       "AnnounceList",
       "",
       {"[Options]", "AnnounceList=", "Unknown=kept"}},
      {{"[Config]", "LastDigest=01-01-1995"},
       "Misc",
       "Key",
       " spaced value ",
       {"[Config]", "LastDigest=01-01-1995", "", "[Misc]", "Key=spaced value"}},
      {{"[CONFIG]", "lastdigest=01-01-1995", "LastDigest=02-02-1995"},
       "Config",
       "LastDigest",
       "12-22-2026",
       {"[CONFIG]", "LastDigest=12-22-2026", "LastDigest=02-02-1995"}},
  };
  for (const auto& c : cases) {
    PostOffice po;
    po.Write("mailvane.ini", Lines(c.before));
    TestRun t(po);
    PutIniValue(t.run(), c.section, c.key, c.value);
    EXPECT_EQ(po.Read("mailvane.ini"), Lines(c.after)) << c.key;
    EXPECT_EQ(po.Read("mailvane.BAK"), Lines(c.before));
    // Exactly two files may remain: the new text and a backup of the old one.
    EXPECT_EQ(po.List(), (std::vector<std::string>{"mailvane.BAK", "mailvane.ini"}));
  }
}

TEST(PutIniValueTest, TheValueOnDiskAlreadyTouchesNothing) {
  PostOffice po;
  po.Write("Mailvane.ini", Lines({"[Options]", "AnnounceList=chat"}));
  TestRun t(po);
  const std::string value = " chat ";
  PutIniValue(t.run(), "Options", "AnnounceList", value);
  EXPECT_EQ(value, " chat ");  // the caller's text is left as it is
  // Trimmed, " chat " equals the stored "chat", so there is no rewrite and no mailvane.BAK.
  EXPECT_EQ(po.List(), std::vector<std::string>{"Mailvane.ini"});
}

}  // namespace
}  // namespace mailvane
