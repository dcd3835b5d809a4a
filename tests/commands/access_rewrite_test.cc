// The rewrites of access.ini by GRANT, REVOKE and SET LANGUAGE, each over
// one file of records written in every way the file can hold them: the
// records they change, drop or add, and every other record written back
// as its quoted line.
#include <gtest/gtest.h>

#include <string>

#include "testing/command_mail_fixture.h"
#include "testing/mail_builder.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::Mail;
using testing::Strings;

class AccessRewriteTest : public testing::CommandMailTest {
 protected:
  void SetUp() override {
    po.Write("Mailvane.ini", Lines({"[Config]", "LastDigest=12-22-2026", "SuperUser=Boss at HQ", "",
                                    "[List Chat]", "File=00000001", "Type=O"}));
    po.Write("00000001.INI", "");
  }
};

// Unquoted items, blanks around items, an address in two cases, records
// without a list or with nothing to say, and a last line without its end.
const std::string kMixedFile =
    Lines({R"("P*","POSTMASTER","chat","","","Y")",
           R"("Kim Lee at Branch","LISTOWNER","","","","Y")", R"(Ann at HQ , LISTOWNER ,chat,,,Y)",
           R"("Lang at HQ","","","German","","Y")", R"("Blank at HQ","","","","","Y")",
           R"("kim lee at branch","NONE","chat","","","Y")", R"("Kim*","OWNER","*","","","Y")",
           R"(  "Sue at HQ"  ,"recipient",  "Chat","","X","Y")"}) +
    R"("Tail at HQ","LISTOWNER","chat","","","Y")";

// The same lines as the rewrites write them, before each case's change.
const char* const kP = R"("P*","POSTMASTER","chat","","","Y")";
const char* const kKimSue[] = {R"("Kim*","OWNER","*","","","Y")",
                               R"("Sue at HQ","recipient","Chat","","X","Y")",
                               R"("Tail at HQ","LISTOWNER","chat","","","Y")"};

TEST_F(AccessRewriteTest, EachRewriteChangesItsRecordsAndWritesTheRestAsLines) {
  const struct {
    Strings commands;
    Strings file;
  } cases[] = {
      // GRANT writes every empty list as "*", and adds a record when no
      // record of the address has the list.
      {{"GRANT OWNER TO kim* FOR chat"},
       {kP, R"("Kim Lee at Branch","LISTOWNER","*","","","Y")",
        R"("Ann at HQ","LISTOWNER","chat","","","Y")", R"("Lang at HQ","","*","German","","Y")",
        R"("Blank at HQ","","*","","","Y")", R"("kim lee at branch","NONE","chat","","","Y")",
        kKimSue[0], kKimSue[1], kKimSue[2], R"("kim*","OWNER","chat","","","Y")"}},
      // Only the record of the address and the list changes; the address
      // in another case on another list stays.
      {{"GRANT EDITOR TO KIM LEE AT BRANCH"},
       {kP, R"("Kim Lee at Branch","EDITOR","*","","","Y")",
        R"("Ann at HQ","LISTOWNER","chat","","","Y")", R"("Lang at HQ","","*","German","","Y")",
        R"("Blank at HQ","","*","","","Y")", R"("kim lee at branch","NONE","chat","","","Y")",
        kKimSue[0], kKimSue[1], kKimSue[2]}},
      // REVOKE drops each record left with nothing to say, its own or not.
      {{"REVOKE LISTOWNER FROM ann at hq FOR chat", "REVOKE NONE FROM Kim Lee at Branch FOR chat"},
       {kP, R"("Kim Lee at Branch","LISTOWNER","","","","Y")",
        R"("Lang at HQ","","","German","","Y")", kKimSue[0], kKimSue[1], kKimSue[2]}},
      {{"SET LANGUAGE French FOR lang at hq", "SET LANGUAGE French FOR Fresh at HQ"},
       {kP, R"("Kim Lee at Branch","LISTOWNER","","","","Y")",
        R"("Ann at HQ","LISTOWNER","chat","","","Y")", R"("Lang at HQ","","","French","","Y")",
        R"("Blank at HQ","","","","","Y")", R"("kim lee at branch","NONE","chat","","","Y")",
        kKimSue[0], kKimSue[1], kKimSue[2], R"("Fresh at HQ","","","French","","Y")"}},
  };
  for (const auto& c : cases) {
    po.Write("access.ini", kMixedFile);
    Answer("Boss at HQ", c.commands);
    EXPECT_EQ(po.Read("access.ini"), Lines(c.file)) << c.commands[0];
  }
}

TEST_F(AccessRewriteTest, ARewriteOfAFileCutShortKeepsTheRecordsBeforeTheCut) {
  const std::string cut = Lines({R"("Kim*","OWNER","*","","","Y")"}) + R"("Cut at HQ","LIST)";
  const struct {
    Strings commands;
    Strings file;
  } cases[] = {
      {{"GRANT EDITOR TO KIM LEE AT BRANCH"},
       {R"("Kim*","OWNER","*","","","Y")", R"("KIM LEE AT BRANCH","EDITOR","*","","","Y")"}},
      {{"REVOKE OWNER FROM Kim*"}, {}},
      {{"SET LANGUAGE French FOR Fresh at HQ"},
       {R"("Kim*","OWNER","*","","","Y")", R"("Fresh at HQ","","","French","","Y")"}},
  };
  for (const auto& c : cases) {
    po.Write("access.ini", cut);
    po.Write("Mailvane.log", "");
    Answer("Boss at HQ", c.commands);
    EXPECT_EQ(po.Read("access.ini"), Lines(c.file)) << c.commands[0];
    EXPECT_NE(po.Read("Mailvane.log").find("Warning - Bad Read on File In Procedure"),
              std::string::npos)
        << c.commands[0];
  }
}

}  // namespace
}  // namespace mailvane
