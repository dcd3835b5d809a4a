// Delivery reports to a list's bounce address become the server's bounce
// record lines: the member from the variable envelope return path or the
// report's recipient fields, permanent or temporary from Action: or
// Status:, nothing for mail that is no failure report for a list.
#include "po/delivery_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mailvane::po {
namespace {

// The first and third strings show up in each expected line: "Internet" after the member's " at ",
// the date as the last field. The two bounce addresses are built differently, one with the list's
// name first and one with it last, so a case shows that a list is found by its whole address and
// not by one naming pattern.
const BounceContext kContext{
    "Internet",
    {{"Chat", "chat-bounces@lists.example.org"}, {"Staff", "owner-staff@lists.example.org"}},
    "03-01-2027",
    "PostMaster-BOUNCES at Mailvane"};

// A report with one recipient block of the given fields.
std::string Report(const std::string& fields, const std::string& report_type = "delivery-status",
                   const std::string& status_type = "message/delivery-status") {
  // The blank line after Reporting-MTA: ends the fields about the whole message, so `fields`
  // starts the first recipient block, and a blank line inside `fields` starts another one. The To:
  // header names the Chat list whatever the case is about.
  return "From: MAILER-DAEMON@mx.example.net\nTo: chat-bounces@lists.example.org\n"
         "Subject: Undelivered Mail\nMIME-Version: 1.0\n"
         "Content-Type: multipart/report; report-type=" +
         report_type +
         "; boundary=R\n\n--R\nContent-Type: text/plain\n\nYour mail could not be delivered.\n"
         "--R\nContent-Type: " +
         status_type + "\n\nReporting-MTA: dns; mx.example.net\n\n" + fields +
         "\n--R\nContent-Type: text/rfc822-headers\n\nSubject: Plans\n--R--\n";
}

TEST(DeliveryReportTest, ReportsBecomeFailedDeliveries) {
  // The report blames dave while the cases with a VERP address expect ann, so a line naming ann
  // proves that the envelope address wins over the report's own fields.
  const std::string failed =
      "Final-Recipient: rfc822; dave@example.net\nAction: failed\nStatus: 5.1.1\n";
  const std::string two =
      "Original-Recipient: rfc822;Dave@Example.NET\nFinal-Recipient: rfc822; d@mx.example.net\n"
      "Action: failed\nStatus: 5.1.1\n\nFinal-Recipient: rfc822; <kim@example.org>\n"
      "Action: delayed\nStatus: 4.4.1\n\nFinal-Recipient: rfc822; lee@example.org\n"
      "Action: delivered\nStatus: 2.0.0\n";
  struct Case {
    const char* name;
    std::string bytes;
    // The envelope recipients handed to the reader next to the mail. They pick the list: the Staff
    // case still carries a To: header for Chat.
    std::vector<std::string> recipients;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"VERP names the member",
       Report(failed),
       {"chat-bounces+ann=example.com@lists.example.org"},
       {R"("Chat","ann@example.com at Internet","permanent","03-01-2027")"}},
      {"VERP of another bounce form, temporary",
       Report("Action: delayed\nStatus: 4.4.7\n"),
       {"OWNER-STAFF+kim=x.example.org@Lists.Example.Org"},
       {R"("Staff","kim@x.example.org at Internet","temporary","03-01-2027")"}},
      {"no VERP: the recipient fields, Original- first",
       Report(two),
       {"chat-bounces@lists.example.org"},
       {R"("Chat","Dave@Example.NET at Internet","permanent","03-01-2027")",
        R"("Chat","kim@example.org at Internet","temporary","03-01-2027")"}},
      {"Status: decides without a known Action",
       Report("Final-Recipient: rfc822; bo@x.org\nAction: whatever\nStatus: 5.2.2\n"),
       {"chat-bounces@lists.example.org"},
       {R"("Chat","bo@x.org at Internet","permanent","03-01-2027")"}},
      {"a delivered report is no failure",
       Report("Final-Recipient: rfc822; lee@example.org\nAction: delivered\nStatus: 2.0.0\n"),
       {"chat-bounces+lee=example.org@lists.example.org"},
       {}},
      {"not a delivery status report",
       Report(failed, "disposition-notification"),
       {"chat-bounces+ann=example.com@lists.example.org"},
       {}},
      {"a plain message",
       "From: a@b.org\nSubject: hi\n\nAction: failed\n",
       {"chat-bounces+ann=example.com@lists.example.org"},
       {}},
      {"a mail server's notice of its own form to a VERP address",
       "Return-Path: <>\nFrom: MAILER-DAEMON@mx.example.net\nSubject: failure notice\n\n"
       "<ann@example.com>:\nSorry, no mailbox here by that name.\n",
       {"chat-bounces+ann=example.com@lists.example.org"},
       {R"("Chat","ann@example.com at Internet","permanent","03-01-2027")"}},
      {"a daemon's notice without a return path line",
       "From: postmaster@mx.example.net\nSubject: failure notice\n\nNo such user.\n",
       {"chat-bounces+ann=example.com@lists.example.org"},
       {R"("Chat","ann@example.com at Internet","permanent","03-01-2027")"}},
      {"a vacation reply to a VERP address",
       "Return-Path: <>\nFrom: ann@example.com\nAuto-Submitted: auto-replied\n"
       "Subject: Away\n\nI am away.\n",
       {"chat-bounces+ann=example.com@lists.example.org"},
       {}},
      {"a mail server's notice of its own form without VERP",
       "Return-Path: <>\nFrom: MAILER-DAEMON@mx.example.net\n\nNo such user.\n",
       {"chat-bounces@lists.example.org"},
       {}},
      {"for no list's bounce address", Report(failed), {"chat@lists.example.org"}, {}},
      {"VERP of another domain", Report(failed), {"chat-bounces+ann=example.com@evil.org"}, {}},
      {"a recipient the post office cannot carry",
       Report("Final-Recipient: rfc822; \"a b\"@x.org\nAction: failed\n"),
       {"chat-bounces@lists.example.org"},
       {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    for (const FailedDelivery& failure : ReadDeliveryReport(c.bytes, c.recipients, kContext)) {
      lines.push_back(BounceRecordLine(failure, kContext));
    }
    // Whole vectors are compared, so a surplus, missing or reordered line fails too. The loop goes
    // on after a failure, and the name tells which case it was.
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

}  // namespace
}  // namespace mailvane::po
