// gateway-in as a whole: Maildir files become mailbox messages the export
// reads, leave the Maildir only once written, stay with a reason when they
// cannot be converted or written, and are kept aside when they must not be
// answered; and what it hands over survives export and a server run.
#include "po/gateway_in.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "po/export.h"
#include "testing/post_office.h"

namespace mailvane::po {
namespace {

using testing::Lines;
using testing::PostOffice;
namespace fs = std::filesystem;

// Result of one gateway-in run. In these tests status is 1 when a file stayed in the Maildir or
// the settings were refused, and 0 when each file was handed over or kept aside.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Server settings shared by the tests. SMTPGateWay gives the name after " at " in converted
// Internet addresses, and File=00000001 is the base name of the member file and archive directory
// that the server tests write.
const std::vector<std::string> kServerIni = {"[Config]",
                                             "GateWayDomain=lists.example.org",
                                             "SMTPGateWay=Internet",
                                             "LogScreen=0",
                                             "",
                                             "[List Chat]",
                                             "Description=Chat",
                                             "Owner=Jo Smith at HQ",
                                             "File=00000001",
                                             "Type=O",
                                             "Archive=A",
                                             "Reply=List"};

class GatewayInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The posting's Date is 09:00:00 +0000 and the mailbox message must show 09:00:00 with no
    // zone, so local time has to be UTC on whatever machine runs the test.
    setenv("TZ", "UTC", 1);
    po_.Write("Mailvane.ini", Lines(kServerIni));
    // md/.Kept is left out on purpose: tests that look in it depend on the gateway creating it.
    for (const char* sub : {"md/new", "md/cur", "md/tmp", "inbox"}) {
      fs::create_directories(po_.PathOf(sub));
    }
  }

  Outcome GatewayIn() {
    std::ostringstream out;
    std::ostringstream err;
    // Dates are month first, so this is 1 March 2027. The time matters where mail has no Date of
    // its own: the bounce record is expected to carry 09:30:00.
    FixedClock clock(*ParseDateTime("03-01-2027 09:30:00"));
    // The po:: prefix is needed because the plain name finds this member function first. The paths
    // are the Maildir, the mailbox to fill and the post office holding the settings, in that
    // order.
    const int status =
        po::GatewayIn({po_.PathOf("md"), po_.PathOf("inbox"), po_.dir()}, clock, out, err);
    return {status, out.str(), err.str()};
  }

  std::vector<std::string> Inbox() { return po_.List("inbox"); }

  // GoogleTest builds a new fixture object for each test, so no files carry over from one test to
  // the next.
  PostOffice po_;
};

// A posting with text and a four-byte attachment. The text line starting with "Message:" looks
// like the keyword that opens a message in an import file, and has to come through as ordinary
// text.
constexpr const char* kPosting =
    "Return-Path: <bob@example.net>\nX-Original-To: chat@lists.example.org\n"
    "From: Bob <bob@example.net>\nTo: chat@lists.example.org\nSubject: Plans\n"
    "Date: Mon, 01 Mar 2027 09:00:00 +0000\nMessage-ID: <p1@example.net>\n"
    "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n"
    "--B\nContent-Type: text/plain\n\nSee the plan.\nMessage: not a keyword\n"
    "--B\nContent-Type: application/octet-stream; name=plan.bin\n"
    "Content-Transfer-Encoding: base64\n\nAAEC/w==\n--B--\n";

