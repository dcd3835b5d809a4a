/*
 * Checks how addresses are recognised and rewritten on their way through the gateways. The
 * functions take plain Settings or Config values, so no post office is set up. Smtp lines are
 * first recognised and then rewritten, while the other two functions do both in one call.
 */
#include "gateway/address_adjust.h"

#include <gtest/gtest.h>

namespace mailvane {
namespace {

TEST(SmtpRewriteTest, RecipientLinesOfTheSmtpGateway) {
  Settings s;
  EXPECT_FALSE(IsSmtpRecipientLine(s, "*TO: CHAT@EXAMPLE.ORG AT INTERNET"));
  // With no gateway set, the same line was refused above.
  s.smtp_gateway = "Internet";
  EXPECT_TRUE(IsSmtpRecipientLine(s, "*TO: CHAT@EXAMPLE.ORG AT INTERNET"));
  EXPECT_TRUE(IsSmtpRecipientLine(s, "*CC: X AT INTERNET"));
  EXPECT_FALSE(IsSmtpRecipientLine(s, "TO: X AT INTERNET"));
  EXPECT_FALSE(IsSmtpRecipientLine(s, "*TO: X AT HQ"));
  // Without a post office the line is the primary gateway's, in any case.
  EXPECT_FALSE(IsSmtpRecipientLine(s, "*TO: X"));
  s.smtp_gateway = "MAILVANE";
  EXPECT_TRUE(IsSmtpRecipientLine(s, "*TO: X"));
  s.smtp_gateway = "Internet";
  // The star and everything from the @ on are dropped, and the keyword keeps its case.
  EXPECT_EQ(SmtpRecipientRewrite(s, "*To: chat@example.org at Internet"), "To: chat At Mailvane");
  EXPECT_EQ(SmtpRecipientRewrite(s, "*cC: chat at Internet"), "cC: chat At Mailvane");
}

// The prefix picks the new post office, but only for addresses at CSERVE; CSINET: is just removed.
TEST(CServeAdjustTest, CompuServeForms) {
  Trace trace;
  Settings s;
  EXPECT_EQ(CServeAdjust(trace, s, "INTERNET:jo@example.org at CSERVE"),
            "jo@example.org at Internet");
  EXPECT_EQ(CServeAdjust(trace, s, "internet:jo@example.org at cserve"),
            "jo@example.org at Internet");
  EXPECT_EQ(CServeAdjust(trace, s, "X400:c=us;a=x at CSERVE"), "c=us;a=x at X400");
  EXPECT_EQ(CServeAdjust(trace, s, "CSINET:70000,123 at CSERVE"), "70000,123 at CSERVE");
  EXPECT_EQ(CServeAdjust(trace, s, "INTERNET:jo@example.org at HQ"),
            "INTERNET:jo@example.org at HQ");
}

TEST(AdjustMajorDomoTest, RequestAndOwnerAddresses) {
  Trace trace;
  Config config;
  config.lists.resize(1);
  config.lists[0].name = "Chat";
  config.lists[0].owner = "Jo At HQ";
  AdminAddress kind;
  EXPECT_EQ(AdjustMajorDomo(trace, config, "chat-request", &kind), "chat");
  EXPECT_EQ(kind, AdminAddress::kRequest);
  EXPECT_EQ(AdjustMajorDomo(trace, config, "CHAT-Owner", &kind), "Jo At HQ");
  EXPECT_EQ(kind, AdminAddress::kOwner);
  // A plain list name must reset kind, which still holds kOwner here. Unknown lists give an empty
  // text even with a known suffix.
  EXPECT_EQ(AdjustMajorDomo(trace, config, "chat", &kind), "");
  EXPECT_EQ(kind, AdminAddress::kNone);
  EXPECT_EQ(AdjustMajorDomo(trace, config, "news-request"), "");
  EXPECT_EQ(AdjustMajorDomo(trace, config, "news-owner"), "");
}

}  // namespace
}  // namespace mailvane
