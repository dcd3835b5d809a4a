// Command mail as a whole run answers it: the reply frame, the dispatch of
// command words, and the membership and access commands.
#include <gtest/gtest.h>

#include <algorithm>

#include "lists/authority.h"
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

// Runs command mail against three lists: Chat admits a sender at once, while Closed and Approve
// are of the types that ask an owner. In a member file a plain line is a member who gets mail,
// braces mark one whose mail is switched off, and square brackets mark a relay entry.
class CommandTest : public testing::CommandMailTest {
 protected:
  // Also called by hand between table rows, so it has to write every list and member file anew and
  // not rely on what is there.
  void SetUp() override {
    Ini({});
    po.Write("00000001.INI", Lines({"Jo at HQ", "{Pat at HQ}", "[Relay at Far]"}));
    po.Write("00000002.INI", Lines({"Jo at HQ"}));
    po.Write("00000003.INI", "");
  }
  // The extra lines land right behind the empty "Owner=" of Approve. They must therefore open a
  // section of their own, or they would be read as settings of that list.
  void Ini(const Strings& extra) {
    po.Write("Mailvane.ini",
             Lines(Concat({"[Config]", "LastDigest=12-22-2026", "SuperUser=Boss at HQ", "",
                           "[List Chat]", "File=00000001", "Type=O", "Owner=Owen at HQ", "",
                           "[List Closed]", "File=00000002", "Type=C", "Owner=Owen at HQ", "",
                           "[List Approve]", "File=00000003", "Type=A", "Owner="},
                          extra)));
  }
  std::string Log() { return po.Read("Mailvane.log"); }
};

TEST_F(CommandTest, TheReplyFrame) {
  auto replies = Replies(Mail("Kim at Branch", {"HELP"}, "ListServ at Mailvane", "Hi"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (Strings{"From: PostMaster At Mailvane",
                                 "To: Kim at Branch",
                                 "Date: 12-22-2026 10:00:00",
                                 "Subject: Re: Hi",
                                 "Priority: Low",
                                 "Contents:",
                                 "^B70",
                                 "<greet1> Kim",
                                 "",
                                 "",
                                 "<comm03>",
                                 "<comm04>",
                                 std::string(14, ' ') + "HELP",
                                 "",
                                 "<help01>",
                                 "",
                                 "<help03>",
                                 "",
                                 "<greet2>",
                                 std::string(60, '-'),
                                 "Mailvane Mailing List Manager for cc:Mail v3.1.4",
                                 "Copyright (c) The Mailvane developers. All rights reserved."}));
  EXPECT_NE(Log().find("Mailvane : Generating Auto Reply For Kim at Branch\r\n"),
            std::string::npos);
  // Both log lines are searched as one string, which also proves that the command is logged
  // directly before its outcome.
  EXPECT_NE(Log().find("Mailvane :      - Command     : HELP\r\n"
                       "Mailvane : Postmaster command processed (HELP)\r\n"),
            std::string::npos);
}

TEST_F(CommandTest, NoSubjectNoSenderNoFooterAndNoText) {
  // A second [Config] section adds to the first one, so the setting takes effect from the end of
  // the file.
  Ini({"", "[Config]", "SuppressFooter=1"});
  // The first mail has neither sender nor subject, and the next "Message:" line ends it. The
  // second stops after its header, without a "Contents:" line.
  auto replies = Replies(
      Concat({"Message:", "To: ListServ at Mailvane", "Contents:", "RELEASE"},
             {"Message:", "From: Kim at Branch", "To: ListServ at Mailvane", "Subject: x"}));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0][1], "To: Anonymous");
  EXPECT_EQ(replies[0][3], "Subject: <comm01>");
  EXPECT_EQ(replies[0][7], "<greet1> Anonymous");
  // With the footer suppressed the dashed rule is the last line; otherwise the two product lines
  // follow it.
  EXPECT_EQ(replies[0].back(), std::string(60, '-'));
  // Header followed by nothing: a complete reply without commands.
  EXPECT_EQ(replies[1][1], "To: Kim at Branch");
  EXPECT_EQ(Answers(replies[1]), Strings{});
  EXPECT_EQ(replies[1].back(), std::string(60, '-'));
}

