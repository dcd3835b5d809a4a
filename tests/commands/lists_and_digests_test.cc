// List creation and removal, the information and property commands,
// digest subscriptions and the digests sent at the end of a run.
#include <gtest/gtest.h>

#include "testing/command_mail_fixture.h"
#include "testing/mail_builder.h"
#include "testing/post_office.h"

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

class ListsTest : public testing::CommandMailTest {
 protected:
  void SetUp() override {
    Ini({});
    // The brackets are part of an entry: INFO shows {Pat at HQ} as (NOMAIL) and [Relay at Far] as
    // (PROXY), and the farewell of DESTROY leaves the braces out of the address.
    po.Write("00000001.INI", Lines({"Jo at HQ", "{Pat at HQ}", "[Relay at Far]"}));
    po.Write("00000002.INI", Lines({"Jo at HQ"}));
    po.Write("access.ini", Lines({"\"Boss at HQ\",\"SUPERUSER\",\"\",\"\",\"\",\"Y\""}));
  }
  // Extra lines go after [List Closed], so they need a section heading of their own or they would
  // become settings of that list. A heading may repeat one above: when a second [Config] says
  // NextListNo=7, CREATE counts from 7 and not from the 3 given first.
  void Ini(const Strings& extra, const std::string& now_digest = "12-22-2026") {
    po.Write("Mailvane.ini",
             Lines(Concat({"[Config]", "LastDigest=" + now_digest, "NextListNo=3", "[Options]",
                           "EmptyDigest=0", "", "[List Chat]", "File=00000001", "Type=O",
                           "Archive=A", "Owner=Owen at HQ", "Description=Talk", "", "[List Closed]",
                           "File=00000002", "Type=C", "Owner=Owen at HQ", "Description=Staff only"},
                          extra)));
  }
  // Without an argument this reads back what the commands left; Ini({}) is the other overload and
  // writes the file.
  std::string Ini() { return po.Read("Mailvane.ini"); }
};

