/*
 * Checks the way of an Internet message into the post office. Raw bytes are converted into an
 * InternetMail, or refused with a reason; the result is then tested for mail to be kept aside, its
 * recipients are split into groups, and header lines are made for a group. One context with the
 * gateway, the domain, the lists and the character set goes into the steps from conversion to
 * header lines. For both the conversion and the keeping aside, an empty reason means that the mail
 * goes on.
 */
#include "po/internet_mail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "po/gateway_in.h"

namespace mailvane::po {
namespace {

GatewayContext Context(const std::string& charset = "UTF-8") {
  GatewayContext context;
  context.smtp_gateway = "Internet";
  context.domain = "lists.example.org";
  context.list_proc_name = "Postmaster,Mailvane,ListServ";
  context.lists = {"Chat", "Tech"};
  context.charset = charset;
  return context;
}

// A message from bob to the chat list, with extra header lines and a body.
std::string Mail(const std::string& header, const std::string& body = "Hello.\n") {
  // The added "\n" ends the header, so extra header lines must bring their own line ends. With no
  // extra lines it directly follows the X-Original-To: line and still makes the empty line before
  // the body.
  return "From: Bob Example <bob@example.net>\n"
         "X-Original-To: chat@lists.example.org\n" +
         header + "\n" + body;
}

// A refused message is reported as a failure but does not stop the test, so the caller goes on
// with whatever the conversion left in mail.
InternetMail Converted(const std::string& bytes, const GatewayContext& context = Context()) {
  InternetMail mail;
  const std::string problem = ConvertInternetMail(bytes, context, mail);
  EXPECT_EQ(problem, "");
  return mail;
}

class InternetMailTest : public ::testing::Test {
 protected:
  // Dates are expected in local time, so the zone is fixed, replacing one already set; otherwise
  // the results would depend on the machine.
  void SetUp() override { setenv("TZ", "UTC", 1); }
};

// The sources of recipients are ranked: X-Original-To:, then Delivered-To:, then To: and Cc:
// together. A lower source is not mixed in once a higher one gave an address, so chat-request and
// tech are left out in the first case.
TEST_F(InternetMailTest, TakesTheSenderAndTheListDomainsEnvelopeRecipients) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> recipients;
  };
  // Addresses are compared without regard to case but keep their spelling. In the last case CHAT@
  // repeats chat@ and is dropped, the first spelling stays, and the members of the group
  // "friends:" are taken one by one.
  const Case cases[] = {
      {"the mail server's record first",
       "X-Original-To: Chat@Lists.Example.org\nDelivered-To: chat@lists.example.org\n"
       "Delivered-To: chat-request@lists.example.org\nFrom: \"Bob, Jr.\" <bob@example.net>\n"
       "To: tech@lists.example.org\n\nHi\n",
       {"Chat@Lists.Example.org"}},
      {"Delivered-To without X-Original-To",
       "Delivered-To: tech@lists.example.org\nFrom: bob@example.net\n"
       "To: chat@lists.example.org\n\nHi\n",
       {"tech@lists.example.org"}},
      {"else To: and Cc: of the domain, each once, others left out",
       "From: bob@example.net\nTo: Chat <chat@lists.example.org>, ann@example.net\n"
       "Cc: friends: tech@lists.example.org, CHAT@lists.example.org;\n\nHi\n",
       {"chat@lists.example.org", "tech@lists.example.org"}},
  };
  for (const Case& c : cases) {
    InternetMail mail = Converted(c.bytes);
    EXPECT_EQ(mail.sender, "bob@example.net") << c.name;
    EXPECT_EQ(mail.recipients, c.recipients) << c.name;
  }
}