TEST_F(CommandTest, WhichLinesAreReadAsCommands) {
  // Header-like lines, the blank line and the quoted one pass without an answer. "HELP ME" is
  // answered as HELP, and STOP ends the item, so the next HELP is skipped. "Text item:" starts
  // reading again, which gives the one unknown command, and "File item:" stops it before the last
  // HELP.
  auto replies = Replies(Mail(
      "Kim at Branch", {"Received: from somewhere", "X-Header: y", "", "HELP ME", "> HELP", "STOP",
                        "HELP", "Text item: second", "FROBNICATE", "File item: x.txt", "HELP"}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(CountLines(Lines(replies[0]), std::string(14, ' ') + "HELP ME"), 1);
  EXPECT_EQ(Answers(replies[0]), (Strings{"<help01>", "<help03>", "<comm07>"}));
}

TEST_F(CommandTest, UnknownCommandsEndTheTextItemAfterTwenty) {
  Strings commands(25, "FROBNICATE");
  Strings answers = Answer("Kim at Branch", Concat(commands, {"HELP"}));
  // Twenty unknown commands are put up with. The twenty-first is still answered and then closes
  // the item with <comm08>, so the other four and the HELP behind them get no answer.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "<comm07>"), 21);
  EXPECT_EQ(answers.back(), "<comm08>");
}

TEST_F(CommandTest, DispatchTable) {
  // A missing list name is answered like an unknown one. CONFIG SORT is refused to Kim, yet the
  // list overview still follows, with names padded to 14 columns and without Approve.
  const struct {
    Strings commands;
    Strings answers;
  } cases[] = {
      {{"SUBSCRIBE nolist"}, {"<sub007>"}},
      {{"SUBSCRIBE"}, {"<sub007>"}},
      {{"SUB chat"}, {"<sub004>"}},
      {{"JOIN approve"}, {"<sub008>"}},  // no owner: no request
      {{"SIGNOFF chat"}, {"<unsub1>", "<unsub2> chat"}},
      {{"UNSUBSCRIBE nolist"}, {"<unsub1>", "<unsub6> nolist"}},
      {{"LEAVE"}, {"<unsub1>", "<unsub6> *Blank List Name*"}},
      {{"SET chat ACK"}, {"<comm15>"}},
      {{"SET chat noconceal"}, {"<comm14>"}},
      {{"SET chat FROBNICATE"}, {"<comm06>"}},
      {{"SET"}, {"<comm06>"}},
      {{"SET MAIL DIGEST"}, {"<comm06>"}},
      {{"CONFIG FROBNICATE"}, {"<comm05>"}},
      {{"CONFIG SORT"},
       {"<chksu1>", "<comm11>", "<list01>", "Chat          ", "Closed        ", "<list03>"}},
      {{"LANGUAGE Klingon"}, {"<stlng2>Klingon."}},
      {{"PASSWORD"}, {"<comm10>"}},
      {{"PASSWORD wrong"}, {"<comm11>"}},
      {{"GRANT SUPERUSER TO Kim at Branch"}, {"<stacc1>", "<stacc3>"}},
      {{"REVOKE SUPERUSER FROM Jo at HQ"}, {"<stacc4>", "<stacc6>"}},
      {{"ADD chat Kim at Branch"}, {"<chksu9>"}},
      {{"REMOVE chat Jo at HQ"}, {"<unsub7>"}},
      {{"QUIET"}, {"<stnml6>"}},
      {{"SET nolist NOMAIL"}, {"<stnml1>", "<stnml6>"}},
  };
  for (const auto& c : cases) {
    // Rows change the member files. Without the reset, "SUB chat" would leave Kim on the list, and
    // the later "SIGNOFF chat" would remove her instead of answering <unsub2>.
    SetUp();
    EXPECT_EQ(Answer("Kim at Branch", c.commands), c.answers) << c.commands[0];
  }
}

TEST_F(CommandTest, SubscribeAndUnsubscribeWithWelcomeAndFarewell) {
  po.Write("00000001/Welcome.Txt", "Welcome\r\n");
  po.Write("00000001/GoodBye.Txt", "Bye\r\n");
  // The second SUBSCRIBE finds the member added by the first and gives only <sub001>. The
  // UNSUBSCRIBE of the second mail names no list; it is taken from the address "chat-request".
  auto replies =
      Replies(Concat(Mail("Kim at Branch", {"SUBSCRIBE chat", "SUBSCRIBE chat"}),
                     Mail("Kim at Branch", {"UNSUBSCRIBE"}, "chat-request at Mailvane")));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(Answers(replies[0]), (Strings{"<sub004>", "<sub005>", "Include: 00000001\\Welcome.Txt",
                                          "<sub006>", "<sub001>"}));
  EXPECT_EQ(Answers(replies[1]), (Strings{"<unsub1>", "<unsub3> chat.", "<unsub4>",
                                          "Include: 00000001\\GoodBye.Txt", "<unsub5>"}));
  EXPECT_EQ(po.Read("00000001.INI"), Lines({"Jo at HQ", "{Pat at HQ}", "[Relay at Far]"}));
  // The backup holds the file as it was before the last rewrite. That was the removal, so Kim is
  // still in it.
  EXPECT_EQ(po.Read("00000001.BAK"),
            Lines({"Jo at HQ", "{Pat at HQ}", "[Relay at Far]", "Kim at Branch"}));
}

TEST_F(CommandTest, ApprovalListsAskTheOwner) {
  Ini({"", "[List Moderated]", "File=00000004", "Type=C", "Owner=Owen at HQ"});
  po.Write("00000004.INI", "");
  Strings answers = Answer("Kim at Branch", {"SUBSCRIBE moderated"});
  EXPECT_EQ(answers, Strings{"<sub008>"});
  // The request to the owner goes out through Mailvane.imp, apart from the reply to the sender,
  // and carries the sender's own address as its From line.
  auto requests = Messages(po.Read("Mailvane.imp"));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0][0], "From: Kim at Branch");
  EXPECT_EQ(requests[0][1], "To: Owen at HQ");
  EXPECT_EQ(requests[0][3], "Subject: Sub Request For moderated");
  // Skips the seven lines ahead of the greeting, as they stand in the reply frame.
  EXPECT_EQ(Strings(requests[0].begin() + 7, requests[0].end()),
            (Strings{"<greet3>", "", "", "<sub009>", "", "Kim at Branch", "", "<greet2>"}));
  EXPECT_NE(Log().find(" 1 Admin messages written"), std::string::npos);
  // Without an owner there is nobody to ask: the answer alone, no request.
  const size_t earlier_log = Log().size();
  EXPECT_EQ(Answer("Kim at Branch", {"SUBSCRIBE approve"}), Strings{"<sub008>"});
  EXPECT_EQ(po.Read("Mailvane.imp"), "");
  EXPECT_EQ(po.Read("00000003.INI"), "");
  EXPECT_EQ(Log().find(" Admin messages written", earlier_log), std::string::npos);
}

