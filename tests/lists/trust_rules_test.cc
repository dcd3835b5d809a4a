// The small rules the trust of Internet mail rests on: who is an Internet
// sender and who the gateway itself, the form of a confirmation code and
// where a reply carries it, and the lines of a bounce record.
#include <gtest/gtest.h>

#include <set>

#include "config/settings.h"
#include "lists/authority.h"
#include "lists/bounce_scores.h"
#include "lists/confirmations.h"
#include "support/random_token.h"

namespace mailvane {
namespace {

// The post office decides who is an Internet sender: it must equal the whole gateway name, with
// case and outer blanks ignored, so "SMTPGW2" doesn't match. The gateway itself is also an
// Internet sender, with "Gateway" as its mailbox. An empty mailbox at the gateway still counts as
// Internet, but not as the gateway.
TEST(TrustRulesTest, InternetSendersAndTheGatewayItself) {
  Settings s;
  s.smtp_gateway = "SMTPGW";
  const struct {
    const char* address;
    bool internet;
    bool gateway;
  } cases[] = {
      {"kim@far.example at SMTPGW", true, false},
      {"  kim@far.example AT smtpgw  ", true, false},
      {"Gateway at SMTPGW", true, true},
      {"Gateway at SMTPGW2", false, false},
      {"kim@far.example at HQ", false, false},
      {"Kim at HQ", false, false},
      {"SMTPGW", false, false},  // no post office at all
      {" at SMTPGW", true, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsInternetSender(s, c.address), c.internet) << c.address;
    EXPECT_EQ(IsGatewaySender(s, c.address), c.gateway) << c.address;
  }
  // Without a gateway nobody comes from the Internet.
  s.smtp_gateway = "";
  // The address ends in an empty post office, which would equal the empty gateway name if the two
  // were simply compared.
  EXPECT_FALSE(IsInternetSender(s, "kim@far.example at "));
  EXPECT_FALSE(IsGatewaySender(s, "Gateway at "));
  // The password state an Internet sender needs.
  s.smtp_gateway = "SMTPGW";
  // A local sender gets by with kNotNeeded, but an Internet sender needs kAccepted. A password
  // that was needed and not given fails for local senders as well.
  EXPECT_TRUE(PasswordStateSuffices(s, "Kim at HQ", PasswordState::kNotNeeded));
  EXPECT_FALSE(PasswordStateSuffices(s, "kim@x at SMTPGW", PasswordState::kNotNeeded));
  EXPECT_TRUE(PasswordStateSuffices(s, "kim@x at SMTPGW", PasswordState::kAccepted));
  EXPECT_FALSE(PasswordStateSuffices(s, "Kim at HQ", PasswordState::kNotGiven));
}

TEST(TrustRulesTest, TokensAreRandomAndStoredOnlyHashed) {
  std::set<std::string> tokens;
  for (int i = 0; i < 64; ++i) {
    const std::string token = RandomToken();
    EXPECT_TRUE(IsTokenForm(token)) << token;
    tokens.insert(token);
  }
  // A set drops duplicates, so 64 elements mean that no two tokens were equal. It also makes the
  // first and the last element, used below, two different tokens.
  EXPECT_EQ(tokens.size(), 64u);
  const std::string token = *tokens.begin();
  std::string lower = token;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The hash ignores case, so a code typed back in lower case still matches.
  EXPECT_EQ(TokenHash(token), TokenHash(lower));
  EXPECT_NE(TokenHash(token), TokenHash(*tokens.rbegin()));
  EXPECT_EQ(TokenHash(token).find(token), std::string::npos);
  EXPECT_EQ(TokenHash(token).find_first_of("\",$ "), std::string::npos);
  // The form is exactly 32 hexadecimal digits: these are an empty text, 31 digits, 33 digits, and
  // 32 characters ending in G.
  for (const char* bad :
       {"", "0123456789ABCDEF0123456789ABCDE", "0123456789ABCDEF0123456789ABCDEFF",
        "0123456789ABCDEF0123456789ABCDEG"}) {
    EXPECT_FALSE(IsTokenForm(bad)) << bad;
  }
}

// A token counts when it follows the word CONFIRM, in any case, after at least one blank; text may
// come before and after. A CONFIRM followed by something else doesn't end the search, so "CONFIRM
// soon, CONFIRM " still gives the second one's token. Cutting two digits off leaves 30, which is
// no token, and a token without the word gives an empty result.
TEST(TrustRulesTest, TheTokenOfAReplysSubject) {
  const std::string t = "0123456789ABCDEF0123456789ABCDEF";
  const struct {
    std::string subject;
    std::string token;
  } cases[] = {
      {"Re: Chat - CONFIRM " + t, t},
      {"AW: Re: chat - confirm " + t + " (was: something)", t},
      {"CONFIRM  " + t, t},
      {"Re: CONFIRM soon, CONFIRM " + t, t},
      {"Re: Chat - CONFIRM " + t.substr(2), ""},
      {"Re: Chat - CONFIRM" + t, ""},
      {"Re: " + t, ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TokenOfSubject(c.subject), c.token) << c.subject;
}

// A record has exactly four fields: list, address, kind and date. Quotes are optional, blanks
// around fields are ignored, and the kind must be "permanent" or "temporary" in any case. An empty
// list or address makes the line unreadable.
TEST(TrustRulesTest, BounceRecordLines) {
  const struct {
    const char* line;
    bool read;
    bool permanent;
  } cases[] = {
      {R"("Chat","kim@far at SMTPGW","permanent","12-22-2026")", true, true},
      {R"( "Chat" , "kim@far at SMTPGW" , "TEMPORARY" , "12-22-2026" )", true, false},
      {R"(Chat,kim@far at SMTPGW,Permanent,12-22-2026)", true, true},
      {R"("Chat","kim@far at SMTPGW","failed","12-22-2026")", false, false},
      {R"("Chat","kim@far at SMTPGW","permanent")", false, false},
      {R"("Chat","kim@far at SMTPGW","permanent","12-22-2026","x")", false, false},
      {R"("","kim@far at SMTPGW","permanent","12-22-2026")", false, false},
      {R"("Chat","","permanent","12-22-2026")", false, false},
      {"Your message could not be delivered.", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    // A new report for every line keeps fields of an earlier record from passing for this one's.
    BounceReport report;
    EXPECT_EQ(ParseBounceRecord(c.line, report), c.read) << c.line;
    // The fields are checked for accepted lines alone; what a refused line leaves in the report is
    // not laid down here.
    if (c.read) {
      EXPECT_EQ(report.list, "Chat") << c.line;
      EXPECT_EQ(report.address, "kim@far at SMTPGW") << c.line;
      EXPECT_EQ(report.permanent, c.permanent) << c.line;
      EXPECT_EQ(report.date, "12-22-2026") << c.line;
    }
  }
  Settings s;
  // With default settings the whole address must match, apart from case and outer blanks. The
  // "-BOUNCES" ending isn't enough, nor is the name without it.
  EXPECT_TRUE(IsBounceAddress(s, "postmaster-bounces"));
  EXPECT_TRUE(IsBounceAddress(s, " PostMaster-BOUNCES "));
  EXPECT_FALSE(IsBounceAddress(s, "Chat-BOUNCES"));
  EXPECT_FALSE(IsBounceAddress(s, "PostMaster"));
}

}  // namespace
}  // namespace mailvane
