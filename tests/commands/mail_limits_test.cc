// What one command mail can cause, through whole runs: fixed texts and
// read-only answers once per mail, each file attached once, a reply
// bounded in size, over-long command lines refused without being copied.
#include <gtest/gtest.h>

#include <algorithm>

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

class MailLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    po.InstallMarkerLanguage();
    Ini({});
    po.Write("00000001.INI", Lines({"Jo at HQ", "Kim at Branch"}));
    po.Write("00000001/notes.txt", "notes\r\n");
    po.Write("00000001/other.txt", "other\r\n");
  }
  void Ini(const Strings& extra) {
    po.Write("Mailvane.ini",
             Lines(Concat({"[Config]", "LastDigest=12-22-2026", "SuperUser=Boss at HQ"},
                          Concat(extra, {"", "[List Chat]", "File=00000001", "Type=O", "Archive=A",
                                         "Owner=Owen at HQ"}))));
  }
  // The whole reply text of one command mail.
  std::string Reply(const std::string& from, const Strings& commands) {
    po.Write("Mailvane.adm", "");
    po.Write("Mailvane.exp", Lines(Mail(from, commands)));
    po.RunOnce();
    return po.Read("Mailvane.adm");
  }

  PostOffice po;
};

Strings Repeated(const std::string& line, int times) { return Strings(times, line); }

TEST_F(MailLimitsTest, FixedTextsAreAnsweredOncePerMail) {
  Strings commands = Concat(Repeated("HELP", 1000), Repeated("lists", 100));
  commands = Concat(commands, {"?", "commands extra words", "RELEASE", "Release"});
  const std::string reply = Reply("Kim at Branch", commands);
  EXPECT_EQ(Messages(reply).size(), 1u);
  EXPECT_EQ(CountLines(reply, "<help01>"), 1);
  EXPECT_EQ(CountLines(reply, "<help03>"), 1);
  EXPECT_EQ(CountLines(reply, "<list01>"), 1);
  // The banner closes every reply once; RELEASE adds it once more.
  EXPECT_EQ(CountLines(reply, "Copyright (c) The Mailvane developers. All rights reserved."), 2);
  EXPECT_EQ(CountLines(reply, "<lmt002>"), 999 + 99 + 2 + 1);
  // Every line is still echoed.
  EXPECT_EQ(CountLines(reply, "<comm04>"), 1104);
}

TEST_F(MailLimitsTest, RefusedSuperuserCommandsMakeOneSecurityReportPerMail) {
  Strings commands;
  for (int i = 0; i < 300; ++i) commands.push_back("CONFIG ANNOUNCE news" + std::to_string(i));
  po.Write("Mailvane.imp", "");
  const std::string reply = Reply("Kim at Branch", commands);
  EXPECT_EQ(CountLines(reply, "<chksu1>"), 300);
  const auto reports = Messages(po.Read("Mailvane.imp"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0][1], "To: Boss at HQ");
  EXPECT_EQ(std::count(reports[0].begin(), reports[0].end(), "<chksu7> news299"), 1);
  EXPECT_EQ(CountLines(po.Read("Mailvane.log"), "Mailvane : Security Violation By Kim at Branch"),
            300);
}

TEST_F(MailLimitsTest, ReadOnlyAnswersOnceForEachSetOfParameters) {
  const std::string reply =
      Reply("Jo at HQ", {"INFO chat", "review CHAT", "INFO chat", "GET chat notes.txt",
                         "GET chat other.txt", "INDEX chat", "INDEX chat"});
  EXPECT_EQ(CountLines(reply, "<info05>"), 1);
  EXPECT_EQ(CountLines(reply, "<lmt002>"), 3);
  EXPECT_EQ(CountLines(reply, "<indx05> MEMBER."), 1) << reply;
  EXPECT_EQ(CountLines(reply, "File item: 00000001\\notes.txt"), 1);
  EXPECT_EQ(CountLines(reply, "File item: 00000001\\other.txt"), 1);
}