TEST_F(CommandTest, UnsubscribeRemovesEveryFormOfTheAddressInOnePass) {
  po.Write("00000001.INI", Lines({"Kim at Branch", "Jo at HQ", "{kim at branch}", "[KIM at Branch]",
                                  "kim AT BRANCH"}));
  // Four of the five lines go, whatever their case or brackets, but the command is answered once.
  EXPECT_EQ(Answer("Kim at Branch", {"UNSUBSCRIBE chat"}), (Strings{"<unsub1>", "<unsub3> chat."}));
  EXPECT_EQ(po.Read("00000001.INI"), Lines({"Jo at HQ"}));
}

TEST_F(CommandTest, DigestSubscribersAreMembers) {
  // Kim is in no member file here. Her digest record alone makes SUBSCRIBE answer <sub001>, and
  // UNSUBSCRIBE then drops the record of chat and keeps the one for another list.
  po.Write("Digest.ini", Lines({"\"chat\",\"Kim at Branch\",\"7F\",\"12-20-2026\"",
                                "\"other\",\"Kim at Branch\",\"7F\",\"12-20-2026\""}));
  EXPECT_EQ(Answer("Kim at Branch", {"SUBSCRIBE chat"}), Strings{"<sub001>"});
  EXPECT_EQ(Answer("Kim at Branch", {"UNSUBSCRIBE chat"}), (Strings{"<unsub1>", "<unsub3> chat."}));
  EXPECT_EQ(po.Read("Digest.ini"), Lines({"\"other\",\"Kim at Branch\",\"7F\",\"12-20-2026\""}));
  EXPECT_EQ(po.Read("00000001.INI"), Lines({"Jo at HQ", "{Pat at HQ}", "[Relay at Far]"}));
}

