// Whole runs over what the SMTP gateway hands the server: bounce records
// that suspend a member after failures on several days, only from the
// gateway itself; and the cap on the command mails answered per sender
// and day that ends auto-responder loops.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/mail_builder.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Concat;
using testing::CountLines;
using testing::Lines;
using testing::Mail;
using testing::Messages;
using testing::PostOffice;
using testing::Strings;

constexpr const char* kDead = "dead@far.example at SMTPGW";

class BounceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    po.InstallMarkerLanguage();
    po.Write("Mailvane.ini", Lines({"[Config]", "LastDigest=12-31-2026", "SMTPGateWay=SMTPGW",
                                    "SuperUser=Boss at HQ", "", "[List Chat]", "File=00000001",
                                    "Type=O", "Owner=Owen at HQ", "Description=Talk"}));
    po.Write("00000001.INI", Lines({"Jo at HQ", kDead}));
  }
  // One run over a bounce record of the given lines, sent by from.
  void Bounce(const Strings& records, const std::string& day,
              const std::string& from = "Gateway at SMTPGW") {
    po.Write("Mailvane.imp", "");
    po.Write("Mailvane.adm", "");
    po.Write("Mailvane.exp",
             Lines(Mail(from, records, "Postmaster-BOUNCES at Mailvane", "Delivery failures")));
    po.RunOnce(day + " 10:00:00");
  }
  static std::string Record(const std::string& kind, const std::string& day) {
    return "\"chat\",\"" + std::string(kDead) + "\",\"" + kind + "\",\"" + day + "\"";
  }
  // Notices in Mailvane.imp to the address.
  int NoticesTo(const std::string& address) {
    int count = 0;
    for (const Strings& message : Messages(po.Read("Mailvane.imp"))) {
      for (const std::string& line : message) count += line == "To: " + address;
    }
    return count;
  }
  bool Suspended() {
    return po.Read("00000001.INI").find("{" + std::string(kDead) + "}") != std::string::npos;
  }

  PostOffice po;
};

TEST_F(BounceTest, FailuresOnFiveDaysSuspendTheMemberOnceAndSetMailResumes) {
  const Strings days = {"12-01-2026", "12-02-2026", "12-03-2026", "12-04-2026"};
  for (const std::string& day : days) {
    // Several failures of one day count as one; temporary ones not at all.
    Bounce({Record("permanent", day), Record("PERMANENT", day), Record("temporary", day)}, day);
    EXPECT_FALSE(Suspended()) << day;
    EXPECT_EQ(po.Read("Mailvane.imp"), "") << day;
  }
  Bounce({Record("permanent", "12-05-2026")}, "12-05-2026");
  EXPECT_TRUE(Suspended());
  EXPECT_EQ(NoticesTo("Owen at HQ"), 1);
  EXPECT_EQ(NoticesTo(kDead), 1);
  EXPECT_NE(po.Read("Mailvane.imp").find("<bnc002> Chat"), std::string::npos);
  // Told once: a later failure tells nobody.
  Bounce({Record("permanent", "12-06-2026")}, "12-06-2026");
  EXPECT_EQ(po.Read("Mailvane.imp"), "");

  // The member takes mail again, with a clean score.
  po.Write("Mailvane.exp", Lines(Mail(kDead, {"SET chat MAIL"})));
  po.RunOnce("12-06-2026 11:00:00");
  EXPECT_FALSE(Suspended());
  EXPECT_EQ(po.Read("Bounces.ini").find("dead@"), std::string::npos);
  Bounce({Record("permanent", "12-07-2026")}, "12-07-2026");
  EXPECT_FALSE(Suspended());
}

TEST_F(BounceTest, FailuresSpreadWiderThanTheWindowDoNotSuspend) {
  for (const char* day : {"12-01-2026", "12-03-2026", "12-05-2026", "12-07-2026", "12-09-2026"}) {
    Bounce({Record("permanent", day)}, day);
  }
  EXPECT_FALSE(Suspended());
  EXPECT_EQ(CountLines(po.Read("Bounces.ini"), ""), 0);
}

TEST_F(BounceTest, TheSettingsChooseHowManyDaysWithinHowMany) {
  std::string ini = po.Read("Mailvane.ini");
  ini.insert(ini.find("SuperUser="), "BounceDays=2\r\nBounceWindow=3\r\n");
  po.Write("Mailvane.ini", ini);
  Bounce({Record("permanent", "12-01-2026")}, "12-01-2026");
  Bounce({Record("permanent", "12-04-2026")}, "12-04-2026");  // the first one is out
  EXPECT_FALSE(Suspended());
  Bounce({Record("permanent", "12-06-2026")}, "12-06-2026");
  EXPECT_TRUE(Suspended());
  EXPECT_EQ(NoticesTo(kDead), 1);
}

TEST_F(BounceTest, ARecordFromAnyoneButTheGatewayIsLoggedAndIgnored) {
  const Strings five = {Record("permanent", "12-01-2026"), Record("permanent", "12-02-2026"),
                        Record("permanent", "12-03-2026"), Record("permanent", "12-04-2026"),
                        Record("permanent", "12-05-2026")};
  for (const char* from :
       {"forger@far.example at SMTPGW", "Kim at Branch", "Gateway at Elsewhere", "Gateway"}) {
    Bounce(five, "12-05-2026", from);
    EXPECT_FALSE(Suspended()) << from;
    EXPECT_FALSE(po.Exists("Bounces.ini")) << from;
    EXPECT_EQ(po.Read("Mailvane.imp"), "") << from;
    EXPECT_EQ(po.Read("Mailvane.adm"), "") << from;
  }
  EXPECT_NE(po.Read("Mailvane.log").find("Bounce record from forger@far.example at SMTPGW ignored"),
            std::string::npos);
  // From the gateway, the same record suspends at once.
  Bounce(five, "12-05-2026");
  EXPECT_TRUE(Suspended());
}

