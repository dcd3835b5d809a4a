// Mail anyone on the Internet can write: membership changes wait for the
// address's confirmation, owners' and administrators' levels need the
// password in the same mail, and local senders keep working as before.
#include <gtest/gtest.h>

#include <regex>

#include "lists/authority.h"
#include "testing/command_mail_fixture.h"
#include "testing/mail_builder.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Answers;
using testing::Lines;
using testing::Mail;
using testing::Messages;
using testing::Strings;

// The part after " at " makes these Internet senders: SMTPGW is the name that Ini() sets as
// SMTPGateWay. kOwner is also the Owner of Chat there, while kStranger starts out in no member
// file.
constexpr const char* kStranger = "stranger@far.example at SMTPGW";
constexpr const char* kOwner = "owen@far.example at SMTPGW";

class InternetTrustTest : public testing::CommandMailTest {
 protected:
  void SetUp() override {
    Ini({});
    po.Write("00000001.INI", Lines({"Jo at HQ", "member@far.example at SMTPGW"}));
    po.Write("00000001/keep", "");
  }
  // Mailvane.ini with extra lines in [Config] and in the list's section.
  void Ini(const Strings& extra, const Strings& list_extra = {}) {
    Strings lines = {"[Config]",
                     "LastDigest=12-22-2026",
                     "SMTPGateWay=SMTPGW",
                     "SuperUser=boss@far.example at SMTPGW",
                     "",
                     "[List Chat]",
                     "File=00000001",
                     "Type=O",
                     "Archive=A",
                     std::string("Owner=") + kOwner,
                     "Description=Talk"};
    // Index 4 is the blank line after SuperUser, so extra lines still fall under [Config], unless
    // the caller brings a section heading of its own. list_extra goes in last and lands under
    // [List Chat], the final section.
    lines.insert(lines.begin() + 4, extra.begin(), extra.end());
    lines.insert(lines.end(), list_extra.begin(), list_extra.end());
    po.Write("Mailvane.ini", Lines(lines));
  }
  std::string Members() { return po.Read("00000001.INI"); }
  // The token of the last confirmation request in Mailvane.imp, "" for none.
  std::string LastToken() {
    // The whole line must match, with exactly 32 upper-case hex digits, so a subject that holds a
    // token is passed over. A later match overwrites an earlier one, which is how the last request
    // wins.
    static const std::regex line("^CONFIRM ([0-9A-F]{32})$");
    std::string token;
    for (const Strings& message : Messages(po.Read("Mailvane.imp"))) {
      for (const std::string& l : message) {
        std::smatch m;
        if (std::regex_match(l, m, line)) token = m[1];
      }
    }
    return token;
  }
  // The requests of the last run: their recipients and subjects.
  Strings Requests() {
    Strings seen;
    for (const Strings& message : Messages(po.Read("Mailvane.imp"))) {
      std::string to, subject;
      for (const std::string& l : message) {
        if (l.rfind("To: ", 0) == 0) to = l.substr(4);
        if (l.rfind("Subject: ", 0) == 0) subject = l.substr(9);
      }
      if (subject.find(" - CONFIRM ") != std::string::npos) seen.push_back(to);
    }
    return seen;
  }
};

TEST_F(InternetTrustTest, AForgedSubscribeAsksTheStrangerAndAddsNobodyUntilConfirmed) {
  const std::string before = Members();
  // Both spellings are answered, but the single entry in Requests() below shows that repeating the
  // command in one mail sends no second request. The parentheses round Strings{...} are needed
  // because the macro would take the comma between the braces as the end of an argument.
  EXPECT_EQ(Answer(kStranger, {"SUBSCRIBE chat", "SUB chat"}), (Strings{"<cnf001>", "<cnf001>"}));
  EXPECT_EQ(Members(), before);
  EXPECT_EQ(Requests(), Strings{kStranger});
  const std::string token = LastToken();
  // An empty token would be found at position 0 of any text, so the searches below would say
  // nothing about it; the test stops here instead.
  ASSERT_FALSE(token.empty());
  // Only the token's hash is stored.
  const std::string pending = po.Read("Confirm.ini");
  EXPECT_NE(pending.find("SUBSCRIBE"), std::string::npos);
  EXPECT_EQ(pending.find(token), std::string::npos);

  // The address confirms; the token is good once.
  EXPECT_EQ(Answer(kStranger, {"CONFIRM " + token}), (Strings{"<cnf011>", "<sub004>"}));
  EXPECT_NE(Members().find(kStranger), std::string::npos);
  const std::string joined = Members();
  // The command word is taken in lower case too. A used token gets <cnf009>, not the <cnf007> of
  // an unknown one, so some trace of it must outlive its use.
  EXPECT_EQ(Answer(kStranger, {"confirm " + token}), Strings{"<cnf009>"});
  EXPECT_EQ(Members(), joined);
  // The token never reaches the log.
  EXPECT_EQ(po.Read("Mailvane.log").find(token), std::string::npos);
}