TEST_F(CommandTest, OwnersAddAndRemove) {
  po.Write("00000001/Welcome.Txt", "Welcome\r\n");
  // Each of the seven commands gives one answer, in order. The repeated address in another case
  // counts as a member already, and the address holding a double quote is refused with <comm11>.
  Strings answers =
      Answer("Owen at HQ", {"ADD chat Kim at Branch", "ADD chat kim at branch",
                            "ADD chat [Feed at Far]", "REMOVE chat Nobody at HQ",
                            "REMOVE chat Jo at HQ", "ADD nolist x", "ADD chat \"Evil\"\" at HQ\""});
  EXPECT_EQ(answers, (Strings{"<sub002>", "<sub001>", "<sub002>", "Nobody at HQ <unsub8> chat",
                              "<unsub3> chat.", "<sub007>", "<comm11>"}));
  // A plain member is appended, while the new relay entry goes in ahead of the one already there.
  // Jo has been removed again.
  EXPECT_EQ(po.Read("00000001.INI"),
            Lines({"{Pat at HQ}", "[Feed at Far]", "[Relay at Far]", "Kim at Branch"}));
  auto welcomes = Messages(po.Read("Mailvane.imp"));
  ASSERT_EQ(welcomes.size(), 1u);  // none for the relay entry
  EXPECT_EQ(welcomes[0][0], "From: Owen at HQ");
  EXPECT_EQ(welcomes[0][1], "To: Kim at Branch");
  EXPECT_EQ(welcomes[0][3], "Subject: <sub003> chat");
  EXPECT_EQ(Strings(welcomes[0].begin() + 7, welcomes[0].end()),
            (Strings{"<greet3>", "", "", "<sub004>", "<sub005>", "Include: 00000001\\Welcome.Txt",
                     "<sub006>", "<greet2>"}));
  // Removing oneself needs no authority.
  EXPECT_EQ(Answer("Kim at Branch", {"REMOVE chat Kim at Branch"}), (Strings{"<unsub3> chat."}));
}

// <stnml5> closes an answer when some entry changed and <stnml6> when none did. The steps build on
// each other, so their order matters: each expects the state the one before it left.
TEST_F(CommandTest, TheMailSwitch) {
  po.Write("00000002.INI", Lines({"Kim at Branch"}));
  po.Write("00000001.INI", Lines({"Kim at Branch", "[Relay at Far]"}));
  po.Write("Digest.ini", Lines({"\"approve\",\"Kim at Branch\",\"1F\",\"12-20-2026\""}));
  EXPECT_EQ(Answer("Kim at Branch", {"SET chat NOMAIL"}), (Strings{"<stnml2>", "<stnml5>"}));
  EXPECT_EQ(Answer("Kim at Branch", {"SET chat NOMAIL"}),
            (Strings{"<stnml3>chat", "<stnml2>", "<stnml6>"}));
  // "NOMAIL OFF" means the same as MAIL, which is why the next command finds the mail already on.
  EXPECT_EQ(Answer("Kim at Branch", {"SET chat NOMAIL OFF"}), (Strings{"<stnml2>", "<stnml5>"}));
  EXPECT_EQ(Answer("Kim at Branch", {"SET chat MAIL"}),
            (Strings{"<stnml4>chat", "<stnml2>", "<stnml6>"}));
  // Without a list name the switch covers every list: both member files and the digest record get
  // braces around Kim, while the relay entry and the record's other fields stay as they were.
  EXPECT_EQ(Answer("Kim at Branch", {"QUIET"}), (Strings{"<stnml2>", "<stnml5>"}));
  EXPECT_EQ(po.Read("00000001.INI"), Lines({"{Kim at Branch}", "[Relay at Far]"}));
  EXPECT_EQ(po.Read("00000002.INI"), Lines({"{Kim at Branch}"}));
  EXPECT_EQ(po.Read("Digest.ini"),
            Lines({"\"approve\",\"{Kim at Branch}\",\"1F\",\"12-20-2026\""}));
  EXPECT_EQ(Answer("Kim at Branch", {"RESUME ALL"}), (Strings{"<stnml2>", "<stnml5>"}));
  EXPECT_EQ(po.Read("00000002.INI"), Lines({"Kim at Branch"}));
  // Every list: the replies name each list as the table spells it.
  EXPECT_EQ(Answer("Kim at Branch", {"SUSPEND closed", "SET MAIL"}),
            (Strings{"<stnml5>", "<stnml4>Chat", "<stnml2>", "<stnml4>approve", "<stnml5>"}));
}