// A request to a list's owner goes out once per list and mail.
TEST_F(MailLimitsTest, OneSubscriptionRequestPerListAndMail) {
  Ini({"", "[List Closed]", "File=00000002", "Type=C", "Owner=Owen at HQ"});
  po.Write("00000002.INI", Lines({"Jo at HQ"}));
  po.Write("Mailvane.imp", "");
  Strings commands;
  for (int i = 0; i < 50; ++i) commands.push_back(i % 2 ? "SUBSCRIBE closed" : "SUB CLOSED");
  const std::string reply = Reply("Kim at Branch", commands);
  EXPECT_EQ(CountLines(reply, "<sub008>"), 50);
  const std::string notices = po.Read("Mailvane.imp");
  EXPECT_EQ(CountLines(notices, "Subject: Sub Request For CLOSED"), 1) << notices;
  EXPECT_EQ(Messages(notices).size(), 1u);
}

TEST_F(MailLimitsTest, EachFileIsAttachedOncePerMail) {
  Strings commands;
  for (int i = 0; i < 100; ++i) {
    // Each line differs, so each is carried out; the file is one.
    commands.push_back("GET chat " + std::string(i % 2 ? "NOTES.TXT" : "notes.txt") +
                       std::string(i / 2, ' '));
  }
  commands.push_back("CONFIG GET");
  commands.push_back("CONFIG LIST");
  const std::string reply = Reply("Boss at HQ", commands);
  auto replies = Messages(reply);
  ASSERT_EQ(replies.size(), 1u) << reply;  // no continuation
  int attached = 0;
  for (const std::string& line : replies[0]) attached += line.rfind("File item: ", 0) == 0;
  EXPECT_EQ(CountLines(reply, "File item: 00000001\\notes.txt"), 1) << reply;
  EXPECT_EQ(CountLines(reply, "File item: Mailvane.INI"), 1) << reply;
  EXPECT_EQ(attached, 4) << reply;  // notes.txt, Mailvane.INI, access.INI, the log
}

TEST_F(MailLimitsTest, AReplyPastItsSizeLimitEndsWithTheTruncatedText) {
  Ini({"MaxReplySize=3000"});
  Strings members;
  for (int i = 0; i < 500; ++i) members.push_back("Member" + std::to_string(i) + " at HQ");
  po.Write("00000001.INI", Lines(members));
  po.Write("00000001/big.txt", std::string(5000, 'x'));
  const std::string reply =
      Reply("Boss at HQ", {"INFO chat", "GET chat big.txt", "ADD chat Late at HQ"});
  auto replies = Messages(reply);
  ASSERT_EQ(replies.size(), 1u);
  const Strings& lines = replies[0];
  auto truncated = std::find(lines.begin(), lines.end(), "<lmt001>");
  ASSERT_NE(truncated, lines.end()) << reply;
  // The text stops at the limit and the reply's end follows the note.
  EXPECT_EQ(*(truncated + 2), "<greet2>");
  EXPECT_LT(reply.size(), 3000u + 400u);
  EXPECT_EQ(CountLines(reply, "Member499 at HQ"), 0);
  EXPECT_EQ(reply.find("File item:"), std::string::npos);
  // Commands past the limit are still carried out.
  EXPECT_NE(po.Read("00000001.INI").find("Late at HQ\r\n"), std::string::npos);

  // Without the limit the same mail is answered whole.
  Ini({"MaxReplySize=0"});
  po.Write("00000001.INI", Lines(members));
  const std::string whole =
      Reply("Boss at HQ", {"INFO chat", "GET chat big.txt", "ADD chat Late at HQ"});
  EXPECT_EQ(CountLines(whole, "<lmt001>"), 0);
  EXPECT_EQ(CountLines(whole, "Member499 at HQ"), 1);
  EXPECT_EQ(CountLines(whole, "File item: 00000001\\big.txt"), 1);
}

