// The SMTP gateway's settings: the file "Gateway.ini" in the server's
// working directory, section "[Gateway]" (beside Mailvane.ini, whose
// rewrite keeps only the server's own keys), read with the server's INI
// reader, and the two server settings the gateway must agree with,
// SMTPGateWay and GateWayDomain, read from Mailvane.ini as the server
// reads them.
#ifndef MAILVANE_TOOLS_PO_GATEWAY_SETTINGS_H_
#define MAILVANE_TOOLS_PO_GATEWAY_SETTINGS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "support/file_system.h"

namespace mailvane::po {

inline constexpr std::string_view kGatewayIniName = "Gateway.ini";
inline constexpr std::string_view kGatewaySection = "Gateway";
inline constexpr std::string_view kDefaultCharset = "UTF-8";
inline constexpr std::string_view kDefaultSendmail = "/usr/sbin/sendmail -i";

struct GatewaySettings {
  // [Gateway] of Gateway.ini.
  std::string maildir;                                   // where the mail server delivers; "" none
  std::string charset = std::string(kDefaultCharset);    // the post office's
  std::string sendmail = std::string(kDefaultSendmail);  // command, split at blanks
  std::string local_address_form;                        // Internet form of other post-office users
  std::string bounce_address;                            // envelope sender of list mail
  size_t recipient_limit = 500;                          // recipients per sendmail call
  // The server's configuration (Mailvane.ini, or its start-up values).
  Config server;
};

// Reads Gateway.ini (when there is one) and Mailvane.ini of the post office
// fs is rooted at. Returns "" or, for a gateway that must not run, the
// reason: SMTPGateWay or GateWayDomain empty in Mailvane.ini, SMTPGateWay
// one of the server's own post offices (GateWayPO), or either named
// otherwise in Gateway.ini. FileError when a file cannot be read.
std::string LoadGatewaySettings(FileSystem& fs, GatewaySettings& settings);

// The Maildir Gateway.ini names, as a path (a relative one taken from
// post_office_dir); "" when there is no Gateway.ini or it names none.
// FileError when the file cannot be read.
std::string GatewayMaildir(const std::string& post_office_dir);
// True when the post office has a Gateway.ini (the gateway is set up).
bool HasGatewaySettings(FileSystem& fs);

// The server's SMTPGateWay when the gateway is set up (Gateway.ini present
// and SMTPGateWay not empty), else "": the import then delivers every
// address into a mailbox folder.
std::string QueuedPostOffice(FileSystem& fs);

// The sendmail command as its words (split at blanks; no shell).
std::vector<std::string> SendmailWords(const GatewaySettings& settings);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_GATEWAY_SETTINGS_H_