TEST_F(InternetTrustTest, AWrongTokenIsAnsweredAndChangesNothing) {
  EXPECT_EQ(Answer(kStranger, {"SUBSCRIBE chat"}), Strings{"<cnf001>"});
  const std::string token = LastToken();
  const std::string members = Members();
  const struct {
    const char* from;
    std::string command;
    const char* now;
    const char* answer;
  } cases[] = {
      {"other@far.example at SMTPGW", "CONFIRM " + token, kNow, "<cnf010>"},
      {"stranger@far.example at OtherPO", "CONFIRM " + token, kNow, "<cnf010>"},
      {kStranger, "CONFIRM 0123456789ABCDEF0123456789ABCDEF", kNow, "<cnf007>"},
      {kStranger, "CONFIRM " + token.substr(1), kNow, "<cnf007>"},
      {kStranger, "CONFIRM", kNow, "<cnf007>"},
      {kStranger, "CONFIRM " + token, "12-30-2026 10:00:00", "<cnf008>"},
  };
  // The cases share one pending request, so no refusal may use it up. With the request made on
  // 12-22-2026, the late case on 12-30 is eight days on and refused, while the check after the
  // loop, on 12-29, is seven days on and accepted, although the late try ran before it.
  for (const auto& c : cases) {
    EXPECT_EQ(Answer(c.from, {c.command}, c.now), Strings{c.answer}) << c.from << c.command;
    EXPECT_EQ(Members(), members) << c.from << c.command;
  }
  // Still good for its own address within its days.
  EXPECT_EQ(Answer(kStranger, {"CONFIRM " + token}, "12-29-2026 10:00:00"),
            (Strings{"<cnf011>", "<sub004>"}));
}

TEST_F(InternetTrustTest, AReplyToTheRequestConfirmsByItsSubject) {
  Answer(kStranger, {"SUBSCRIBE chat"});
  const std::string token = LastToken();
  // The body holds only a quoted line, so the command can come from nowhere but the subject,
  // behind the Re: and the list name.
  auto replies = Replies(
      Mail(kStranger, {"> quoted text"}, "PostMaster At Mailvane", "Re: Chat - CONFIRM " + token));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Answers(replies[0]), (Strings{"<cnf011>", "<sub004>"}));
  EXPECT_NE(Members().find(kStranger), std::string::npos);
  EXPECT_EQ(po.Read("Mailvane.log").find(token), std::string::npos);
  // The echo of the confirmation masks the code; only the reply's subject,
  // the sender's own, holds it.
  int holding = 0;
  for (const std::string& line : replies[0]) {
    if (line.find(token) != std::string::npos) {
      ++holding;
      EXPECT_EQ(line.rfind("Subject: ", 0), 0u) << line;
    }
  }
  EXPECT_EQ(holding, 1);
}

TEST_F(InternetTrustTest, UnsubscribeWaitsTooButLocalSendersAndOwnersDoNot) {
  const std::string member = "member@far.example at SMTPGW";
  EXPECT_EQ(Answer(member, {"UNSUBSCRIBE chat"}), (Strings{"<unsub1>", "<cnf001>"}));
  EXPECT_NE(Members().find(member), std::string::npos);
  // LastToken() is an argument, so it reads the request before the new run starts. The confirmed
  // command answers with the list name as Mailvane.ini spells it, Chat, where an unsubscribe
  // carried out at once repeats the sender's own chat.
  EXPECT_EQ(Answer(member, {"CONFIRM " + LastToken()}),
            (Strings{"<cnf011>", "<unsub1>", "<unsub3> Chat."}));
  EXPECT_EQ(Members().find(member), std::string::npos);

  // Local senders join at once; so does an address an owner adds.
  EXPECT_EQ(Answer("Kim at Branch", {"SUBSCRIBE chat"}), Strings{"<sub004>"});
  po.Write("access.ini", Lines({"\"" + std::string(kOwner) + "\",\"\",\"*\",\"\",\"" +
                                ScramblePassword("s3cret") + "\",\"Y\""}));
  EXPECT_EQ(Answer(kOwner, {"PASSWORD s3cret", "ADD chat new@far.example at SMTPGW"}),
            (Strings{"<comm10>", "<sub002>"}));
  EXPECT_NE(Members().find("new@far.example at SMTPGW"), std::string::npos);
  // The unsubscribe above did write a request, so this holds only if Mailvane.imp no longer has an
  // earlier run's mail. The owner's ADD asked nobody.
  EXPECT_TRUE(Requests().empty());
}

