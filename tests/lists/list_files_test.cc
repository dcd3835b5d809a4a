// Whole runs over the files behind a list: member files and folders that
// are missing, a list destroyed and made again in one run, the farewell to
// a destroyed list, and the membership, access and review commands where
// they used to go wrong.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/command_mail_fixture.h"

namespace mailvane {
namespace {

using testing::Answers;
using testing::Concat;
using testing::CountLines;
using testing::Lines;
using testing::Mail;
using testing::Messages;
using testing::PostOffice;
using testing::Strings;

// Each test sets up the files of one open list, Chat, sends command mail and then checks the
// answers, the files left behind and the log. The answers are compared as marks such as <sub004>,
// not as wording.
class ListFilesTest : public testing::CommandMailTest {
 protected:
  void SetUp() override {
    Ini({});
    po.Write("00000001.INI", Lines({"Jo at HQ"}));
  }
  // Replaces Mailvane.ini whole. The extra lines follow Chat's section directly and must open a
  // section of their own, or their keys would fall into Chat's. NextListNo=5 makes the next
  // created list use 00000005.INI.
  void Ini(const Strings& extra) {
    po.Write("Mailvane.ini",
             Lines(Concat(
                 {"[Config]", "LastDigest=12-22-2026", "NextListNo=5", "SuperUser=Boss at HQ", "",
                  "[List Chat]", "File=00000001", "Type=O", "Owner=Owen at HQ", "Description=Talk"},
                 extra)));
  }
  // The text must run to the end of its log line; whatever stands before the program name is not
  // compared.
  bool Logged(const std::string& text) {
    return po.Read("Mailvane.log").find("Mailvane : " + text + "\r\n") != std::string::npos;
  }
};

TEST_F(ListFilesTest, AMissingMemberFileIsMadeWhenAMemberJoins) {
  // The section names a member file that nobody has written, so the first join has to make it.
  Ini({"", "[List Hand]", "File=00000007", "Type=O", "Owner=Owen at HQ"});
  EXPECT_EQ(Answer("Kim at Branch", {"SUBSCRIBE hand"}), Strings{"<sub004>"});
  EXPECT_EQ(po.Read("00000007.INI"), Lines({"Kim at Branch"}));
  EXPECT_TRUE(Logged("member file 00000007.INI of list hand missing - creating it"));
  // Removed again so that the owner's ADD meets a missing file just as SUBSCRIBE did.
  std::remove(po.PathOf("00000007.INI").c_str());
  EXPECT_EQ(Answer("Owen at HQ", {"ADD hand Al at HQ"}), Strings{"<sub002>"});
  EXPECT_EQ(po.Read("00000007.INI"), Lines({"Al at HQ"}));
}

TEST_F(ListFilesTest, AListWithoutAFileBaseRefusesMembers) {
  Ini({"", "[List NoFile]", "Type=O", "Owner=Owen at HQ"});
  EXPECT_EQ(Answer("Kim at Branch", {"SUBSCRIBE nofile"}), Strings{"<sub010>"});
  EXPECT_EQ(Answer("Owen at HQ", {"ADD nofile Al at HQ"}), Strings{"<sub010>"});
  EXPECT_TRUE(Logged("list nofile has no member file (no File= in Mailvane.ini) - nothing added"));
  // An empty file base with the extension added would give a file named just .INI.
  EXPECT_FALSE(po.Exists(".INI"));
  EXPECT_EQ(po.Read("Mailvane.imp"), "");  // no welcome for a member not stored

  // Its digest subscribers have nowhere to go back to: they are kept.
  po.Write("Digest.ini", Lines({"\"nofile\",\"Dee at HQ\",\"7F\",\"12-20-2026\""}));
  // The answer is the same as for a list with a member file; only the digest record stays behind,
  // unchanged.
  EXPECT_EQ(Answer("Owen at HQ", {"DESTROY nofile"}), Strings{"<dest13> nofile"});
  EXPECT_FALSE(po.Exists(".INI"));
  EXPECT_EQ(po.Read("Digest.ini"), Lines({"\"nofile\",\"Dee at HQ\",\"7F\",\"12-20-2026\""}));
  EXPECT_TRUE(
      Logged("list NoFile has no member file (no File= in Mailvane.ini) - "
             "digest subscribers kept in Digest.ini"));
}

TEST_F(ListFilesTest, DestroyThenCreateInOneRunUsesTheNewFile) {
  // All five commands come in one mail, so whatever the run still holds of the old list, such as
  // its file 00000001, must not be used after CREATE.
  Strings answers = Answer("Owen at HQ", {"SUBSCRIBE chat", "DESTROY chat", "CREATE chat again",
                                          "ADD chat Ann at HQ", "SUBSCRIBE chat"});
  EXPECT_EQ(answers, (Strings{"<sub004>", "<dest13> chat", "<add004>", "<sub002>", "<sub001>"}));
  EXPECT_FALSE(po.Exists("00000001.INI"));
  // Ann has to land in file 5, the number taken from NextListNo, and not in the file of the
  // destroyed list.
  EXPECT_EQ(po.Read("00000005.INI"), Lines({"Ann at HQ", "Owen at HQ"}));
}

TEST_F(ListFilesTest, TheFarewellReachesDigestSubscribers) {
  // A member file whose last line has no line end, as an editor leaves it.
  po.Write("00000001.INI", "Jo at HQ\r\nAl at HQ");
  // Dee stands only in Digest.ini, so the farewell has to gather its readers from both files.
  po.Write("Digest.ini", Lines({"\"chat\",\"Dee at HQ\",\"7F\",\"12-20-2026\""}));
  EXPECT_EQ(Answer("Owen at HQ", {"DESTROY chat"}), Strings{"<dest13> chat"});
  auto farewells = Messages(po.Read("Mailvane.imp"));
  // One message serves all three readers. The test must stop here on another count, because
  // farewells[0] is read next.
  ASSERT_EQ(farewells.size(), 1u);
  const std::string farewell = Lines(farewells[0]);
  for (const char* line : {"bcc: Jo at HQ", "bcc: Al at HQ", "bcc: Dee at HQ"}) {
    EXPECT_EQ(CountLines(farewell, line), 1) << line;
  }
  // With a member file behind the list, its digest records do not outlive it, unlike those of
  // NoFile above.
  EXPECT_EQ(po.Read("Digest.ini"), "");
  EXPECT_FALSE(po.Exists("00000001.INI"));
}

TEST_F(ListFilesTest, TheMembershipCommandsWhereTheyUsedToSlip) {
  // An access level written in small letters still refuses.
  po.Write("access.ini", Lines({"\"Kim at Branch\",\"none\",\"chat\",\"\",\"\",\"Y\""}));
  // Chat is an open list, so only the access record can refuse Kim.
  EXPECT_EQ(Answer("Kim at Branch", {"SUBSCRIBE chat"}), Strings{"<sub008>"});
  EXPECT_EQ(po.Read("00000001.INI"), Lines({"Jo at HQ"}));

  // Relay entries left alone are told of once, not once each.
  po.Write("access.ini", "");
  // Square brackets mark relay entries. Two stand here and one in Digest.ini, yet <stnml2>, the
  // notice about them, is expected once in each reply.
  po.Write("00000001.INI", Lines({"[Relay at Far]", "Kim at Branch", "[Other at Far]"}));
  po.Write("Digest.ini", Lines({"\"chat\",\"[Third at Far]\",\"7F\",\"12-20-2026\""}));
  EXPECT_EQ(Answer("Kim at Branch", {"SET chat NOMAIL"}), (Strings{"<stnml2>", "<stnml5>"}));
  EXPECT_EQ(Answer("Kim at Branch", {"QUIET"}), (Strings{"<stnml2>", "<stnml3>Chat", "<stnml6>"}));

  // The welcome text in the reply has its empty line before the closing text.
  po.Write("00000001/Welcome.Txt", "Welcome\r\n");
  auto replies = Replies(Mail("Al at HQ", {"SUBSCRIBE chat"}));
  ASSERT_EQ(replies.size(), 1u);
  const Strings& reply = replies[0];
  auto include = std::find(reply.begin(), reply.end(), "Include: 00000001\\Welcome.Txt");
  ASSERT_NE(include, reply.end());
  // The comparison below reaches two lines past the Include line, so three lines must be left,
  // counting from that line.
  ASSERT_GE(reply.end() - include, 3);
  EXPECT_EQ(Strings(include - 2, include + 3),
            (Strings{"", "<sub005>", "Include: 00000001\\Welcome.Txt", "", "<sub006>"}));
}

TEST_F(ListFilesTest, RevokeMatchesARecordWithoutAList) {
  po.Write("access.ini", Lines({"\"Kim at Branch\",\"LISTOWNER\",\"\",\"\",\"\",\"Y\"",
                                "\"Al at HQ\",\"LISTOWNER\",\"chat\",\"\",\"\",\"Y\""}));
  // The command names no list and Kim's record has an empty list field, so the two have to match.
  // Al's record for chat stays as written.
  EXPECT_EQ(Answer("Boss at HQ", {"REVOKE LISTOWNER FROM Kim at Branch"}),
            Strings{"<stacc5> LISTOWNER"});
  EXPECT_EQ(po.Read("access.ini"), Lines({"\"Al at HQ\",\"LISTOWNER\",\"chat\",\"\",\"\",\"Y\""}));
}

TEST_F(ListFilesTest, ReviewFindsNestedListsInAnyCase) {
  Ini({"", "[List Inner]", "File=00000002", "Type=O"});
  // The second member is the address of the list Inner, in other letter case than its section
  // name, so REVIEW has to find the list regardless of case.
  po.Write("00000001.INI", Lines({"Jo at HQ", "inner at MAILVANE"}));
  po.Write("00000002.INI", Lines({"Deep at HQ"}));
  Strings answers = Answer("Kim at Branch", {"REVIEW chat"});
  // Deep is no member of Chat itself and can appear only through Inner, set in by five blanks.
  EXPECT_NE(std::find(answers.begin(), answers.end(), "     Deep at HQ"), answers.end())
      << Lines(answers);
}

TEST_F(ListFilesTest, CreateClientOfARefusedListSetsUpNoProxy) {
  // The name chat is already taken, so no list is made, and the steps for the far address must not
  // run either.
  EXPECT_EQ(Answer("Kim at Branch", {"CREATECLIENT chat majordomo@far.org"}), Strings{"<add003>"});
  EXPECT_EQ(po.Read("Mailvane.imp"), "");
  // A missing Proxies.ini and an empty one both mean that no proxy was set up.
  EXPECT_TRUE(!po.Exists("Proxies.ini") || po.Read("Proxies.ini").empty());
}

}  // namespace
}  // namespace mailvane
