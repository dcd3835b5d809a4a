/*
 * Follows outgoing Internet mail from an import file to the mail server, with a shell script
 * standing in for sendmail. ImportPostOffice delivers local copies and puts Internet ones in the
 * outbound queue; GatewayOut then turns each queued entry into one or more calls of the script.
 * The script stores arguments and message under sent/, and the fixture reads them back by call
 * number, starting at 1. SetUpGateway has to run before an import, because without Gateway.ini
 * Internet addresses become plain mailboxes and no queue is made.
 */
#include "po/gateway_out.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "po/import.h"
#include "testing/parsed_mail.h"
#include "testing/post_office.h"

namespace mailvane::po {
namespace {

using testing::Lines;
using testing::ParsedMail;
using testing::ParseMail;
using testing::PostOffice;

// Records each call's arguments (one a line) and standard input under
// sent/; the n-th call exits with the n-th line of "statuses" (0 when
// there is none).
constexpr char kFakeSendmail[] = R"(#!/bin/sh
dir=$(dirname "$0")
mkdir -p "$dir/sent"
n=$(( $(ls "$dir/sent" | grep -c '\.args$') + 1 ))
printf '%s\n' "$@" > "$dir/sent/$n.args"
cat > "$dir/sent/$n.eml"
status=0
[ -f "$dir/statuses" ] && status=$(sed -n "${n}p" "$dir/statuses")
[ "${status:-0}" = 0 ] || echo "fake: not now" >&2
exit ${status:-0}
)";

// An empty argument leaves the key in place with no value, as in "SMTPGateWay=", and the gateway
// is expected to report that as a missing setting.
std::string ServerIni(const std::string& smtp_gateway = "Internet",
                      const std::string& domain = "lists.example.org") {
  return Lines({"[Config]", "GateWayPO=Mailvane,ListServ", "GateWayDomain=" + domain,
                "SMTPGateWay=" + smtp_gateway,
                "ListProcName=Postmaster,Mailvane,Administrator,ListServ,ListProc", "",
                "[List Chat]", "Description=Chat of the staff", "Owner=Jo Smith At Mailvane",
                "File=00000001", "Type=O", ""});
}

// Result of either an import or a gateway-out run, so a test can check both steps in the same way.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class GatewayOutTest : public ::testing::Test {
 protected:
  // A post office with the gateway set up: the server's settings, the
  // fake sendmail and Gateway.ini with the given extra lines.
  void SetUpGateway(const std::vector<std::string>& extra = {},
                    const std::string& server_ini = ServerIni()) {
    po_->Write("Mailvane.ini", server_ini);
    // The script finds its directory from its own path, so sent/ and statuses belong to this post
    // office alone. It needs the execute bit set next, since the gateway runs it as a program.
    po_->Write("fake-sendmail", kFakeSendmail);
    ::chmod(po_->PathOf("fake-sendmail").c_str(), 0755);
    std::vector<std::string> ini = {"[Gateway]", "Sendmail=" + po_->PathOf("fake-sendmail")};
    // Extra lines go after the [Gateway] heading and so count as settings of that section.
    ini.insert(ini.end(), extra.begin(), extra.end());
    po_->Write("Gateway.ini", Lines(ini));
  }

  Outcome Import() {
    std::ostringstream out, err;
    const int status = ImportPostOffice(po_->dir(), out, err);
    return {status, out.str(), err.str()};
  }

  Outcome Send() {
    std::ostringstream out, err;
    // One day later than the Date in Posting(), so a message stamped with the clock instead of its
    // own date would be noticed.
    FixedClock clock(DateTime{"12-22-2026", "10:00:00"});
    const int status = GatewayOut(po_->dir(), clock, out, err);
    return {status, out.str(), err.str()};
  }

  // Queues the import file text and sends the queue.
  Outcome ImportAndSend(const std::vector<std::string>& import_lines,
                        const std::string& file = "Mailvane.imp") {
    po_->Write(file, Lines(import_lines));
    const Outcome imported = Import();
    // EXPECT and not ASSERT, because a fatal GoogleTest assertion can only be used in a function
    // returning void.
    EXPECT_EQ(imported.status, 0) << imported.err;
    return Send();
  }