TEST_F(InternetTrustTest, AnInternetOwnerOrSuperuserActsOnlyWithThePasswordInTheMail) {
  const std::string members = Members();
  // No password stored: an Internet address has none to give.
  EXPECT_EQ(Answer(kOwner, {"PASSWORD", "ADD chat x@y.example at SMTPGW"}),
            (Strings{"<comm11>", "<chksu9>"}));
  EXPECT_EQ(Members(), members);
  // The superuser's address from the Internet: refused and reported.
  auto replies = Replies(Mail("boss@far.example at SMTPGW", {"CONFIG SORT"}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Answers(replies[0]).front(), "<chksu1>");
  EXPECT_NE(po.Read("Mailvane.imp").find("<chksu2>"), std::string::npos);
  EXPECT_NE(po.Read("Mailvane.log").find("Security Violation By boss@far.example at SMTPGW"),
            std::string::npos);
  // With a stored password given in the same mail both work.
  po.Write("access.ini", Lines({"\"*@far.example at SMTPGW\",\"\",\"*\",\"\",\"" +
                                ScramblePassword("s3cret") + "\",\"Y\""}));
  // The record's address pattern covers the owner as well as the superuser, so a password is now
  // stored for both; this refusal comes from the missing PASSWORD line alone.
  EXPECT_EQ(Answer(kOwner, {"ADD chat x@y.example at SMTPGW"}), Strings{"<chksu9>"});
  EXPECT_EQ(Answer(kOwner, {"PASSWORD s3cret", "ADD chat x@y.example at SMTPGW"}),
            (Strings{"<comm10>", "<sub002>"}));
  replies = Replies(Mail("boss@far.example at SMTPGW", {"PASSWORD s3cret", "CONFIG SORT"}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Answers(replies[0]).front(), "<comm10>");
  EXPECT_EQ(po.Read("Mailvane.imp").find("<chksu2>"), std::string::npos);
  // The owner's help says how.
  const Strings help = Answer(kOwner, {"HELP"});
  EXPECT_NE(std::find(help.begin(), help.end(), "<help05>"), help.end());
  const Strings local_help = Answer("Kim at Branch", {"HELP"});
  EXPECT_EQ(std::find(local_help.begin(), local_help.end(), "<help05>"), local_help.end());
}

TEST_F(InternetTrustTest, SettingsAskLocalSendersTooOrLetAListUnsubscribeAtOnce) {
  Ini({"ConfirmLocal=1", "ConfirmDays=2"});
  EXPECT_EQ(Answer("Kim at Branch", {"SUBSCRIBE chat"}), Strings{"<cnf001>"});
  EXPECT_EQ(Requests(), Strings{"Kim at Branch"});
  EXPECT_NE(po.Read("Mailvane.imp").find("<cnf006> 2"), std::string::npos);
  const std::string token = LastToken();
  // 12-25 is three days after the request, one more than ConfirmDays=2 allows. Without that
  // setting the token would still be good, as AWrongTokenIsAnsweredAndChangesNothing accepts one
  // after seven days.
  EXPECT_EQ(Answer("Kim at Branch", {"CONFIRM " + token}, "12-25-2026 10:00:00"),
            Strings{"<cnf008>"});
  EXPECT_EQ(Members().find("Kim at Branch"), std::string::npos);

  const std::string member = "member@far.example at SMTPGW";
  // Ini() writes the whole file anew, so ConfirmLocal and ConfirmDays are gone from here on.
  Ini({}, {"ConfirmUnsub=0"});
  EXPECT_EQ(Answer(member, {"UNSUBSCRIBE chat"}), (Strings{"<unsub1>", "<unsub3> chat."}));
  EXPECT_EQ(Members().find(member), std::string::npos);
  // The server setting is every list's default.
  po.Write("00000001.INI", Lines({member}));
  // The heading ends [Config], so the setting stands in [Options] and not under the list. The
  // member was removed by the unsubscribe above and had to be written back first.
  Ini({"", "[Options]", "ConfirmUnsub=0"});
  EXPECT_EQ(Answer(member, {"UNSUBSCRIBE chat"}), (Strings{"<unsub1>", "<unsub3> chat."}));
  EXPECT_TRUE(Requests().empty());
}

TEST_F(InternetTrustTest, ALocalOwnerWithoutPasswordKeepsTheLevel) {
  // The owner of this list is at HQ, not at SMTPGW, so ADD works without the PASSWORD line that
  // the same command from kOwner needs.
  Ini({"", "[List Local]", "File=00000002", "Type=O", "Owner=Owen at HQ", "Description=x"});
  po.Write("00000002.INI", "");
  EXPECT_EQ(Answer("Owen at HQ", {"ADD local Kim at Branch"}), Strings{"<sub002>"});
}

}  // namespace
}  // namespace mailvane