TEST_F(GatewayInTest, HandsOverKeepsAsideAndLeavesWhatItCannotConvert) {
  po_.Write("md/new/1.A.host", kPosting);
  // The ":2,S" part is Maildir flag data and must not reach the mailbox name, which becomes
  // 2.B.host.msg. Of the two X-Original-To fields and the two To addresses, the first
  // X-Original-To is expected to decide the *To line.
  po_.Write("md/cur/2.B.host:2,S",
            "X-Original-To: chat-request@lists.example.org\nX-Original-To: x@lists.example.org\n"
            "From: bob@example.net\nTo: chat@lists.example.org, chat-request@lists.example.org\n"
            "Subject: help\n\nINDEX Chat\n");
  // Answering an automatic reply could start two programs answering each other without end, so
  // this one may not reach the server.
  po_.Write("md/new/3.C.host",
            "From: bob@example.net\nTo: chat-request@lists.example.org\n"
            "Auto-Submitted: auto-replied\nSubject: Away\n\nI am away.\n");
  po_.Write("md/new/4.D.host", "To: chat@lists.example.org\n\nno sender\n");
  // The link points at an existing, readable file, so the refusal can only come from its being a
  // link and not from a missing target.
  fs::create_symlink(po_.PathOf("Mailvane.ini"), po_.PathOf("md/new/5.E.host"));

  const Outcome o = GatewayIn();
  // Two messages went through, but 4.D and 5.E stayed behind, and that is enough for status 1.
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(
      o.err.find(po_.PathOf("md/new/4.D.host") + ": no From: address; it stays in the Maildir\n"),
      std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find(po_.PathOf("md/new/5.E.host") +
                       ": a symbolic link, which the gateway does not follow"),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.out.find(po_.PathOf("md/new/3.C.host") + ": kept aside in " + po_.PathOf("md") +
                       "/.Kept, not handed to the server: automatic mail (Auto-Submitted: "
                       "auto-replied)\n"),
            std::string::npos)
      << o.out;
  // The two are 1.A and 2.B; the automatic reply that was kept aside is not counted.
  EXPECT_NE(o.out.find("2 messages handed over from"), std::string::npos) << o.out;

  // Attachments sit in a .att directory beside the .msg file of the same name. 2.B has no
  // attachment and so gets no directory.
  EXPECT_EQ(Inbox(), (std::vector<std::string>{"1.A.host.att", "1.A.host.msg", "2.B.host.msg"}));
  // The lines from "Received:" to the second blank line come after the header's own blank line, so
  // they are part of the text. That is how threading data travels through export and server, which
  // the later tests follow.
  EXPECT_EQ(
      po_.Read("inbox/1.A.host.msg"),
      Lines({"*To: chat@lists.example.org at Internet", "To: chat@lists.example.org at Internet",
             "From: bob@example.net at Internet", "Subject: Plans", "Date: 03-01-2027 09:00:00", "",
             "Received: by Internet from the Internet", "Message-ID: <p1@example.net>", "",
             "See the plan.", "Message: not a keyword"}));
  // The explicit length 4 is needed because the data starts with a zero byte, where a plain C
  // string would end.
  EXPECT_EQ(po_.Read("inbox/1.A.host.att/plan.bin"), std::string("\x00\x01\x02\xFF", 4));
  EXPECT_NE(po_.Read("inbox/2.B.host.msg").find("*To: chat-request@lists.example.org at Internet"),
            std::string::npos);
  // Only the two files named in the error output are left; the others were removed or moved once
  // dealt with.
  EXPECT_EQ(po_.List("md/new"), (std::vector<std::string>{"4.D.host", "5.E.host"}));
  EXPECT_EQ(po_.List("md/cur"), std::vector<std::string>{});
  EXPECT_EQ(po_.List("md/.Kept/cur"), std::vector<std::string>{"3.C.host"});

  // Handed over, the messages are what the export reads.
  FixedClock clock(*ParseDateTime("03-01-2027 10:00:00"));
  std::ostringstream out, err;
  EXPECT_EQ(ExportMailbox({po_.PathOf("inbox"), po_.dir()}, clock, out, err), 0) << err.str();
}

TEST_F(GatewayInTest, AMessageWrittenBeforeAnInterruptionIsReplacedNotRepeated) {
  po_.Write("md/new/1.A.host", kPosting);
  // An earlier hand-over was stopped after its files were in place and
  // before the Maildir file was removed.
  ASSERT_EQ(GatewayIn().status, 0);
  // Kept for a full comparison, since the second run must produce the same text and not just the
  // same file names.
  const std::string first = po_.Read("inbox/1.A.host.msg");
  // Putting the file back after a complete run gives the state of an interrupted one: output in
  // place, source still there.
  po_.Write("md/new/1.A.host", kPosting);
  ASSERT_EQ(GatewayIn().status, 0);
  // Mailbox names come from the Maildir name, so the second run overwrites the first one's files.
  // A name made from a counter would leave two copies, and the list would get the posting twice.
  EXPECT_EQ(Inbox(), (std::vector<std::string>{"1.A.host.att", "1.A.host.msg"}));
  EXPECT_EQ(po_.Read("inbox/1.A.host.msg"), first);
}

TEST_F(GatewayInTest, AMessageThatCannotBeWrittenStays) {
  po_.Write("md/new/1.A.host", kPosting);
  // A plain file blocks the path where the attachment directory has to be made, which makes
  // writing fail without touching permissions.
  po_.Write("inbox/1.A.host.att", "a file where the attachments go");
  const Outcome o = GatewayIn();
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find(po_.PathOf("md/new/1.A.host") + ": "), std::string::npos) << o.err;
  EXPECT_EQ(po_.List("md/new"), std::vector<std::string>{"1.A.host"});
  // Only the blocking file is there. A .msg left without its attachments would be exported as if
  // it were complete.
  EXPECT_EQ(Inbox(), std::vector<std::string>{"1.A.host.att"});
}