TEST_F(CommandTest, ASenderWithADoubleQuoteChangesNoRecord) {
  // Written into a record, the quote would shift its fields on the next read.
  const std::string sender = "Ki\"m at Branch";
  // The sender stands in the member file as a plain entry, so the mail switch would have a line to
  // change if it did not refuse the address.
  const std::string members = Lines({"Jo at HQ", sender});
  const std::string access = Lines({"\"Jo at HQ\",\"\",\"\",\"German\",\"\",\"Y\""});
  const struct {
    const char* command;
    Strings answers;
  } cases[] = {
      {"SET LANGUAGE German", {"<stlng1>", "<stlng3>"}},
      {"SET LANG German FOR Ki\"m at Branch", {"<stlng1>", "<stlng3>"}},
      {"SET chat NOMAIL", {"<stnml6>"}},
      {"SET chat POSTPONE", {"<stnml6>"}},
      {"SET NOMAIL", {"<stnml6>"}},
      {"QUIET", {"<stnml6>"}},
      {"SUSPEND ALL", {"<stnml6>"}},
  };
  for (const auto& c : cases) {
    po.Write("00000001.INI", members);
    po.Write("access.ini", access);
    po.Write("Digest.ini", "");
    EXPECT_EQ(Answer(sender, {c.command}), c.answers) << c.command;
    EXPECT_EQ(po.Read("00000001.INI"), members) << c.command;
    EXPECT_EQ(po.Read("access.ini"), access) << c.command;
    EXPECT_EQ(po.Read("Digest.ini"), "") << c.command;
    // A rewrite leaves a backup behind, so a missing one proves that the file was not even written
    // back with the same content.
    for (const char* backup : {"00000001.BAK", "access.BAK", "DIGEST.BAK"}) {
      EXPECT_FALSE(po.Exists(backup)) << c.command << ": " << backup;
    }
  }
}