TEST_F(InternetMailTest, RefusesMailThePostOfficeCannotCarry) {
  struct Case {
    std::string bytes;
    std::string reason;
  };
  // The quoted sender holds " at ", which is what separates mailbox and post office in a post
  // office address. The reason repeats the address with its own quotes, hence the doubled quote
  // mark.
  const Case cases[] = {
      {"To: chat@lists.example.org\n\nHi\n", "no From: address"},
      {"From: \"x at Mailvane\"@example.net\nTo: chat@lists.example.org\n\nHi\n",
       "a From: address the post office cannot carry: \"\"x at Mailvane\"@example.net\""},
      {"From: bob@example.net\nTo: ann@example.net\n\nHi\n", "no recipient of lists.example.org"},
  };
  for (const Case& c : cases) {
    InternetMail mail;
    EXPECT_EQ(ConvertInternetMail(c.bytes, Context(), mail), c.reason);
  }
  // Here the message is good and the context is at fault, so the case stands outside the table,
  // which uses the default context.
  InternetMail mail;
  EXPECT_EQ(ConvertInternetMail(Mail(""), Context("NO-SUCH-CHARSET"), mail),
            "the post office's character set \"NO-SUCH-CHARSET\" is unknown");
}

TEST_F(InternetMailTest, DecodesSubjectDateAndPriority) {
  struct Case {
    std::string header;
    std::string subject, date, priority;
  };
  // The date is written month first and moved to the fixed zone: 09:57:28 at +0200 becomes
  // 07:57:28. A date that cannot be read gives an empty string, not a refusal. The encoded CR and
  // LF each become one space, so two spaces stand before "From:".
  const Case cases[] = {
      {"Subject: =?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=\nDate: Fri, 25 Dec 2026 09:57:28 +0200\n"
       "Importance: High\n",
       "Grüße aus Köln", "12-25-2026 07:57:28", "Urgent"},
      {"Subject: =?UTF-8?B?4oKsIDEwMA==?= and more\nX-Priority: 5 (Lowest)\n", "€ 100 and more", "",
       "Low"},
      // An encoded line end cannot split the subject into header lines.
      {"Subject: =?UTF-8?Q?a=0D=0AFrom:_x?=\nX-Priority: 3\nDate: not a date\n", "a  From: x", "",
       "Normal"},
  };
  for (const Case& c : cases) {
    InternetMail mail = Converted(Mail(c.header));
    EXPECT_EQ(mail.subject, c.subject) << c.header;
    EXPECT_EQ(mail.date, c.date) << c.header;
    EXPECT_EQ(mail.priority, c.priority) << c.header;
  }
}

TEST_F(InternetMailTest, DecodesTheTextAndTakesOtherPartsAsAttachments) {
  struct Case {
    const char* name;
    std::string header, body;
    std::vector<std::string> text;
    // File name and decoded bytes of each attachment, in the order of the parts.
    std::vector<std::pair<std::string, std::string>> attachments;
  };
  const std::string multipart =
      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n";
  // The last line end closes a line and opens no new one, but a second one gives an empty line, as
  // after "Kim". A soft line break, "=" at the end of a line, joins two lines. In a multipart the
  // line end before a boundary belongs to the boundary, so notes.txt holds "note" without one; its
  // disposition makes it an attachment although it is plain text.
  const Case cases[] = {
      {"quoted-printable ISO-8859-1",
       "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: "
       "quoted-printable\n",
       "Sch=F6ne Gr=FC=DFe,=\n Kim\r\n\r\n",
       {"Schöne Grüße, Kim", ""},
       {}},
      {"base64 UTF-8",
       "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n",
       "4oKsIGFuZCDDqQpsaW5lIDI=\n",
       {"€ and é", "line 2"},
       {}},
      {"undeclared 8-bit text passes through", "", "caf\xC3\xA9\n", {"café"}, {}},
      {"attachments with their names, a message as message.eml",
       multipart,
       "--B\nContent-Type: text/plain\n\nSee attached.\n--B\n"
       "Content-Type: application/pdf; name=\"report 1.pdf\"\nContent-Transfer-Encoding: base64\n\n"
       "JVBERi0=\n--B\nContent-Type: text/plain\nContent-Disposition: attachment; "
       "filename=notes.txt\n\nnote\n--B\nContent-Type: message/rfc822\n\nFrom: x@y\n\nInner\n"
       "--B--\n",
       {"See attached."},
       {{"report 1.pdf", "%PDF-"}, {"notes.txt", "note"}, {"message.eml", "From: x@y\n\nInner"}}},
      {"an alternative gives its plain text, the HTML is no attachment",
       "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=A\n",
       "--A\nContent-Type: text/html\n\n<p>Rich</p>\n--A\nContent-Type: text/plain\n\nPlain\n"
       "--A--\n",
       {"Plain"},
       {}},
      {"HTML-only mail as readable text",
       "Content-Type: text/html; charset=iso-8859-1\n",
       "<html><head><style>p{}</style></head><body><p>Caf&eacute;? No: caf\xE9 &amp; "
       "<b>tea</b></p><p>See <a href=\"http://x.example/\">this</a></p></body></html>\n",
       {"Café? No: café & tea", "", "See this <http://x.example/>"},
       {}},
  };
  for (const Case& c : cases) {
    InternetMail mail = Converted(Mail(c.header, c.body));
    EXPECT_EQ(mail.text, c.text) << c.name;
    std::vector<std::pair<std::string, std::string>> attachments;
    // Plain pairs let the whole list be compared at once and printed on a failure.
    for (const AttachmentData& a : mail.attachments) attachments.emplace_back(a.name, a.bytes);
    EXPECT_EQ(attachments, c.attachments) << c.name;
    EXPECT_EQ(mail.changed_characters, 0u) << c.name;
  }
}