TEST_F(MailLimitsTest, AnOverLongCommandLineIsRefusedAndTheMailGoesOn) {
  const std::string secret(16 << 20, 's');
  const std::string reply =
      Reply("Jo at HQ", {"PASSWORD " + secret, "ADD chat " + std::string(5000, 'a'), "HELP"});
  EXPECT_EQ(CountLines(reply, "<lmt008> 4096"), 2) << reply.substr(0, 2000);
  EXPECT_EQ(CountLines(reply, std::string(14, ' ') + "PASSWORD ..."), 1);
  EXPECT_EQ(CountLines(reply, std::string(14, ' ') + "ADD ..."), 1);
  EXPECT_EQ(CountLines(reply, "<help01>"), 1);
  EXPECT_EQ(reply.find("sss"), std::string::npos);
  EXPECT_EQ(po.Read("Mailvane.log").find("sss"), std::string::npos);
  EXPECT_EQ(po.Read("00000001.INI"), Lines({"Jo at HQ", "Kim at Branch"}));
  // A line of the longest accepted length is a command as any other.
  const std::string longest = "SEARCH chat " + std::string(4096 - 12, 'q');
  EXPECT_EQ(CountLines(Reply("Jo at HQ", {longest}), "<lmt008> 4096"), 0);
}

// A PUT mail from the list's owner with these file items (name, hex).
Strings PutMail(const Strings& commands,
                const std::vector<std::pair<std::string, std::string>>& files) {
  Strings mail = Mail("Owen at HQ", commands);
  for (const auto& [name, hex] : files) {
    mail =
        Concat(mail, {"File item: " + name + "  " + std::to_string(hex.size() / 2), "", hex, ""});
  }
  return mail;
}