TEST_F(ListsTest, CreateRefusals) {
  // CHAT is refused because of the existing Chat, so names are compared without regard to case.
  // The cases can share one setup, since a refusal changes nothing.
  const struct {
    const char* command;
    const char* answer;
  } cases[] = {
      {"CREATE listserv x", "<add001>"},
      {"CREATE serv x", "<add001>"},  // the end of an entry
      {"CREATE \"a,b\" x", "<add002>"},
      {"CREATE Bad\"Name x", "<add002>"},  // would split the items of Mailvane.ini
      {"CREATE CHAT x", "<add003>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Answer("Kim at Branch", {c.command}), Strings{c.answer}) << c.command;
  }
  // No refused name took a number.
  EXPECT_FALSE(po.Exists("00000003.INI"));
  EXPECT_NE(Ini().find("NextListNo=3\r\n"), std::string::npos);
  Ini({"", "[Options]", "OpenCreation=0"});
  EXPECT_EQ(Answer("Kim at Branch", {"CREATE News x"}), Strings{"<chksu1>"});
}

TEST_F(ListsTest, CreateNumbersAnnouncesAndRecords) {
  // Numbering starts at 7, but 00000007.INI and 00000008.INI exist, so the two new lists take 9
  // and 10 and NextListNo ends at 11. Without skipping numbers in use, a new list would take over
  // another list's member file.
  Ini({"", "[Config]", "NextListNo=7", "GateWayDomain=lists.example.org", "[Options]",
       "AnnounceList=Chat"});
  po.Write("00000007.INI", "");
  po.Write("00000008.INI", "");
  // The quotes keep Book Club together as one name, and the spaces before its description are
  // dropped. The second command gives no description, which leaves Description= with nothing after
  // it.
  EXPECT_EQ(
      Answer("Kim at Branch", {"CREATE \"Book Club\" \"  Books we read\"", "CREATE Mods-Approval"}),
      (Strings{"<add004>", "<add004>"}));
  EXPECT_EQ(po.Read("00000009.INI"), Lines({"Kim at Branch"}));
  EXPECT_TRUE(po.Exists("00000009"));
  const std::string ini = Ini();
  EXPECT_NE(ini.find("NextListNo=11\r\n"), std::string::npos);
  EXPECT_NE(ini.find(Lines({"[List Book Club]", "Description=Books we read", "Owner=Kim at Branch",
                            "File=00000009", "Type=O", "Archive=U", "Reply=Poster"})),
            std::string::npos);
  // Nothing in the command asks for a type; the name that ends in -Approval gets Type=A where Book
  // Club got Type=O.
  EXPECT_NE(ini.find("[List Mods-Approval]\r\nDescription=\r\nOwner=Kim at Branch\r\n"
                     "File=00000010\r\nType=A\r\n"),
            std::string::npos);
  EXPECT_EQ(po.Read("Mailvane.ADE"),
            Lines({"Name: Book Club", "Locn: L", "Addr: Mailvane", "Cmts: MailList- Books we read",
                   "Name: Mods-Approval", "Locn: L", "Addr: Mailvane", "Cmts: MailList- "}));
  auto announcements = Messages(po.Read("Mailvane.imp"));
  ASSERT_EQ(announcements.size(), 2u);
  EXPECT_EQ(announcements[0][1], "To: Chat At Mailvane");
  EXPECT_EQ(
      Strings(announcements[0].begin() + 7, announcements[0].end()),
      (Strings{"<greet3>", "", "", "<addan2>", "<addan3> Mailvane.", "", "<addan4> Book Club.",
               "<addan5> Kim at Branch.", "<addan6> Books we read.", "<addan8>",
               "<comm12>Book Club@lists.example.org", "<comm13>PostMaster@lists.example.org", "",
               "Subscribe \"Book Club\"", "", "<comm12>Book Club@lists.example.org",
               "<comm13>PostMaster@lists.example.org", "", "<greet2>"}));
}

TEST_F(ListsTest, Destroy) {
  // Digest subscribers are kept here and not in the member file, so DESTROY must read both files
  // to reach everyone.
  po.Write("Digest.ini", Lines({"\"chat\",\"Dee at HQ\",\"7F\",\"12-20-2026\"",
                                "\"chat\",\"{Sus at HQ}\",\"7F\",\"12-20-2026\""}));
  Ini({"", "[Options]", "AnnounceList=Chat"});
  po.Write("00000001.BAK", Lines({"Jo at HQ", "Old at HQ"}));
  po.Write("00000001/MV261221.DGT", "A posting\r\n");
  po.Write("00000001/Welcome.Txt", "Welcome\r\n");
  // Kim at Branch does not own Chat. A list that does not exist and one that belongs to someone
  // else get different reasons, and both refusals end with <dest14> and the name as typed.
  EXPECT_EQ(Answer("Kim at Branch", {"DESTROY nolist", "DESTROY chat"}),
            (Strings{"<dest01>", "<dest14> nolist", "<dest02>", "<dest14> chat"}));
  EXPECT_EQ(Answer("Owen at HQ", {"DESTROY Chat"}), (Strings{"<dest03>", "<dest13> Chat"}));
  auto farewells = Messages(po.Read("Mailvane.imp"));
  ASSERT_EQ(farewells.size(), 1u);
  // One message carries all copies: members first, then digest subscribers, as bcc lines with the
  // braces removed. [Relay at Far] gets none. The text still names the owner and the description,
  // so both must be read before the list's section is deleted.
  EXPECT_EQ(farewells[0], (Strings{"From: PostMaster At Mailvane",
                                   "Date: 12-22-2026 10:00:00",
                                   "Subject: <dest05>",
                                   "bcc: Jo at HQ",
                                   "bcc: Pat at HQ",
                                   "bcc: Dee at HQ",
                                   "bcc: Sus at HQ",
                                   "*To: Chat At Mailvane",
                                   "cc: Administrator",
                                   "Contents:",
                                   "^B70",
                                   "<greet3>",
                                   "",
                                   "<dest06>Chat",
                                   "",
                                   "<dest07>Mailvane",
                                   "",
                                   "<dest08>Chat",
                                   "<dest09>Owen at HQ",
                                   "<dest10>Talk",
                                   "",
                                   "<dest12>",
                                   "",
                                   "<greet2>"}));
  // The member file goes; its backup and the list's directory stay as they were.
  EXPECT_FALSE(po.Exists("00000001.INI"));
  EXPECT_EQ(po.Read("00000001.BAK"), Lines({"Jo at HQ", "Old at HQ"}));
  EXPECT_EQ(po.Read("00000001/MV261221.DGT"), "A posting\r\n");
  EXPECT_EQ(po.Read("00000001/Welcome.Txt"), "Welcome\r\n");
  EXPECT_EQ(po.Read("Digest.ini"), "");
  const std::string ini = Ini();
  EXPECT_EQ(ini.find("[List Chat]"), std::string::npos);
  // AnnounceList named the destroyed list, so its value is emptied while the key stays. Left
  // alone, it would point later announcements at a list that is gone.
  EXPECT_NE(ini.find("AnnounceList=\r\n"), std::string::npos);
  // The removal is a record with Locn: DL, where CREATE writes Locn: L.
  EXPECT_NE(po.Read("Mailvane.ADE").find(Lines({"Name: Chat", "Locn: DL", "Addr: Mailvane"})),
            std::string::npos);
  // The only list left goes too.
  EXPECT_EQ(Answer("Owen at HQ", {"DESTROY Closed"}), (Strings{"<dest13> Closed"}));
  EXPECT_EQ(Ini().find("[List "), std::string::npos);
}

TEST_F(ListsTest, ListsLayout) {
  // The lists of Type=H and Type=A stay out of the reply; TwelveCharss has no Type and is still
  // shown.
  Ini({"", "[List Hidden]", "File=00000003", "Type=H", "", "[List X-approval]", "File=00000004",
       "Type=A", "", "[List TwelveCharss]", "File=00000005", "Description=Long name"});
  po.Write("Digest.ini", Lines({"\"closed\",\"Jo at HQ\",\"7F\",\"12-20-2026\""}));
  po.Write("00000002.INI", "");
  // Jo is a member of Chat, marked *, and has only a digest record for Closed, marked +. Name,
  // space, mark and padding fill 14 columns: "Chat *" is 6 characters and gets 8 spaces, "Closed
  // +" is 8 and gets 6. The 12 letters of TwelveCharss and two more columns already use all 14.
  EXPECT_EQ(Answer("Jo at HQ", {"LISTS"}),
            (Strings{"<list01>", "Chat *        Talk", "Closed +      Staff only", "TwelveCharss  ",
                     "<list03>"}));
  // A long name puts the description on a line of its own.
  EXPECT_NE(
      po.Read("Mailvane.adm").find("TwelveCharss  \r\n" + std::string(14, ' ') + "Long name\r\n"),
      std::string::npos);
}

TEST_F(ListsTest, InfoAndItsRefusals) {
  Ini({"", "[List Hidden]", "File=00000003", "Type=H", "Owner=Owen at HQ"});
  po.Write("Digest.ini", Lines({"\"chat\",\"{Dee at HQ}\",\"7F\",\"12-20-2026\""}));
  po.Write("00000001/ReadMe.Txt", "About\r\n");
  // A hidden list gets the same answer as one that does not exist, so the reply does not give away
  // that it is there. Closed is admitted to exist, and its owner is named.
  EXPECT_EQ(Answer("Kim at Branch", {"INFO closed", "INFO hidden", "INFO nolist"}),
            (Strings{"<info02>", "<info03>Owen at HQ", "<info19>", "<info01> hidden", "<info19>",
                     "<info01> nolist", "<info19>"}));
  // REVIEW answers as INFO does. The rule is as long as the name, four signs for chat, and the
  // name is shown as typed. Dee comes from Digest.ini and so carries the date of that record.
  EXPECT_EQ(
      Answer("Kim at Branch", {"REVIEW chat"}),
      (Strings{"<info05>", "====", "chat", "====", "Jo at HQ", "Pat at HQ (NOMAIL)",
               "Relay at Far (PROXY)", "Dee at HQ (NOMAIL)   [<info06> 12-20-2026]",
               "<info07> Owen at HQ", "<info08> Talk", "<info09> ", "<info10>", "<info13> Public",
               "<info14>", "<info17>", "Include: 00000001\\ReadMe.Txt", "<info18>"}));
}

TEST_F(ListsTest, NestedListsWithTheDepthLimitAndALoop) {
  Ini({"", "[List A]", "File=00000010", "Type=O", "", "[List B]", "File=00000011", "Type=O", "",
       "[List C]", "File=00000012", "Type=O", "", "[List D]", "File=00000013", "Type=O"});
  po.Write("00000010.INI", Lines({"a1", "B at Mailvane"}));
  po.Write("00000011.INI", Lines({"b1", "A at Mailvane"}));
  po.Write("00000012.INI", Lines({"c1", "D at Mailvane"}));
  po.Write("00000013.INI", Lines({"d1", "C at Mailvane"}));
  // Two lists that contain each other: each is listed once, and the way
  // back to the first is shown as a loop.
  Strings loop = Answer("Kim at Branch", {"INFO a"});
  Strings expected = {
      "<info05>",           "=", "a", "=", "a1", "B at Mailvane", "     b1", "     A at Mailvane",
      "           -->>>-- "};
  // Without this stop, begin() + expected.size() would run past the end of a short reply.
  ASSERT_GE(loop.size(), expected.size()) << testing::Lines(loop);
  EXPECT_EQ(Strings(loop.begin(), loop.begin() + expected.size()), expected);
  EXPECT_NE(po.Read("Mailvane.adm")
                .find(Lines({"     A at Mailvane", "           -->>>-- ", "          /       \\",
                             "          \\       /", "           --<<<-- ", ""})),
            std::string::npos);
  EXPECT_EQ(testing::CountLines(po.Read("Mailvane.adm"), "a1"), 1);
  EXPECT_EQ(testing::CountLines(po.Read("Mailvane.adm"), "     b1"), 1);
  EXPECT_NE(po.Read("Mailvane.log").find("Warning! Mail Loop Discovered in A via B"),
            std::string::npos);
  // With a depth of 1, list C shows its own entries, c1 and D at Mailvane, but dots take the place
  // of d1. The first four lines are <info05> and the name between its rules, so the check starts
  // at index 4.
  Ini({"", "[Config]", "MaxListDepth=1", "", "[List C]", "File=00000012", "Type=O", "", "[List D]",
       "File=00000013", "Type=O"});
  Strings limited = Answer("Kim at Branch", {"INFO c"});
  ASSERT_GE(limited.size(), 7u) << testing::Lines(limited);
  EXPECT_EQ(Strings(limited.begin() + 4, limited.begin() + 7),
            (Strings{"c1", "D at Mailvane", "     ..."}));
}

// Lists reached by several ways, and every list with INFO *: each list's
// members are listed once in the reply.
TEST_F(ListsTest, ANestedListIsListedOncePerReply) {
  // A holds B and C, B holds D, and C holds D and B, so D and B can both be reached twice without
  // any loop.
  Ini({"", "[List A]", "File=00000010", "Type=O", "", "[List B]", "File=00000011", "Type=O", "",
       "[List C]", "File=00000012", "Type=O", "", "[List D]", "File=00000013", "Type=O"});
  po.Write("00000010.INI", Lines({"a1", "B at Mailvane", "C at Mailvane"}));
  po.Write("00000011.INI", Lines({"b1", "D at Mailvane"}));
  po.Write("00000012.INI", Lines({"c1", "D at Mailvane", "B at Mailvane"}));
  po.Write("00000013.INI", Lines({"d1"}));
  // The walk goes depth first in file order: a1, then B with b1, then D below it with d1, then C.
  // When C leads to D and B again, both have been listed, so their entries stay but the line below
  // has the name and <lmt003> in place of the members.
  EXPECT_EQ(Answer("Kim at Branch", {"INFO a"}), (Strings{"<info05>",
                                                          "=",
                                                          "a",
                                                          "=",
                                                          "a1",
                                                          "B at Mailvane",
                                                          "     b1",
                                                          "     D at Mailvane",
                                                          "          d1",
                                                          "C at Mailvane",
                                                          "     c1",
                                                          "     D at Mailvane",
                                                          "          D <lmt003>",
                                                          "     B at Mailvane",
                                                          "          B <lmt003>",
                                                          "<info07> ",
                                                          "<info08> ",
                                                          "<info09> ",
                                                          "<info11>",
                                                          "<info13> Public",
                                                          "<info14>"}));

  // The six headings are Chat, A, B, C and D from INFO * and one more from INFO b. REVIEW * adds
  // none and gets <lmt002>, and INFO b has <lmt003> below its heading because B was listed before.
  // What has been listed is thus remembered for the whole mail, not for one command.
  Answer("Kim at Branch", {"INFO *", "REVIEW *", "INFO b"});
  const std::string adm = po.Read("Mailvane.adm");
  EXPECT_EQ(testing::CountLines(adm, "<info05>"), 6) << adm;  // not Closed
  EXPECT_EQ(testing::CountLines(adm, "<lmt002>"), 1) << adm;
  EXPECT_EQ(testing::CountLines(adm, "b <lmt003>"), 1) << adm;
  for (const char* member : {"a1", "b1", "c1", "d1"}) {
    int listed = 0;
    // Nested members are indented by their depth, so the name is searched for within the line.
    for (const std::string& line : testing::SplitLines(adm)) {
      listed += line.find(member) != std::string::npos;
    }
    EXPECT_EQ(listed, 1) << member << "\n" << adm;
  }
}

TEST_F(ListsTest, ListProperties) {
  // DESCRIPTION without a text is refused with <stdes2> and <stdes5>; TITLE then sets the same
  // property. OWNER must be the last change to chat in this mail: once it names Al at HQ, Owen has
  // lost the right, as the refused SET chat OPEN further down shows.
  EXPECT_EQ(Answer("Owen at HQ", {"SET chat MOD", "SET chat DESCRIPTION", "SET chat TITLE New talk",
                                  "SET chat REPLY List*", "SET chat OWNER Al at HQ",
                                  "SET nolist OPEN", "SET closed ARCHIVE"}),
            (Strings{"<sttyp3> MOD", "<stdes2>", "<stdes5>", "<stdes4> New talk", "<strep3> List*",
                     "<stown3> Al at HQ", "<sttyp1>", "<sttyp4>", "<starc2>", "<starc5>"}));
  const std::string ini = Ini();
  EXPECT_NE(ini.find(Lines({"[List Chat]", "Description=New talk", "Owner=Al at HQ",
                            "File=00000001", "Type=M", "Archive=A", "Reply=List*"})),
            std::string::npos);
  EXPECT_NE(po.Read("Mailvane.ADE").find("Cmts: MailList- New talk"), std::string::npos);
  EXPECT_EQ(Answer("Owen at HQ", {"SET chat OPEN"}), (Strings{"<sttyp2>", "<sttyp4>"}));
  // The archive setting needs an administrator; the same value changes nothing.
  const std::string before = Ini();
  EXPECT_EQ(Answer("Boss at HQ", {"SET chat ARCHIVED"}), Strings{"<starc3>"});
  EXPECT_EQ(Ini(), before);
}

TEST_F(ListsTest, UnarchivingTurnsDigestSubscribersBackIntoMembers) {
  // The three subscribers of chat differ in period and mode, and one has braces. The record of
  // other checks that subscribers of a list not named in the command stay where they are.
  po.Write("Digest.ini", Lines({"\"chat\",\"Dee at HQ\",\"7F\",\"12-20-2026\"",
                                "\"chat\",\"{Sus at HQ}\",\"7S\",\"12-20-2026\"",
                                "\"chat\",\"Eve at HQ\",\"1F\",\"12-20-2026\"",
                                "\"other\",\"Oz at HQ\",\"1F\",\"12-20-2026\""}));
  EXPECT_EQ(Answer("Boss at HQ", {"SET chat UNARCHIVED"}),
            (Strings{"<rmdig5>", "<starc4> UNARCHIVED"}));
  // Subscribers are added after the members in the order of their records. The braces of Sus are
  // kept, while period, mode letter and date are dropped with the record.
  EXPECT_EQ(po.Read("00000001.INI"), Lines({"Jo at HQ", "{Pat at HQ}", "[Relay at Far]",
                                            "Dee at HQ", "{Sus at HQ}", "Eve at HQ"}));
  EXPECT_EQ(po.Read("Digest.ini"), Lines({"\"other\",\"Oz at HQ\",\"1F\",\"12-20-2026\""}));
  auto notices = Messages(po.Read("Mailvane.imp"));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(
      Strings(notices[0].begin(), notices[0].begin() + 6),
      (Strings{"From: PostMaster At Mailvane", "Subject: chat - <rmdig2>",
               "Date: 12-22-2026 10:00:00", "To: Dee at HQ", "To: Sus at HQ", "To: Eve at HQ"}));
}

TEST_F(ListsTest, DigestModes) {
  po.Write("00000001.INI", Lines({"Kim at Branch", "Jo at HQ"}));
  // The steps share one Digest.ini, so each starts from what the one before left; moving or
  // dropping a row changes what later rows must expect.
  const struct {
    const char* command;
    Strings answers;
    const char* record;  // Digest.ini afterwards, "" for none
  } steps[] = {
      {"SET chat DIGEST CATCHUP", {"<stdig6>", "<stdig8>"}, ""},
      {"SET chat DIGEST WEEKLY",
       {"<stdig7> chat."},
       "\"chat\",\"Kim at Branch\",\"7\",\"12-21-2026\""},
      {"SET chat DIGEST 10",
       {"<stdig7> chat."},
       "\"chat\",\"Kim at Branch\",\"10\",\"12-21-2026\""},
      {"SET chat DIGEST SUMMARY",
       {"<stdig7> chat."},
       "\"chat\",\"Kim at Branch\",\"10S\",\"12-21-2026\""},
      {"SET chat DIGEST FULL",
       {"<stdig7> chat."},
       "\"chat\",\"Kim at Branch\",\"10F\",\"12-21-2026\""},
      {"SET chat DIGEST REWIND",
       {"<stdig7> chat."},
       "\"chat\",\"Kim at Branch\",\"10F\",\"12-11-2026\""},
      {"SET chat DIGEST CATCHUP",
       {"<stdig7> chat."},
       "\"chat\",\"Kim at Branch\",\"10F\",\"12-22-2026\""},
      {"SET closed DIGEST DAILY",
       {"<stdig5>", "<stdig8>"},
       "\"chat\",\"Kim at Branch\",\"10F\",\"12-22-2026\""},
      {"SET chat DIGEST OFF", {"<stdig3> chat."}, ""},
      {"SET chat DIGEST OFF", {"<stdig2>", "<stdig4>"}, ""},
      {"SET chat DIGEST SUMMARY",
       {"<stdig7> chat."},
       "\"chat\",\"Kim at Branch\",\"1S\",\"12-21-2026\""},
  };
  // WEEKLY makes Kim a subscriber with period 7 from yesterday, 12-21. The word 10 replaces the
  // period; SUMMARY and FULL change only the letter after it. REWIND goes back one period, 12-21
  // less 10 days being 12-11, and CATCHUP sets today, 12-22. OFF deletes the record, so the last
  // SUMMARY starts over with period 1.
  for (const auto& step : steps) {
    EXPECT_EQ(Answer("Kim at Branch", {step.command}), step.answers) << step.command;
    std::string expected = *step.record ? Lines({step.record}) : "";
    EXPECT_EQ(po.Read("Digest.INI"), expected) << step.command;
  }
  // As a digest subscriber Kim is no longer in the member file: the record in Digest.ini takes the
  // place of the entry.
  EXPECT_EQ(po.Read("00000001.INI"), Lines({"Jo at HQ"}));
}

TEST_F(ListsTest, EveryDigestModeWordWritesItsRecord) {
  // The records in the table are all Kim's, so its rows give only the last two items: the period
  // with its mode letter, and the date.
  const std::string kim = "\"chat\",\"Kim at Branch\",";
  const struct {
    const char* before;  // Kim's record before, "" for a plain member
    const char* mode;
    const char* after;  // Kim's record afterwards, "" for none
  } cases[] = {
      // A member becomes a digest subscriber from yesterday on.
      {"", "DAILY", "\"1\",\"12-21-2026\""},
      {"", "day", "\"1\",\"12-21-2026\""},
      {"", "WEEK", "\"7\",\"12-21-2026\""},
      {"", "FORTNIGHT", "\"14\",\"12-21-2026\""},
      {"", "FORTNIGHTLY", "\"14\",\"12-21-2026\""},
      {"", "MONTH", "\"31\",\"12-21-2026\""},
      {"", "MONTHLY", "\"31\",\"12-21-2026\""},
      {"", "NOSUMM", "\"1N\",\"12-21-2026\""},
      {"", "NOSUMMARY", "\"1N\",\"12-21-2026\""},
      {"", "SUMMARY OFF", "\"1N\",\"12-21-2026\""},
      {"", "SummaryOnly", "\"1S\",\"12-21-2026\""},
      {"", "NORMAL", "\"1F\",\"12-21-2026\""},
      // Skipping and going back need a record: a member stays a member.
      {"", "FASTFORWARD", ""},
      {"", "BACKUP", ""},
      // A subscriber keeps what the word does not name.
      {"\"7S\",\"12-10-2026\"", "DAY", "\"1S\",\"12-10-2026\""},
      {"\"7S\",\"12-10-2026\"", "FORTNIGHTLY", "\"14S\",\"12-10-2026\""},
      {"\"7S\",\"12-10-2026\"", "MONTH", "\"31S\",\"12-10-2026\""},
      {"\"7S\",\"12-10-2026\"", "NOSUMMARY", "\"7N\",\"12-10-2026\""},
      {"\"14F\",\"12-10-2026\"", "SUMMARY OFF", "\"14N\",\"12-10-2026\""},
      {"\"7S\",\"12-10-2026\"", "FASTFORWARD", "\"7S\",\"12-22-2026\""},
      {"\"7S\",\"12-10-2026\"", "BACKUP", "\"7S\",\"12-03-2026\""},
  };
  for (const auto& c : cases) {
    const std::string command = std::string("SET chat DIGEST ") + c.mode;
    const bool member = !*c.before;
    // Both files are written anew for each case, so unlike the steps of DigestModes the rows do
    // not depend on each other. Kim is put in just one of them: the member file when before is
    // empty, otherwise Digest.ini.
    po.Write("00000001.INI", member ? Lines({"Jo at HQ", "Kim at Branch"}) : Lines({"Jo at HQ"}));
    po.Write("Digest.ini", member ? "" : Lines({kim + c.before}));
    // An empty after stands for a refusal, which here happens to FASTFORWARD and BACKUP from a
    // plain member. With a record they move the date: FASTFORWARD to today, BACKUP by one period,
    // 12-10 less 7 days being 12-03.
    const bool changed = *c.after;
    EXPECT_EQ(Answer("Kim at Branch", {command}),
              changed ? Strings{"<stdig7> chat."} : (Strings{"<stdig6>", "<stdig8>"}))
        << command;
    EXPECT_EQ(po.Read("Digest.ini"), changed ? Lines({kim + c.after}) : "") << command;
    EXPECT_EQ(po.Read("00000001.INI"),
              changed ? Lines({"Jo at HQ"}) : Lines({"Jo at HQ", "Kim at Branch"}))
        << command;
  }
}

TEST_F(ListsTest, RewindStopsAtTheFirstDigestDay) {
  Ini({"", "[Config]", "FirstDigest=12-18-2026"});
  po.Write("Digest.ini", Lines({"\"chat\",\"Kim at Branch\",\"7F\",\"12-20-2026\""}));
  // One period back from 12-20 would be 12-13, which lies before FirstDigest, so the date stops at
  // 12-18.
  EXPECT_EQ(Answer("Kim at Branch", {"SET chat DIGEST REWIND"}), Strings{"<stdig7> chat."});
  EXPECT_EQ(po.Read("Digest.ini"), Lines({"\"chat\",\"Kim at Branch\",\"7F\",\"12-18-2026\""}));
}

}  // namespace
}  // namespace mailvane