  // Counts up until a number has no .args file. The script numbers a call by the files already
  // there plus one, so there are no gaps: with 1.args and 2.args present the result is 2.
  int Calls() const {
    int calls = 0;
    while (po_->Exists("sent/" + std::to_string(calls + 1) + ".args")) ++calls;
    return calls;
  }
  // One element per argument. The gateway's calls have a fixed start: index 3 is the envelope
  // sender, index 4 is "--", and recipients begin at index 5.
  std::vector<std::string> Args(int call) const {
    std::istringstream in(po_->Read("sent/" + std::to_string(call) + ".args"));
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg);) args.push_back(arg);
    return args;
  }
  ParsedMail Mail(int call) const {
    return ParseMail(po_->Read("sent/" + std::to_string(call) + ".eml"));
  }
  // The outbound directory only appears once something has been queued, so a missing one counts as
  // an empty queue.
  std::vector<std::string> Queue() const {
    return po_->Exists("outbound") ? po_->List("outbound") : std::vector<std::string>{};
  }

  // Held by pointer so that tests looping over cases can swap in a new post office, which starts
  // call and queue numbers from 1 again.
  std::unique_ptr<PostOffice> po_ = std::make_unique<PostOffice>();
};

// A list posting as the server writes it for import. It has one local recipient and three Internet
// ones, of which two are the same address with "Internet" in different case. The threading block
// is wrapped in ^C78 and ^C70 codes, with References continued on a second line. The file item
// gives its size, 4, and its bytes in hex; the line of blanks after them must add nothing to the
// file.
std::vector<std::string> Posting() {
  return {"Message:",
          "Date: 12-21-2026 16:02:11",
          "From: Chat At Mailvane",
          "bcc: Jo Smith at HQ",
          "bcc: kim@example.net at Internet",
          "bcc: LEE@EXAMPLE.ORG AT INTERNET",
          "bcc: kim@example.net at internet",
          "Priority: Low",
          "*To: Chat At Mailvane",
          "Subject: [Chat] Lunch",
          "X-Mailvane-Lists: Chat At Mailvane",
          "Contents:",
          "Text item: ",
          "^C78Message-ID: <abc@example.net>^C70",
          "^C78In-Reply-To: <parent@example.net>^C70",
          "^C78References: <root@example.net>^C70",
          "^C78 <parent@example.net>^C70",
          "",
          "Who is in for lunch?",
          "File item: menu.pdf 4",
          "00FF0D0A",
          std::string(40, ' ')};
}

TEST_F(GatewayOutTest, ImportQueuesInternetCopiesAndDeliversLocalOnes) {
  SetUpGateway();
  // Imports without sending, so that the queue can be examined before the gateway empties it.
  po_->Write("Mailvane.imp", Lines(Posting()));
  const Outcome imported = Import();
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.out.find("1 queued for the SMTP gateway"), std::string::npos);
  // The local member has its copy as before; the Internet members, each
  // named once in any case, wait in one queued entry with the attachment.
  EXPECT_TRUE(po_->Exists("mailboxes/Jo Smith at HQ/0001.msg"));
  EXPECT_FALSE(po_->Exists("mailboxes/kim@example.net at Internet"));
  EXPECT_EQ(Queue(), (std::vector<std::string>{"0001.att", "0001.msg"}));
  // Takes the envelope up to and including the first blank line; the 4 covers the two line ends
  // found. The repeated address is listed once in its first spelling, and the local recipient is
  // absent because its copy is already delivered.
  const std::string queued = po_->Read("outbound/0001.msg");
  EXPECT_EQ(queued.substr(0, queued.find("\r\n\r\n") + 4),
            Lines({"Envelope-To: kim@example.net at Internet",
                   "Envelope-To: LEE@EXAMPLE.ORG AT INTERNET", ""}));
  // The bcc lines would show each member the others' addresses, so the stored message must not
  // hold them.
  EXPECT_EQ(queued.find("bcc:"), std::string::npos);
  EXPECT_EQ(po_->Read("outbound/0001.att/menu.pdf"), std::string("\x00\xff\r\n", 4));
  // The import file is emptied once handled; otherwise the next import would deliver and queue the
  // same posting again.
  EXPECT_EQ(po_->Read("Mailvane.imp"), "");
}