TEST_F(MailLimitsTest, PutNeverWritesANameTheServerReads) {
  for (const char* name :
       {"00000001.INI", "MV261222.DGT", "ls261222.dgt", "Welcome.Txt", "GOODBYE.TXT", "readme.txt",
        "English.LRI", "x.ini", "index.dir", "00000001.BAK", "digest.$$$"}) {
    po.Write("Mailvane.exp", Lines(PutMail({"PUT chat"}, {{name, "41"}, {"fine.txt", "42"}})));
    po.Write("Mailvane.adm", "");
    po.RunOnce();
    auto replies = Messages(po.Read("Mailvane.adm"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Answers(replies[0]),
              (Strings{name, std::string(std::string(name).size(), '-'), "<lmt006>"}))
        << name;
    EXPECT_EQ(po.List("00000001"), (Strings{"notes.txt", "other.txt"})) << name;
  }
}

TEST_F(MailLimitsTest, PutIsLimitedPerMailAndPerDay) {
  Ini({"MaxPutFiles=2", "MaxPutSize=6", "MaxPutFilesPerDay=3", "MaxPutSizePerDay=100"});
  auto answers = [&](const Strings& mail, const std::string& now = "12-22-2026 10:00:00") {
    po.Write("Mailvane.exp", Lines(mail));
    po.Write("Mailvane.adm", "");
    po.RunOnce(now);
    auto replies = Messages(po.Read("Mailvane.adm"));
    return replies.empty() ? Strings{} : Answers(replies[0]);
  };
  // Three files in one mail: the third is over the mail's count.
  EXPECT_EQ(answers(PutMail({"PUT chat", "PUT chat", "UPLOAD Chat"},
                            {{"a.txt", "41"}, {"b.txt", "42"}, {"c.txt", "43"}})),
            (Strings{"c.txt", "-----", "<lmt005>", "<lmt002>", "<lmt002>"}));
  EXPECT_EQ(po.Read("00000001/b.txt"), "B");
  EXPECT_FALSE(po.Exists("00000001/c.txt"));
  EXPECT_EQ(po.Read("Uploads.ini"), Lines({"[Uploads]", "Date=12-22-2026", "Files=2", "Bytes=2"}));
  // Over the mail's size: nothing of the item is written.
  EXPECT_EQ(answers(PutMail({"PUT chat"}, {{"big.txt", "41424344454647"}})),
            (Strings{"big.txt", "-------", "<lmt004>"}));
  EXPECT_FALSE(po.Exists("00000001/big.txt"));
  // The day's count: one more file today, then none.
  EXPECT_EQ(answers(PutMail({"PUT chat"}, {{"d.txt", "44"}, {"e.txt", "45"}})),
            (Strings{"e.txt", "-----", "<lmt005>"}));
  EXPECT_EQ(answers(PutMail({"PUT chat"}, {{"f.txt", "46"}})),
            (Strings{"f.txt", "-----", "<lmt005>"}));
  // A new day counts anew.
  EXPECT_EQ(answers(PutMail({"PUT chat"}, {{"f.txt", "46"}}), "12-23-2026 10:00:00"),
            Strings{"<aput05> 1"});
  EXPECT_EQ(po.Read("Uploads.ini"), Lines({"[Uploads]", "Date=12-23-2026", "Files=1", "Bytes=1"}));
  // The day's size.
  Ini({"MaxPutSizePerDay=3"});
  EXPECT_EQ(
      answers(PutMail({"PUT chat"}, {{"g.txt", "4748"}, {"h.txt", "4748"}}), "12-23-2026 11:00:00"),
      (Strings{"h.txt", "-----", "<lmt004>"}));
  EXPECT_TRUE(po.Exists("00000001/g.txt"));
}

// Numbers given in mail: a digest period is a whole number of days from
// 1 to 366; anything else, the values that overflow included, is refused
// and changes nothing.
TEST_F(MailLimitsTest, DigestPeriodsOutOfRangeAreRefused) {
  const struct {
    const char* period;
    bool accepted;
  } cases[] = {
      {"1", true},           {"366", true},          {"7 SUMMARY", true},
      {"WEEKLY", true},      {"367", false},         {"-5", false},
      {"0.5", false},        {"7.5", false},         {"1e308", false},
      {"-1e308", false},     {"1e-300", false},      {"2147483647", false},
      {"2147483648", false}, {"-2147483649", false}, {"99999999999999999999", false},
      {"4294967297", false},
  };
  for (const auto& c : cases) {
    po.Write("Digest.ini", "");
    po.Write("00000001.INI", Lines({"Jo at HQ", "Kim at Branch"}));
    po.Write("Mailvane.exp", Lines(Mail("Jo at HQ", {std::string("SET chat DIGEST ") + c.period})));
    po.Write("Mailvane.adm", "");
    po.RunOnce();
    auto replies = Messages(po.Read("Mailvane.adm"));
    ASSERT_EQ(replies.size(), 1u) << c.period;
    if (c.accepted) {
      EXPECT_EQ(Answers(replies[0]), Strings{"<stdig7> chat."}) << c.period;
      EXPECT_NE(po.Read("Digest.ini"), "") << c.period;
    } else {
      EXPECT_EQ(Answers(replies[0]), (Strings{"<lmt007>", "<stdig8>"})) << c.period;
      EXPECT_EQ(po.Read("Digest.ini"), "") << c.period;
      EXPECT_EQ(po.Read("00000001.INI"), Lines({"Jo at HQ", "Kim at Branch"})) << c.period;
    }
  }
}

// Periods already in Digest.ini, however large, are held to the longest
// period: the digest step and REWIND end normally.
TEST_F(MailLimitsTest, StoredDigestPeriodsOfAnySizeAreHeldInRange) {
  po.Write("00000001/MV261221.DGT", "archived\r\n");
  po.Write("Digest.ini", Lines({"\"Chat\",\"Big at HQ\",\"1e308F\",\"12-01-2026\"",
                                "\"Chat\",\"Wide at HQ\",\"99999999999S\",\"12-01-2026\"",
                                "\"Chat\",\"Low at HQ\",\"-2147483649F\",\"12-20-2026\"",
                                "\"Chat\",\"Jo at HQ\",\"4294967297F\",\"12-20-2026\""}));
  Ini({"LastDigest=12-21-2026"});
  po.Write("Mailvane.exp", Lines(Mail("Jo at HQ", {"SET chat DIGEST REWIND"})));
  po.Write("Mailvane.IMP", "");
  po.RunOnce("12-22-2026 10:00:00");
  const std::string digests = po.Read("Mailvane.IMP");
  EXPECT_EQ(CountLines(digests, "To: Low at HQ"), 1);
  EXPECT_EQ(CountLines(digests, "To: Big at HQ"), 0);
  EXPECT_EQ(CountLines(digests, "To: Wide at HQ"), 0);
  // REWIND went back the longest period, and the digest covers it.
  EXPECT_EQ(CountLines(digests, "To: Jo at HQ"), 1);
  EXPECT_NE(digests.find("(12-20-2025 -> 12-21-2026)\r\n"), std::string::npos) << digests;
}

// Runs of ADD and REMOVE lines are written once each, with the answers and
// the member file that one line after the other gives.
TEST_F(MailLimitsTest, RunsOfAddAndRemoveLinesAnswerAsLineByLine) {
  po.Write("00000001.INI", Lines({"Jo at HQ", "Kim at Branch", "{Sus at HQ}", "Al at Far"}));
  po.Write("Digest.ini", Lines({"\"chat\",\"Dee at HQ\",\"1F\",\"12-20-2026\""}));
  const std::string reply = Reply(
      "Owen at HQ", {"REMOVE chat kim at branch", "REMOVE chat Kim at Branch",
                     "REMOVE chat sus at hq", "REMOVE chat Dee at HQ", "REMOVE chat Nobody at HQ",
                     "ADD chat Kim at Branch", "ADD chat Bo at Far", "ADD chat bo at far",
                     "ADD chat Cy at HQ", "REMOVE chat Kim at Branch", "REMOVE chat Al at Far"});
  EXPECT_EQ(Answers(Messages(reply)[0]),
            (Strings{"<unsub3> chat.", "Kim at Branch <unsub8> chat", "<unsub3> chat.",
                     "<unsub3> chat.", "Nobody at HQ <unsub8> chat", "<sub002>", "<sub002>",
                     "<sub001>", "<sub002>", "<unsub3> chat.", "<unsub3> chat."}));
  EXPECT_EQ(po.Read("00000001.INI"), Lines({"Cy at HQ", "Jo at HQ", "Bo at Far"}));
  EXPECT_EQ(po.Read("Digest.ini"), "");
}

TEST_F(MailLimitsTest, LimitSettingsAreWrittenBackWhenTheyDifferFromTheDefaults) {
  // A value that is no number of 0 or more keeps the default: a typing
  // mistake never lifts a limit.
  Ini({"MaxReplySize=5000", "MaxPutFiles=3", "MaxPutSizePerDay=0", "MaxPutSize=-1",
       "MaxPutFilesPerDay=lots"});
  Reply("Boss at HQ", {"CREATE Fresh A new list"});
  const std::string ini = po.Read("Mailvane.ini");
  EXPECT_NE(ini.find("\r\nMaxReplySize=5000\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\r\nMaxPutFiles=3\r\n"), std::string::npos);
  EXPECT_NE(ini.find("\r\nMaxPutSizePerDay=0\r\n"), std::string::npos);
  EXPECT_EQ(ini.find("MaxPutSize="), std::string::npos);
  EXPECT_EQ(ini.find("MaxPutFilesPerDay"), std::string::npos);
}

}  // namespace
}  // namespace mailvane