TEST_F(GatewayInTest, RefusesToRunWithoutTheServersGatewaySettings) {
  po_.Write("md/new/1.A.host", kPosting);
  po_.Write("Mailvane.ini", Lines({"[Config]", "GateWayDomain=lists.example.org"}));
  Outcome o = GatewayIn();
  EXPECT_EQ(o.status, 1);
  // rfind with position 0 tests for a prefix: the error output must begin with this text.
  EXPECT_EQ(o.err.rfind("mailvane-po: gateway-in: Mailvane.ini has no SMTPGateWay", 0), 0u)
      << o.err;
  // The full server settings come back first, so that the unknown Charset is the only thing left
  // to refuse.
  po_.Write("Mailvane.ini", Lines(kServerIni));
  po_.Write("Gateway.ini", Lines({"[Gateway]", "Charset=NO-SUCH-SET"}));
  o = GatewayIn();
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("the character set \"NO-SUCH-SET\" (Charset) is unknown"), std::string::npos)
      << o.err;
  // Checked after both refusals: the settings are judged before mail is touched, so the posting
  // still waits and nothing was written.
  EXPECT_EQ(po_.List("md/new"), std::vector<std::string>{"1.A.host"});
  EXPECT_EQ(Inbox(), std::vector<std::string>{});
}

// Threading: the block at the start of the text reaches the members'
// copies and the archive.
TEST_F(GatewayInTest, TheThreadingBlockSurvivesARunOfTheServer) {
  po_.InstallEnglish();
  // The member file takes its name from File= in the server settings. The second line is the
  // Internet member whose copy is looked for below.
  po_.Write("00000001.INI", Lines({"Jo Smith at HQ", "ann@example.net at Internet"}));
  // Writing a placeholder makes the archive directory exist; the loop that gathers the archive
  // skips it.
  po_.Write("00000001/.keep", "");
  po_.Write("md/new/1.A.host",
            "X-Original-To: chat@lists.example.org\nFrom: bob@example.net\n"
            "Subject: Re: Plans\nMessage-ID: <r1@example.net>\nIn-Reply-To: <p1@example.net>\n"
            "References: <p0@example.net> <p1@example.net>\n\nAgreed.\n");
  // The steps depend on this order: export reads what the gateway put in the inbox, and the server
  // run works on what export wrote. ASSERT stops the test at the step that failed.
  ASSERT_EQ(GatewayIn().status, 0);
  FixedClock clock(*ParseDateTime("03-01-2027 10:00:00"));
  std::ostringstream out, err;
  ASSERT_EQ(ExportMailbox({po_.PathOf("inbox"), po_.dir()}, clock, out, err), 0) << err.str();
  po_.RunOnce("03-01-2027 10:00:00");
  const std::string block = Lines({"Received: by Internet from the Internet",
                                   "Message-ID: <r1@example.net>", "In-Reply-To: <p1@example.net>",
                                   "References: <p0@example.net> <p1@example.net>", "", "Agreed."});
  const std::string copies = po_.Read("Mailvane.imp");
  EXPECT_NE(copies.find("bcc: ann@example.net at Internet\r\n"), std::string::npos) << copies;
  // Matching "Text item:" and the block as one string shows that the server puts nothing between
  // them.
  EXPECT_NE(copies.find("Text item: \r\n" + block), std::string::npos) << copies;
  const std::vector<std::string> archive = po_.List("00000001");
  // The test does not assume which file names the server picks for the archive, so it joins the
  // contents of everything but the placeholder.
  std::string archived;
  for (const std::string& name : archive) {
    if (name != ".keep") archived += po_.Read("00000001/" + name);
  }
  // The search starts at Message-ID, so the "Received:" line is neither required nor ruled out in
  // the archive.
  EXPECT_NE(archived.find(Lines({"Message-ID: <r1@example.net>", "In-Reply-To: <p1@example.net>",
                                 "References: <p0@example.net> <p1@example.net>", "", "Agreed."})),
            std::string::npos)
      << archived;
}