TEST_F(GatewayOutTest, WithoutGatewayIniInternetAddressesAreMailboxesAsBefore) {
  SetUpGateway();
  // Only Gateway.ini is taken away, while Mailvane.ini still names the SMTP gateway. This shows
  // that the presence of Gateway.ini is what switches queueing on.
  std::filesystem::remove(po_->PathOf("Gateway.ini"));
  po_->Write("Mailvane.imp", Lines(Posting()));
  ASSERT_EQ(Import().status, 0);
  EXPECT_TRUE(po_->Exists("mailboxes/kim@example.net at Internet/0001.msg"));
  EXPECT_FALSE(po_->Exists("outbound"));
}

TEST_F(GatewayOutTest, ListPostingGoesOutOnceWithListFieldsAndBounceSender) {
  SetUpGateway();
  const Outcome sent = ImportAndSend(Posting());
  ASSERT_EQ(sent.status, 0) << sent.err;
  ASSERT_EQ(Calls(), 1);
  // The "--" ends the options, so nothing after it can be read as one. Postfix's sendmail takes
  // -XV as a request to give each recipient an envelope sender of its own, which is the form of
  // bounce address gateway-in reads back. Both Internet members share one call.
  EXPECT_EQ(Args(1), (std::vector<std::string>{"-i", "-XV", "-f", "chat-bounces@lists.example.org",
                                               "--", "kim@example.net", "LEE@EXAMPLE.ORG"}));
  const ParsedMail mail = Mail(1);
  ASSERT_TRUE(mail.parsed);
  EXPECT_EQ(mail.from, "chat@lists.example.org");
  EXPECT_EQ(mail.to, "chat@lists.example.org");
  EXPECT_EQ(mail.subject, "[Chat] Lunch");
  // Taken from the block inside the text, so replies thread against the original posting. The
  // parser gives it without the angle brackets.
  EXPECT_EQ(mail.message_id, "abc@example.net");
  EXPECT_EQ(mail.Field("In-Reply-To"), "<parent@example.net>");
  // The two wrapped References lines have to come out as one field, joined by a single blank.
  EXPECT_EQ(mail.Field("References"), "<root@example.net> <parent@example.net>");
  // Built from the list's Description, its name in lower case and GateWayDomain.
  EXPECT_EQ(mail.Field("List-Id"), "Chat of the staff <chat.lists.example.org>");
  EXPECT_EQ(mail.Field("List-Post"), "<mailto:chat@lists.example.org>");
  EXPECT_EQ(mail.Field("List-Help"), "<mailto:postmaster@lists.example.org?body=HELP>");
  EXPECT_EQ(mail.Field("List-Subscribe"),
            "<mailto:postmaster@lists.example.org?body=SUBSCRIBE%20Chat>");
  EXPECT_EQ(mail.Field("List-Unsubscribe"),
            "<mailto:postmaster@lists.example.org?body=UNSUBSCRIBE%20Chat>");
  EXPECT_EQ(mail.Field("Precedence"), "list");
  // An empty string means the field is absent: a member's posting is not automatic mail, although
  // the server passes it on.
  EXPECT_EQ(mail.Field("Auto-Submitted"), "");
  EXPECT_EQ(mail.Field("X-Mailvane-Lists"), "Chat At Mailvane");
  // The posting's own date, not the clock's 22 December.
  EXPECT_NE(mail.Field("Date").find("21 Dec 2026 16:02:11"), std::string::npos);
  // The embedded block is gone from the text; the attachment is whole.
  EXPECT_EQ(mail.text_type, "text/plain");
  // The whole text is this one line, so neither the ^C codes nor the blank line after the block
  // may be left over.
  EXPECT_EQ(mail.text, "Who is in for lunch?\n");
  ASSERT_EQ(mail.attachments.size(), 1u);
  EXPECT_EQ(mail.attachments[0].first, "menu.pdf");
  EXPECT_EQ(mail.attachments[0].second, std::string("\x00\xff\r\n", 4));
  EXPECT_EQ(mail.attachment_types[0], "application/pdf");
  EXPECT_EQ(Queue(), std::vector<std::string>{});
  // A second run has nothing to send.
  EXPECT_EQ(Send().status, 0);
  // The count is still 1, so the sent entry really left the queue and members do not get the
  // posting twice.
  EXPECT_EQ(Calls(), 1);
}