TEST_F(CommandTest, PasswordsAndAccessLevels) {
  const std::string hash = ScramblePassword("s3cret");
  // The fifth field of an access record holds the scrambled password; the empty second and third
  // fields would be the level and, as "*", all lists.
  po.Write("access.ini", Lines({"\"Boss at HQ\",\"\",\"*\",\"\",\"" + hash + "\",\"Y\""}));
  // The superuser's stored password must be given first.
  EXPECT_EQ(Answer("Boss at HQ", {"GRANT POSTMASTER TO P* FOR chat", "HELP"}),
            (Strings{"<stacc1>", "<stacc3>", "<help01>", "<help03>"}));
  EXPECT_EQ(Answer("Boss at HQ", {"PASSWORD wrong", "GRANT POSTMASTER P*"}),
            (Strings{"<comm11>"}));  // the rest of the item is skipped
  EXPECT_NE(Log().find("*** Incorrect password from Boss at HQ ***"), std::string::npos);
  EXPECT_EQ(Log().find("wrong"), std::string::npos);
  // A password holds for its own mail only, so each mail has to give it again. TO may be left out
  // of GRANT, and without FOR the record is written for the list "*".
  EXPECT_EQ(Answer("Boss at HQ", {"PASSWORD s3cret", "GRANT POSTMASTER TO P*",
                                  "GRANT LISTOWNER Kim at Branch FOR chat", "HELP"}),
            (Strings{"<comm10>", "<stacc2> POSTMASTER", "<stacc2> LISTOWNER", "<help01>",
                     "<help02>", "<help04>", "<help03>"}));
  EXPECT_EQ(Log().find("s3cret"), std::string::npos);
  std::string access = po.Read("access.ini");
  EXPECT_NE(access.find("\"P*\",\"POSTMASTER\",\"*\",\"\",\"\",\"Y\"\r\n"), std::string::npos);
  EXPECT_NE(access.find("\"Kim at Branch\",\"LISTOWNER\",\"chat\",\"\",\"\",\"Y\"\r\n"),
            std::string::npos);
  // A list owner by access record may add to the list.
  EXPECT_EQ(Answer("Kim at Branch", {"ADD chat Al at HQ"}), (Strings{"<sub002>"}));

  // Own password: give the (empty) old one first, then set a new one.
  EXPECT_EQ(Answer("Al at HQ", {"SETPASSWORD abc", "PASSWORD", "SETPASSWORD abc",
                                "SETPASSWORD \"with blank\"", "SETPASSWORD n3wpass"}),
            (Strings{"<stacc1>", "<comm11>", "<comm10>", "<stacc3>", "<stacc3>", "<comm10>"}));
  EXPECT_EQ(Log().find("n3wpass"), std::string::npos);
  EXPECT_EQ(Answer("Al at HQ", {"PASSWORD n3wpass", "SET PASSWORD an0ther"}),
            (Strings{"<comm10>", "<comm10>"}));
  EXPECT_EQ(po.Read("access.ini").find("an0ther"), std::string::npos);
  // The change took effect at once: the password that worked in the mail before is now wrong.
  EXPECT_EQ(Answer("Al at HQ", {"PASSWORD n3wpass"}), (Strings{"<comm11>"}));

  // REVOKE drops a record left empty and keeps one that holds a password.
  EXPECT_EQ(Answer("Boss at HQ", {"PASSWORD s3cret", "GRANT POSTMASTER Al at HQ",
                                  "REVOKE LISTOWNER FROM Kim at Branch FOR chat",
                                  "REVOKE POSTMASTER FROM Al at HQ", "REVOKE X FROM nobody"}),
            (Strings{"<comm10>", "<stacc2> POSTMASTER", "<stacc5> LISTOWNER", "<stacc5> POSTMASTER",
                     "<stacc5> X"}));
  access = po.Read("access.ini");
  EXPECT_EQ(access.find("\"Kim at Branch\""), std::string::npos);
  EXPECT_NE(access.find("\"Al at HQ\",\"\",\"\",\"\",\"$"), std::string::npos);
}

// The columns start at 0, 30, 41, 63 and 73. A value too long for its column is followed by a
// carriage return and blanks up to the next one: the address of 31 characters by 30 blanks, the
// list of 23 by 63. The stored password never appears, just "*" for "$y$x" and "-" for "X".
TEST_F(CommandTest, ConfigSecurityColumns) {
  const std::string long_address(31, 'a');
  const std::string long_list(23, 'l');
  po.Write("access.ini", Lines({"\"" + long_address + "\",\"LISTOWNER\",\"" + long_list +
                                    "\",\"German\",\"X\",\"Y\"",
                                "\"Jo at HQ\",\"POSTMASTER\",\"*\",\"\",\"$y$x\",\"Y\""}));
  auto replies = Replies(Mail("Boss at HQ", {"CONFIG SECURITY"}));
  ASSERT_EQ(replies.size(), 1u);
  Strings answers = Answers(replies[0]);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], "<confs3>");
  EXPECT_EQ(answers[1], long_address + "\r" + std::string(30, ' ') + "LISTOWNER  " + long_list +
                            "\r" + std::string(63, ' ') + "German    -");
  EXPECT_EQ(answers[2], "Jo at HQ" + std::string(22, ' ') + "POSTMASTER " + "*" +
                            std::string(21, ' ') + std::string(10, ' ') + "*");
  // Refused for anyone else, with the security report.
  auto refused = Replies(Mail("Jo at HQ", {"CONFIG ACCESS"}));
  EXPECT_EQ(Answers(refused[0]), (Strings{"<chksu1>", "<confs1>"}));
  // The refusal also sends the superuser an urgent report that names the sender, through the
  // import file.
  auto reports = Messages(po.Read("Mailvane.imp"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0][1], "To: Boss at HQ");
  EXPECT_EQ(reports[0][4], "Priority: Urgent");
  EXPECT_EQ(Strings(reports[0].begin() + 7, reports[0].end()),
            (Strings{"<greet1> Superuser,", "", "", "<chksu3>", "",
                     std::string(14, ' ') + "Jo at HQ", "", "<confs2> ", "", "<greet2>"}));
  EXPECT_NE(Log().find("Security Violation By Jo at HQ"), std::string::npos);
}