// Characters are counted, not bytes. The euro sign in the subject and the one in the body each
// become EUR, and the Chinese character becomes "?", which makes 3; the ö has a place in CP850 and
// does not count.
TEST_F(InternetMailTest, ConvertsIntoThePostOfficesCharsetAndCountsWhatChanged) {
  const std::string bytes =
      Mail("Subject: =?UTF-8?Q?K=C3=B6ln_=E2=82=AC?=\nContent-Type: text/plain; charset=utf-8\n",
           "K\xC3\xB6ln \xE2\x82\xAC \xE4\xB8\xAD\n");
  InternetMail mail = Converted(bytes, Context("CP850"));
  EXPECT_EQ(mail.subject, "K\x94ln EUR");
  // Stops the test here if there is no text, since the next check reads the first line.
  ASSERT_FALSE(mail.text.empty());
  EXPECT_EQ(mail.text[0], "K\x94ln EUR ?");
  EXPECT_EQ(mail.changed_characters, 3u);
  // Bytes that are no character of the declared charset are counted too.
  mail = Converted(Mail("Content-Type: text/plain; charset=utf-8\n", "bad \xFF byte\n"));
  // The three bytes are U+FFFD, the replacement character, in UTF-8; the one bad byte counts as
  // one change.
  EXPECT_EQ(mail.text[0], "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(mail.changed_characters, 1u);
}

// The block opens with a Received: line even when the message has no ids to carry. Comments such
// as "(Bob's)" are left out, and folded References: are joined into one line with single spaces.
TEST_F(InternetMailTest, CarriesTheThreadingFieldsInABlock) {
  InternetMail mail =
      Converted(Mail("Message-ID: <abc@example.net>\nIn-Reply-To: <p1@example.net> (Bob's)\n"
                     "References: <p0@example.net>\n <p1@example.net>\n"));
  EXPECT_EQ(mail.thread_block,
            (std::vector<std::string>{
                "Received: by Internet from the Internet", "Message-ID: <abc@example.net>",
                "In-Reply-To: <p1@example.net>", "References: <p0@example.net> <p1@example.net>"}));
  mail = Converted(Mail(""));
  EXPECT_EQ(mail.thread_block,
            (std::vector<std::string>{"Received: by Internet from the Internet"}));
}

// Each message must convert without a problem first; keeping it aside is a separate decision made
// on the converted mail.
TEST_F(InternetMailTest, TellsApartMailThatMustNotBeAnswered) {
  struct Case {
    std::string bytes;
    std::string kept;  // "" when handed to the server
  };
  const std::string to_request = "X-Original-To: chat-request@lists.example.org\n";
  // The value "No" of Auto-Submitted: is matched without regard to case and lets the mail through.
  // Precedence: is weighed together with the recipient: bulk mail to chat passes, while junk to
  // chat-request or list mail to nolist is kept.
  const Case cases[] = {
      {Mail("Auto-Submitted: auto-replied\n"), "automatic mail (Auto-Submitted: auto-replied)"},
      {Mail("Auto-Submitted: No\n"), ""},
      {"Return-Path: <>\n" + Mail(""), "a report of a mail server (empty return path)"},
      {"From: MAILER-DAEMON@mx.example.net\nTo: chat@lists.example.org\n\nx\n",
       "a report of a mail server (MAILER-DAEMON@mx.example.net)"},
      {Mail("Content-Type: multipart/report; report-type=delivery-status; boundary=R\n",
            "--R\n\nx\n--R--\n"),
       "a report of a mail server (multipart/report)"},
      {"From: chat@lists.example.org\nTo: tech@lists.example.org\n\nx\n",
       "the server's own mail coming back (chat@lists.example.org)"},
      // Bulk and list mail reach a list (a list's posting from another list
      // server), never a command mailbox.
      {Mail("Precedence: bulk\n"), ""},
      {Mail("List-Id: <other.example.net>\n"), ""},
      {"From: bob@example.net\n" + to_request + "Precedence: junk\n\nhelp\n",
       "Precedence: junk to chat-request@lists.example.org, which is no list"},
      {"From: bob@example.net\nX-Original-To: nolist@lists.example.org\nPrecedence: list\n\nx\n",
       "Precedence: list to nolist@lists.example.org, which is no list"},
  };
  for (const Case& c : cases) {
    InternetMail mail = Converted(c.bytes);
    EXPECT_EQ(KeptAsideReason(mail, Context()), c.kept) << c.bytes;
  }
}

// A -request address and the server's own name each get a group to themselves, while list and
// -owner addresses share one. The mail is filled in by hand, as neither function needs the raw
// bytes.
TEST_F(InternetMailTest, CommandAddressesBecomeMessagesOfTheirOwn) {
  InternetMail mail;
  mail.sender = "bob@example.net";
  mail.recipients = {"chat@lists.example.org", "chat-request@lists.example.org",
                     "tech-owner@lists.example.org", "ListServ@lists.example.org"};
  const auto groups = RecipientGroups(mail, Context());
  EXPECT_EQ(groups, (std::vector<std::vector<std::string>>{
                        {"chat@lists.example.org", "tech-owner@lists.example.org"},
                        {"chat-request@lists.example.org"},
                        {"ListServ@lists.example.org"}}));
  mail.subject = "Hi";
  mail.date = "12-25-2026 09:57:28";
  mail.priority = "Urgent";
  // Each recipient of the group gets a "*To:" line, and only the first also appears in "To:". The
  // gateway's name from the context is added behind every address, the sender's included.
  EXPECT_EQ(MailboxHeader(mail, groups[0], Context()),
            (std::vector<std::string>{"*To: chat@lists.example.org at Internet",
                                      "*To: tech-owner@lists.example.org at Internet",
                                      "To: chat@lists.example.org at Internet",
                                      "From: bob@example.net at Internet", "Subject: Hi",
                                      "Date: 12-25-2026 09:57:28", "Priority: Urgent"}));
}

// The flags from the colon on are cut off. Slashes, backslashes and spaces are replaced one for
// one by underscores, and a leading dot gets an "m" in front, as Unix would treat such a file as
// hidden.
TEST(MailboxNameTest, IsTheMaildirUniquePartMadeSafe) {
  EXPECT_EQ(MailboxNameOf("1700000000.V801I2M3.host:2,S"), "1700000000.V801I2M3.host");
  EXPECT_EQ(MailboxNameOf("a/b\\c d"), "a_b_c_d");
  EXPECT_EQ(MailboxNameOf(".hidden"), "m.hidden");
}

}  // namespace
}  // namespace mailvane::po
