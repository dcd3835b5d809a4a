/*
 * Loads the gateway's settings from small ini files in a scratch post office and checks either the
 * values or the reason for a refusal. The loader fills the settings object passed in and returns
 * the reason as a string, empty on success. Mailvane.ini supplies the server's own settings;
 * Gateway.ini adds the gateway's keys and may repeat the server's as long as both agree.
 */
#include "po/gateway_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/post_office.h"

namespace mailvane::po {
namespace {

using testing::PostOffice;

constexpr const char* kServerIni =
    "[Config]\r\nGateWayPO=Mailvane\r\nGateWayDomain=lists.example.org\r\n"
    "SMTPGateWay=Internet\r\n";

std::string Load(PostOffice& po, GatewaySettings& settings) {
  RealFileSystem fs(po.dir());
  return LoadGatewaySettings(fs, settings);
}

TEST(GatewaySettingsTest, ReadsTheGatewayKeysAndTheServersOwn) {
  PostOffice po;
  po.Write("Mailvane.ini", kServerIni);
  // The file and section names are spelled in another case and must still be found, the Maildir
  // under [Other] must not win, and the blanks around the maildir value are cut off.
  po.Write("gateway.INI",
           "[Other]\r\nMaildir=/wrong\r\n[gateway]\r\nmaildir= /var/mail/lists/ \r\n"
           "Charset=CP850\r\nSendmail=/opt/bin/sendmail -i -oi\r\n"
           "LocalAddressForm=First.Last@branch.example.org\r\n"
           "BounceAddress=bounces@lists.example.org\r\nSMTPGateWay=INTERNET\r\n");
  GatewaySettings settings;
  EXPECT_EQ(Load(po, settings), "");
  EXPECT_EQ(settings.maildir, "/var/mail/lists/");
  EXPECT_EQ(settings.charset, "CP850");
  EXPECT_EQ(settings.sendmail, "/opt/bin/sendmail -i -oi");
  EXPECT_EQ(SendmailWords(settings), (std::vector<std::string>{"/opt/bin/sendmail", "-i", "-oi"}));
  EXPECT_EQ(settings.local_address_form, "First.Last@branch.example.org");
  EXPECT_EQ(settings.bounce_address, "bounces@lists.example.org");
  // Gateway.ini says INTERNET, which agrees with the server's Internet because case does not
  // count; the server's spelling is the one kept.
  EXPECT_EQ(settings.server.settings.smtp_gateway, "Internet");
  EXPECT_EQ(settings.server.settings.gateway_domain, "lists.example.org");
}

TEST(GatewaySettingsTest, DefaultsWithoutGatewayIniOrWithEmptyKeys) {
  // A key that is present but empty or blank falls back like a missing one: Charset gives UTF-8,
  // and Sendmail gives the program and -i.
  for (const char* gateway_ini : {"", "[Gateway]\r\nCharset=\r\nSendmail=  \r\n"}) {
    PostOffice po;
    po.Write("Mailvane.ini", kServerIni);
    if (*gateway_ini != '\0') po.Write("Gateway.ini", gateway_ini);
    GatewaySettings settings;
    EXPECT_EQ(Load(po, settings), "") << gateway_ini;
    EXPECT_EQ(settings.maildir, "");
    EXPECT_EQ(settings.charset, "UTF-8");
    EXPECT_EQ(SendmailWords(settings), (std::vector<std::string>{"/usr/sbin/sendmail", "-i"}));
  }
}

TEST(GatewaySettingsTest, RefusesAGatewayTheServerDoesNotKnow) {
  struct Case {
    const char* server_ini;   // "" none
    const char* gateway_ini;  // "" none
    const char* problem;      // a part of the reason
  };
  // An empty GateWayDomain counts as missing. GateWayPO is split at commas and compared without
  // regard to case, so Internet matches the second name in "Mailvane,internet".
  const Case cases[] = {
      {"", "", "Mailvane.ini has no SMTPGateWay"},
      {"[Config]\r\nGateWayDomain=lists.example.org\r\n", "", "has no SMTPGateWay"},
      {"[Config]\r\nSMTPGateWay=Internet\r\nGateWayDomain=\r\n", "", "has no GateWayDomain"},
      {"[Config]\r\nGateWayPO=Mailvane,internet\r\nSMTPGateWay=Internet\r\n"
       "GateWayDomain=lists.example.org\r\n",
       "", "SMTPGateWay \"Internet\" is one of the server's own post offices"},
      {kServerIni, "[Gateway]\r\nSMTPGateWay=SMTP\r\n",
       "Gateway.ini names SMTPGateWay \"SMTP\", but Mailvane.ini has \"Internet\""},
      {kServerIni, "[Gateway]\r\nGateWayDomain=example.org\r\n",
       "Gateway.ini names GateWayDomain \"example.org\", but Mailvane.ini has "
       "\"lists.example.org\""},
  };
  for (const Case& c : cases) {
    PostOffice po;
    if (*c.server_ini != '\0') po.Write("Mailvane.ini", c.server_ini);
    if (*c.gateway_ini != '\0') po.Write("Gateway.ini", c.gateway_ini);
    GatewaySettings settings;
    // The second Load runs only when the expectation fails, to show the actual reason.
    EXPECT_NE(Load(po, settings).find(c.problem), std::string::npos)
        << c.problem << ": " << Load(po, settings);
  }
}

}  // namespace
}  // namespace mailvane::po