// One kind of sender with the envelope and fields expected for it. An empty auto_submitted means
// the field must be missing, and list_fields covers both List-Id and "Precedence: list".
struct KindCase {
  const char* name;
  std::vector<std::string> gateway_ini;  // extra Gateway.ini lines
  std::vector<std::string> header;       // header lines of the import message
  std::string sender;                    // envelope sender expected
  std::string from;                      // From: expected
  std::string auto_submitted;
  bool list_fields;
};

TEST_F(GatewayOutTest, EnvelopeSenderAndFieldsFollowTheKindOfMail) {
  // The From line decides the kind. The server's own name gives postmaster-bounces and
  // auto-replied; a list name gives the list's bounce address and list fields; another local user
  // gives postmaster-bounces with neither. In BounceAddress, <list> becomes the lower-case list
  // name, so Chat gives owner-chat. In a local address the user's blank turns into a dot, and
  // Branch Office becomes branch-office; LocalAddressForm puts these parts in for %m and %p.
  const KindCase cases[] = {
      {"the server's reply",
       {},
       {"From: Postmaster At Mailvane", "To: kim@example.net at Internet", "Subject: Re: x"},
       "postmaster-bounces@lists.example.org",
       "postmaster@lists.example.org",
       "auto-replied",
       false},
      {"a digest from the list, bounce address configured",
       {"BounceAddress=owner-<list>@bounces.example.org"},
       {"From: Chat At Mailvane", "To: kim@example.net at Internet", "Subject: Digest of Chat"},
       "owner-chat@bounces.example.org",
       "chat@lists.example.org",
       "",
       true},
      {"a local user's mail forwarded, default local form",
       {},
       {"From: Kim Lee at Branch Office", "To: kim@example.net at Internet", "Subject: hi"},
       "postmaster-bounces@lists.example.org",
       "Kim Lee <Kim.Lee@branch-office.lists.example.org>",
       "",
       false},
      {"a local user's mail, local form configured",
       {"LocalAddressForm=%m@%p.example.com"},
       {"From: Kim Lee at Branch", "To: kim@example.net at Internet", "Subject: hi"},
       "postmaster-bounces@lists.example.org",
       "Kim Lee <Kim.Lee@branch.example.com>",
       "",
       false},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own post office: the script's numbering would otherwise go on, and
    // Calls() would no longer be 1.
    po_ = std::make_unique<PostOffice>();
    SetUpGateway(c.gateway_ini);
    std::vector<std::string> lines = {"Message:"};
    lines.insert(lines.end(), c.header.begin(), c.header.end());
    lines.insert(lines.end(), {"Contents:", "Hello"});
    ASSERT_EQ(ImportAndSend(lines, "Mailvane.adm").status, 0);
    ASSERT_EQ(Calls(), 1);
    EXPECT_EQ(Args(1)[3], c.sender);
    const ParsedMail mail = Mail(1);
    EXPECT_EQ(mail.from, c.from);
    EXPECT_EQ(mail.to, "kim@example.net");
    EXPECT_EQ(mail.Field("Auto-Submitted"), c.auto_submitted);
    // Compares in both directions, so list fields on mail that is not from a list fail as well as
    // missing ones.
    EXPECT_EQ(!mail.Field("List-Id").empty(), c.list_fields);
    EXPECT_EQ(mail.Field("Precedence") == "list", c.list_fields);
  }
}

// A server reply to any number of recipients, with "^B70" as a code line that must leave no trace
// in the sent text. "Done." ends the list, so a test can add further text lines at the back.
std::vector<std::string> Reply(const std::vector<std::string>& recipients,
                               const std::string& subject = "Re: commands") {
  std::vector<std::string> lines = {"Message:", "From: Postmaster At Mailvane"};
  for (const std::string& to : recipients) lines.push_back("To: " + to);
  lines.insert(lines.end(), {"Subject: " + subject, "Contents:", "^B70", "Done."});
  return lines;
}

