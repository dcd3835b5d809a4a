/*
 * Reads the gateway's settings from two INI files and decides whether the gateway may run.
 * LoadGatewaySettings resets the caller's struct, fills it from Mailvane.ini and then Gateway.ini,
 * and checks the result, returning the first problem as a message. GatewayMaildir and
 * QueuedPostOffice each read one setting afresh without those checks, so they can still answer for
 * a configuration the loader refuses. No state is kept between calls. SendmailWords works on
 * settings already loaded.
 */
#include "po/gateway_settings.h"

#include <ostream>

#include "config/ini_value.h"
#include "config/mailvane_ini.h"
#include "po/files.h"
#include "support/command_runner.h"
#include "support/services.h"
#include "support/text.h"

namespace mailvane::po {
namespace {

// A key of [Gateway], trimmed; fallback when the key is missing or empty.
std::string Key(Services& sv, std::string_view key, const std::string& fallback) {
  // Trimmed before the test below, so a value of blanks alone also gives the fallback.
  std::string value = TrimBlanks(GetIniValue(sv, kGatewayIniName, kGatewaySection, key));
  return value.empty() ? fallback : value;
}

// "" when Gateway.ini does not name the server's setting, or names it as
// Mailvane.ini does (any case); else the disagreement.
std::string Agreement(Services& sv, std::string_view key, const std::string& server) {
  const std::string named = Key(sv, key, "");
  if (named.empty() || EqualsIgnoreCase(named, server)) return "";
  return std::string(kGatewayIniName) + " names " + std::string(key) + " \"" + named + "\", but " +
         std::string(kIniFileName) + " has \"" + server + "\"";
}

// A server setting the gateway depends on.
struct ServerKey {
  std::string_view name;
  // Points into the caller's settings, so a ServerKey must not outlive them.
  const std::string* value;
};

}  // namespace

std::string LoadGatewaySettings(FileSystem& fs, GatewaySettings& settings) {
  settings = GatewaySettings();
  // A stream without a buffer discards whatever is written to it.
  std::ostream quiet(nullptr);
  SystemCommandRunner commands;
  SystemClock clock;
  Services sv(fs, clock, commands, quiet);
  // Without Mailvane.ini the start-up values stay, and the checks below judge those.
  if (RegularFileSize(fs, kIniFileName)) ReadIni(sv, settings.server);
  const Settings& s = settings.server.settings;
  if (RegularFileSize(fs, kGatewayIniName)) {
    settings.maildir = Key(sv, "Maildir", "");
    // The default set by the reset above is passed as the fallback, so an empty key keeps it.
    settings.charset = Key(sv, "Charset", settings.charset);
    settings.sendmail = Key(sv, "Sendmail", settings.sendmail);
    settings.local_address_form = Key(sv, "LocalAddressForm", "");
    settings.bounce_address = Key(sv, "BounceAddress", "");
    const std::string limit = Key(sv, "RecipientLimit", "");
    if (!limit.empty()) {
      const size_t digits = limit.find_first_not_of("0123456789");
      // Tested in this order, std::stoul sees only one to six digits and cannot throw. "000500"
      // gives 500, while "000" is refused as zero and "1000000" for its seventh digit.
      if (digits != std::string::npos || limit.size() > 6 || std::stoul(limit) == 0) {
        return std::string(kGatewayIniName) + ": RecipientLimit must be a number from 1 to " +
               "999999, not \"" + limit + "\"";
      }
      settings.recipient_limit = std::stoul(limit);
    }
  }
  const ServerKey keys[] = {{"SMTPGateWay", &s.smtp_gateway}, {"GateWayDomain", &s.gateway_domain}};
  for (const ServerKey& key : keys) {
    if (TrimBlanks(*key.value).empty()) {
      return std::string(kIniFileName) + " has no " + std::string(key.name) +
             "; the gateway needs both SMTPGateWay (the post-office name of the SMTP "
             "gateway) and GateWayDomain (the lists' Internet domain)";
    }
  }
  // Internet addresses "x@y at <SMTPGateWay>" must never be taken for the
  // server's own post office.
  if (IsListedName(TrimBlanks(s.smtp_gateway), s.gateway_po)) {
    return "SMTPGateWay \"" + s.smtp_gateway + "\" is one of the server's own post offices (" +
           "GateWayPO=" + s.gateway_po + ")";
  }
  // Without Gateway.ini there is no second spelling to compare.
  if (!RegularFileSize(fs, kGatewayIniName)) return "";
  for (const ServerKey& key : keys) {
    std::string problem = Agreement(sv, key.name, *key.value);
    if (!problem.empty()) return problem;
  }
  return "";
}

std::string GatewayMaildir(const std::string& post_office_dir) {
  RealFileSystem fs(post_office_dir);
  if (!RegularFileSize(fs, kGatewayIniName)) return "";
  std::ostream quiet(nullptr);
  SystemCommandRunner commands;
  SystemClock clock;
  Services sv(fs, clock, commands, quiet);
  std::string maildir = Key(sv, "Maildir", "");
  // With post office "/srv/po", "mail/in" becomes "/srv/po/mail/in"; "/var/in" stays as it is.
  if (maildir.empty() || maildir[0] == '/') return maildir;
  return post_office_dir + "/" + maildir;
}

bool HasGatewaySettings(FileSystem& fs) { return RegularFileSize(fs, kGatewayIniName).has_value(); }

std::string QueuedPostOffice(FileSystem& fs) {
  // Tested first, so that without a gateway Mailvane.ini is not even opened.
  if (!HasGatewaySettings(fs)) return "";
  Config config;
  std::ostream quiet(nullptr);
  SystemCommandRunner commands;
  SystemClock clock;
  Services sv(fs, clock, commands, quiet);
  if (RegularFileSize(fs, kIniFileName)) ReadIni(sv, config);
  return TrimBlanks(config.settings.smtp_gateway);
}

std::vector<std::string> SendmailWords(const GatewaySettings& settings) {
  std::vector<std::string> words;
  std::string word;
  // The added blank ends the last word, which would otherwise be lost. "/usr/sbin/sendmail -i"
  // gives two words; quotes are ordinary characters, so they cannot hold a blank inside a word.
  for (char c : settings.sendmail + " ") {
    if (c == ' ' || c == '\t') {
      // A run of blanks adds no empty words.
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

}  // namespace mailvane::po