TEST_F(CommandTest, LanguagesOfReplies) {
  po.InstallMarkerLanguage("German");
  // The new line goes ahead of the file's own comm03 entry, so the first entry of a key is the one
  // that counts.
  po.Write("German.LRI", "comm03:<deutsch>\r\n" + po.Read("German.LRI"));
  // Both mails are in one run: the language set by the first already shows in the reply to the
  // second. Setting it for someone else is refused to Kim.
  auto replies = Replies(
      Concat(Mail("Kim at Branch", {"SET LANGUAGE German", "SET LANGUAGE German FOR Jo at HQ"}),
             Mail("Kim at Branch", {"HELP"})));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(Answers(replies[0]), (Strings{"<stlng2>German.", "<stlng1>", "<stlng3>"}));
  EXPECT_EQ(CountLines(Lines(replies[1]), "<deutsch>"), 1);
  EXPECT_NE(po.Read("access.INI").find("\"Kim at Branch\",\"\",\"\",\"German\",\"\",\"Y\""),
            std::string::npos);
  // A language name that is not a plain file name opens no file.
  po.Write("access.INI", Lines({"\"Kim at Branch\",\"\",\"\",\"../German\",\"\",\"Y\""}));
  auto plain = Replies(Mail("Kim at Branch", {"HELP"}));
  EXPECT_EQ(CountLines(Lines(plain[0]), "<deutsch>"), 0);
}

TEST_F(CommandTest, SortAndOptimize) {
  // Alpha and alpha differ in case alone and must both survive the sort as separate lists.
  Ini({"", "[List beta]", "File=00000005", "", "[List Alpha]", "File=00000006", "", "[List alpha]",
       "File=00000007"});
  po.Write("00000001.INI", Lines({"a At X", "b At Y", "", "c At X"}));
  po.Write("access.ini", Lines({"\"Boss at HQ\",\"SUPERUSER\",\"\",\"\",\"\",\"Y\""}));
  // An unknown list is answered with <comm10> just like a real one. The sort goes by byte value,
  // so capitals come before small letters: Closed stands before alpha.
  EXPECT_EQ(Answer("Boss at HQ", {"CONFIG OPTIMIZE chat", "CONFIG OPTIMIZE nolist", "CONFIG SORT"}),
            (Strings{"<comm10>", "<comm10>", "<list01>", "Alpha         ", "Chat          ",
                     "Closed        ", "alpha         ", "beta          ", "<list03>"}));
  // Members that share the part after "At" are brought together and the blank line is dropped.
  EXPECT_EQ(po.Read("00000001.INI"), Lines({"c At X", "a At X", "b At Y"}));
  EXPECT_FALSE(po.Exists("00000001.OPT"));
  std::string ini = po.Read("Mailvane.ini");
  auto at = [&](const std::string& name) { return ini.find("[List " + name + "]"); };
  EXPECT_LT(at("Alpha"), at("Approve"));
  EXPECT_LT(at("Approve"), at("Chat"));
  EXPECT_LT(at("Closed"), at("alpha"));
  EXPECT_LT(at("alpha"), at("beta"));
}

TEST_F(CommandTest, AnyCommandTextIsAnswered) {
  Strings commands;
  // These are known commands, so they do not count towards the twenty unknown ones that would end
  // the item.
  for (int i = 0; i < 3000; ++i) commands.push_back("SET chat ACK");
  commands.push_back(std::string(100000, 'Q'));
  commands.push_back("GRANT");
  commands.push_back("SET \"chat");
  // The length is given because the text holds a zero byte, which would otherwise end the string:
  // nine characters up to the blank, then four more.
  commands.push_back(std::string("ADD chat \x01\xff\0x", 13));
  Strings answers = Answer("Owen at HQ", commands);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "<comm15>"), 3000);
  // However many commands it holds, one mail yields one reply.
  EXPECT_NE(Log().find(" 1 automatic replies generated"), std::string::npos);
}

}  // namespace
}  // namespace mailvane