TEST_F(GatewayOutTest, RefusedSubmissionStaysQueuedAndIsSentOnceLater) {
  SetUpGateway();
  // Only the first call has a line here. For the second, the script reads an empty status and
  // exits with 0, so the retry succeeds.
  po_->Write("statuses", Lines({"75"}));
  const Outcome refused = ImportAndSend(Reply({"kim@example.net at Internet"}), "Mailvane.adm");
  EXPECT_EQ(refused.status, 1);
  // The report joins the exit status with what the script wrote to standard error, so the operator
  // sees the mail server's own reason.
  EXPECT_NE(refused.err.find("not accepted by the mail server (exit status 75: fake: not now)"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(Queue(), std::vector<std::string>{"0001.msg"});
  const Outcome again = Send();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Calls(), 2);
  // The reply brings no Message-ID, so the gateway supplies one. It has to be the same on each
  // try, so that a receiver who did get the first one can recognise the second as a duplicate.
  EXPECT_EQ(Mail(2).Field("Message-Id"), Mail(1).Field("Message-Id"));
  EXPECT_EQ(Queue(), std::vector<std::string>{});
}

TEST_F(GatewayOutTest, RecipientLimitSplitsAndAcceptedBatchesAreNotSentAgain) {
  SetUpGateway({"RecipientLimit=2"});
  // The second batch is refused once: the first batch's two recipients
  // must not get the message again.
  po_->Write("statuses", Lines({"0", "75"}));
  // With a limit of 2, call 1 takes a and b and is accepted, and call 2 takes c and d and is
  // refused. The next run starts from there: call 3 repeats c and d, and call 4 takes e.
  const std::vector<std::string> all = {"a@x.org", "b@x.org", "c@x.org", "d@x.org", "e@x.org"};
  std::vector<std::string> recipients;
  for (const std::string& address : all) recipients.push_back(address + " at Internet");
  EXPECT_EQ(ImportAndSend(Reply(recipients), "Mailvane.adm").status, 1);
  EXPECT_EQ(Send().status, 0);
  std::vector<std::string> sent;
  for (int call = 1; call <= Calls(); ++call) {
    const std::vector<std::string> args = Args(call);
    if (call == 2) continue;  // refused
    // Five arguments come before the recipients, so the difference is the number of recipients in
    // this call.
    EXPECT_LE(args.size() - 5, 2u);
    sent.insert(sent.end(), args.begin() + 5, args.end());
  }
  EXPECT_EQ(Calls(), 4);
  // Comparing the full list in order shows that nobody was skipped or served twice, and that e was
  // not sent ahead of the refused batch.
  EXPECT_EQ(sent, all);
  EXPECT_EQ(Queue(), std::vector<std::string>{});
}

TEST_F(GatewayOutTest, RefusesToRunWithoutItsSettings) {
  struct Case {
    const char* name;
    std::string server_ini;
    bool gateway_ini;  // false: one that disagrees
    std::string message;
  };
  const Case cases[] = {
      {"no SMTPGateWay", ServerIni("", "lists.example.org"), true,
       "Mailvane.ini has no SMTPGateWay"},
      {"no GateWayDomain", ServerIni("Internet", ""), true, "Mailvane.ini has no GateWayDomain"},
      {"Gateway.ini naming another gateway", ServerIni(), false,
       "Gateway.ini names SMTPGateWay \"SMTP\", but Mailvane.ini has \"Internet\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    po_ = std::make_unique<PostOffice>();
    // Starts with working settings, because the import must first queue a message. The faulty
    // settings are written only afterwards, so it is the gateway run that meets them.
    SetUpGateway({}, ServerIni());
    po_->Write("Mailvane.adm", Lines(Reply({"kim@example.net at Internet"})));
    ASSERT_EQ(Import().status, 0);
    po_->Write("Mailvane.ini", c.server_ini);
    // The replacement file also has no Sendmail line, yet the expected complaint is about the two
    // gateway names that disagree.
    if (!c.gateway_ini) po_->Write("Gateway.ini", Lines({"[Gateway]", "SMTPGateWay=SMTP"}));
    const Outcome outcome = Send();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_EQ(Calls(), 0);
    // A refused run must cost no mail: the entry is still queued and can go out once the settings
    // are put right.
    EXPECT_EQ(Queue(), std::vector<std::string>{"0001.msg"});
  }
}

TEST_F(GatewayOutTest, PostOfficeCharactersBecomeEncodedHeadersAndDeclaredText) {
  SetUpGateway({"Charset=ISO-8859-1"});
  std::vector<std::string> reply = Reply({"kim@example.net at Internet"}, "Re: Caf\xe9 \xe0 midi");
  // The literal is split because a hex escape takes as many hex digits as follow: without the
  // break, the last "e" would be read as part of \xe9.
  reply.push_back(
      "Cr\xe8me br\xfbl\xe9"
      "e");
  ASSERT_EQ(ImportAndSend(reply, "Mailvane.adm").status, 0);
  const std::string raw = po_->Read("sent/1.eml");
  // Only the part with special characters is encoded; "Re: " stays readable in front of it.
  EXPECT_NE(raw.find("Subject: Re: =?iso-8859-1?"), std::string::npos) << raw;
  const ParsedMail mail = Mail(1);
  // The parser returns the subject in UTF-8, so the single byte E9 of the post office is now C3
  // A9.
  EXPECT_EQ(mail.subject, "Re: Caf\xc3\xa9 \xc3\xa0 midi");
  // Unlike the subject, the text keeps its original bytes. It is readable to the receiver because
  // the Content-Type checked below names the character set.
  EXPECT_EQ(mail.text,
            "Done.\nCr\xe8me br\xfbl\xe9"
            "e\n");
  EXPECT_NE(raw.find("Content-Type: text/plain; charset=ISO-8859-1"), std::string::npos);
}

TEST_F(GatewayOutTest, ControlBytesInHeaderTextBecomeBlanksAndStartNoField) {
  SetUpGateway();
  // A carriage return inside the subject could be taken for a line end, and the rest would then
  // become a Bcc field of its own.
  ASSERT_EQ(ImportAndSend(Reply({"kim@example.net at Internet"}, "Hi\rBcc: eve@evil.example\r"),
                          "Mailvane.adm")
                .status,
            0);
  const std::string raw = po_->Read("sent/1.eml");
  // Holds for the whole message, so it also shows that the gateway passes lines to sendmail ending
  // in a bare line feed.
  EXPECT_EQ(raw.find('\r'), std::string::npos);
  const ParsedMail mail = Mail(1);
  EXPECT_EQ(mail.Field("Bcc"), "");
  // Tests for a prefix, which leaves open whether the blank made from the last carriage return is
  // still there.
  EXPECT_EQ(mail.subject.find("Hi Bcc: eve@evil.example"), 0u) << mail.subject;
}

TEST_F(GatewayOutTest, UnusableRecipientsAreLeftOutAndReported) {
  SetUpGateway();
  // The second address has a blank before the @, and the third has no @ and would look like a
  // sendmail option. The good recipient must still be served.
  const Outcome sent = ImportAndSend(
      Reply({"kim@example.net at Internet", "two words@x.org at Internet", "-oQ/tmp at Internet"}),
      "Mailvane.adm");
  EXPECT_NE(sent.err.find("\"two words@x.org at Internet\" has no usable Internet address"),
            std::string::npos)
      << sent.err;
  ASSERT_EQ(Calls(), 1);
  EXPECT_EQ(Args(1),
            (std::vector<std::string>{"-i", "-XV", "-f", "postmaster-bounces@lists.example.org",
                                      "--", "kim@example.net"}));
  // A message with no recipient left is kept aside, not lost.
  const Outcome none = ImportAndSend(Reply({"<bad>@x.org at Internet"}), "Mailvane.adm");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(Calls(), 1);
  // Moved out of the queue into refused/, so later runs do not try it again but the message can
  // still be read.
  EXPECT_TRUE(po_->Exists("outbound/refused/0001.msg"));
}

}  // namespace
}  // namespace mailvane::po