// Command mail from the Internet is answered, its threading block read
// as no command.
TEST_F(GatewayInTest, CommandMailIsAnsweredToItsInternetSender) {
  po_.InstallEnglish();
  po_.Write("00000001.INI", Lines({"Jo Smith at HQ"}));
  po_.Write("md/new/1.A.host",
            "X-Original-To: chat-request@lists.example.org\nFrom: bob@example.net\n"
            "Subject: join\nMessage-ID: <c1@example.net>\n\nSUBSCRIBE Chat\n");
  ASSERT_EQ(GatewayIn().status, 0);
  FixedClock clock(*ParseDateTime("03-01-2027 10:00:00"));
  std::ostringstream out, err;
  ASSERT_EQ(ExportMailbox({po_.PathOf("inbox"), po_.dir()}, clock, out, err), 0) << err.str();
  po_.RunOnce("03-01-2027 10:00:00");
  // An Internet SUBSCRIBE waits for the address's confirmation, sent to it.
  EXPECT_EQ(po_.Read("00000001.INI"), Lines({"Jo Smith at HQ"}));
  const std::string requests = po_.Read("Mailvane.imp");
  // The match ends after "CONFIRM " because the rest of the subject is not fixed by this test.
  EXPECT_NE(requests.find("To: bob@example.net at Internet\r\nDate: 03-01-2027 10:00:00\r\n"
                          "Subject: Chat - CONFIRM "),
            std::string::npos)
      << requests;
  const std::string replies = po_.Read("Mailvane.adm");
  EXPECT_NE(replies.find("To: bob@example.net at Internet\r\n"), std::string::npos) << replies;
  // Neither line of the threading block may turn up in the answer, as it could if the server had
  // taken them for commands.
  EXPECT_EQ(replies.find("Received:"), std::string::npos) << replies;
  EXPECT_EQ(replies.find("Message-ID:"), std::string::npos) << replies;
}

// A delivery report to a list's per-member bounce address becomes a bounce
// record the server counts; the report itself is kept aside.
TEST_F(GatewayInTest, ADeliveryReportBecomesABounceRecordTheServerCounts) {
  po_.InstallEnglish();
  po_.Write("00000001.INI", Lines({"Jo Smith at HQ", "dave@example.net at Internet"}));
  // The tag after the plus sign in X-Original-To spells the member's address with "=" for "@", and
  // Final-Recipient names the same member. The report has no Date field.
  po_.Write("md/new/1.A.host",
            "Return-Path: <>\nX-Original-To: chat-bounces+dave=example.net@lists.example.org\n"
            "From: MAILER-DAEMON@mx.example.net\nTo: chat-bounces@lists.example.org\n"
            "Subject: Undelivered Mail\nMIME-Version: 1.0\n"
            "Content-Type: multipart/report; report-type=delivery-status; boundary=R\n\n"
            "--R\nContent-Type: text/plain\n\nNo such user.\n--R\n"
            "Content-Type: message/delivery-status\n\nReporting-MTA: dns; mx.example.net\n\n"
            "Final-Recipient: rfc822; dave@example.net\nAction: failed\nStatus: 5.1.1\n--R--\n");
  const Outcome o = GatewayIn();
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("its 1 failed delivery handed to the server as a bounce record"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(po_.List("md/.Kept/cur"), std::vector<std::string>{"1.A.host"});
  EXPECT_EQ(Inbox(), std::vector<std::string>{"1.A.host-bounce.msg"});
  // The record's text is one quoted line: list, member address in post office form, kind of
  // failure and day. "Action: failed" with status 5.1.1 comes out as "permanent", and the Date is
  // the gateway's clock, 09:30:00.
  EXPECT_EQ(po_.Read("inbox/1.A.host-bounce.msg"),
            Lines({"To: PostMaster-BOUNCES at Mailvane", "From: MAILER-DAEMON at Internet",
                   "Subject: Delivery report from MAILER-DAEMON@mx.example.net",
                   "Date: 03-01-2027 09:30:00", "",
                   R"("Chat","dave@example.net at Internet","permanent","03-01-2027")"}));
  FixedClock clock(*ParseDateTime("03-01-2027 10:00:00"));
  std::ostringstream out, err;
  ASSERT_EQ(ExportMailbox({po_.PathOf("inbox"), po_.dir()}, clock, out, err), 0) << err.str();
  po_.RunOnce("03-01-2027 10:00:00");
  const std::string scores = po_.Read("Bounces.ini");
  // Only the address and the day are looked for, so the test does not depend on how the server
  // lays out its scores.
  EXPECT_NE(scores.find("dave@example.net at Internet"), std::string::npos) << scores;
  EXPECT_NE(scores.find("03-01-2027"), std::string::npos) << scores;
}

}  // namespace
}  // namespace mailvane::po