TEST_F(BounceTest, ABounceRecordIsNeverAPosting) {
  po.Write("Mailvane.exp",
           Lines(Concat(Mail("Gateway at SMTPGW", {Record("permanent", "12-05-2026")},
                             "Postmaster-BOUNCES at Mailvane"),
                        {})));
  std::string exported = po.Read("Mailvane.exp");
  // Addressed to the list as well: still only a record.
  const std::string to = "To: Postmaster-BOUNCES at Mailvane\r\n";
  exported.insert(exported.find(to) + to.size(), "To: chat at Mailvane\r\n");
  po.Write("Mailvane.exp", exported);
  po.RunOnce("12-05-2026 10:00:00");
  EXPECT_EQ(po.Read("Mailvane.imp"), "");
  EXPECT_FALSE(po.Exists("Mailvane.adm"));
  EXPECT_NE(po.Read("Bounces.ini").find("dead@"), std::string::npos);
}

TEST(ReplyCapTest, AnAutoResponderGetsAtMostTheDaysRepliesAndOneLastWord) {
  PostOffice po;
  po.InstallMarkerLanguage();
  po.Write("Mailvane.ini", Lines({"[Config]", "LastDigest=12-31-2026", "SMTPGateWay=SMTPGW"}));
  const std::string responder = "away@far.example at SMTPGW";
  Strings mails;
  for (int i = 0; i < 25; ++i) mails = Concat(mails, Mail(responder, {"LISTS"}));
  mails = Concat(mails, Mail("Kim at Branch", {"LISTS"}));
  po.Write("Mailvane.exp", Lines(mails));
  po.RunOnce("12-22-2026 10:00:00");
  const auto replies = Messages(po.Read("Mailvane.adm"));
  int to_responder = 0;
  int last_words = 0;
  for (const Strings& reply : replies) {
    for (const std::string& line : reply) {
      to_responder += line == "To: " + responder;
      last_words += line.rfind("<cap002>", 0) == 0;
    }
  }
  EXPECT_EQ(to_responder, 21);  // twenty answers and the last word
  EXPECT_EQ(last_words, 1);
  EXPECT_EQ(replies.size(), 22u);  // the other sender is answered
  EXPECT_NE(po.Read("Mailvane.log").find("Command mail from " + responder + " dropped"),
            std::string::npos);

  // A later run of the same day answers nothing more; the next day does.
  po.Write("Mailvane.adm", "");
  po.Write("Mailvane.exp", Lines(Mail(responder, {"LISTS"})));
  po.RunOnce("12-22-2026 11:00:00");
  EXPECT_EQ(po.Read("Mailvane.adm"), "");
  po.Write("Mailvane.exp", Lines(Concat(Mail(responder, {"LISTS"}), Mail(responder, {"HELP"}))));
  po.RunOnce("12-23-2026 10:00:00");
  EXPECT_EQ(Messages(po.Read("Mailvane.adm")).size(), 2u);
  // Only the new day's counts are kept.
  EXPECT_EQ(po.Read("Replies.ini").find("12-22-2026"), std::string::npos);
}

TEST(ReplyCapTest, TheCapIsASettingAndZeroLiftsIt) {
  for (const auto& [setting, answered] :
       {std::pair{"MaxAutoReplies=2", 3u}, std::pair{"MaxAutoReplies=0", 6u}}) {
    PostOffice po;
    po.InstallMarkerLanguage();
    po.Write("Mailvane.ini", Lines({"[Config]", "LastDigest=12-31-2026", setting}));
    Strings mails;
    for (int i = 0; i < 6; ++i) mails = Concat(mails, Mail("Kim at Branch", {"LISTS"}));
    po.Write("Mailvane.exp", Lines(mails));
    po.RunOnce("12-22-2026 10:00:00");
    EXPECT_EQ(Messages(po.Read("Mailvane.adm")).size(), answered) << setting;
    EXPECT_EQ(po.Exists("Replies.ini"), answered == 3u) << setting;
  }
}

// Done again after a crash, command mail finds itself counted already,
// and the mail after it in its group too: each is still judged by its own
// place among the sender's mails of the day, so the same mails are
// answered and the same one gets the last word.
TEST(ReplyCapTest, MailDoneAgainIsJudgedByItsOwnPlaceInTheCount) {
  PostOffice po;
  po.InstallMarkerLanguage();
  po.Write("Mailvane.ini", Lines({"[Config]", "LastDigest=12-31-2026", "MaxAutoReplies=2"}));
  Strings mails;
  for (const char* command : {"LISTS", "HELP", "LISTS", "HELP"}) {
    mails = Concat(mails, Mail("Kim at Branch", {command}));
  }
  po.Write("Mailvane.exp", Lines(mails));
  po.RunOnce("12-22-2026 10:00:00");
  const std::string replies = po.Read("Mailvane.adm");
  ASSERT_EQ(Messages(replies).size(), 3u);  // two answers and the last word
  // The counts stay as the first attempt left them; its output is gone.
  po.Write("Mailvane.adm", "");
  std::filesystem::remove(po.PathOf("Mailvane.chk"));
  po.RunOnce("12-22-2026 10:00:00");
  EXPECT_EQ(po.Read("Mailvane.adm"), replies);
}

}  // namespace
}  // namespace mailvane
