// The SMTP gateway's inbound side: every message the mail server
// delivered into a Maildir (new/ and cur/) becomes a message file of the
// server's mailbox folder, in the form the export reads, as the post
// office's SMTP gateway hands Internet mail over, through the tools' one
// delivery into mailbox folders. A message leaves the Maildir only once
// its mailbox files are on the disk; mail that must not
// be answered is moved into the Maildir's folder ".Kept" instead.
#ifndef MAILVANE_TOOLS_PO_GATEWAY_IN_H_
#define MAILVANE_TOOLS_PO_GATEWAY_IN_H_

#include <ostream>
#include <string>
#include <string_view>

#include "po/internet_mail.h"
#include "support/clock.h"

namespace mailvane::po {

// The Maildir++ folder that keeps the mail not handed to the server.
inline constexpr std::string_view kKeptFolder = ".Kept";

struct GatewayInRequest {
  std::string maildir;                // where the mail server delivers
  std::string mailbox_dir;            // the server's mailbox folder
  std::string post_office_dir = ".";  // Mailvane.ini and Gateway.ini
};

// The whole command: reads the settings (refusing to run without a usable
// SMTPGateWay and GateWayDomain), takes the post office's lock and hands
// over every message of the Maildir. A message that cannot be converted
// or written is reported ("file: reason") and stays; the others go on.
// Mail without a valid date is dated by clock (the export would date it
// so, but only on a first header line of its own, where the server must
// find the gateway's recipient line). Returns the exit status: 0, or 1
// after any error.
int GatewayIn(const GatewayInRequest& request, Clock& clock, std::ostream& out, std::ostream& err);

// The mailbox file name base of a Maildir file: its unique part (before
// ":") with every byte but letters, digits, "-", "_" and "." as "_", and
// no leading ".". The same Maildir file always gives the same name, so a
// hand-over repeated after an interruption finds its first copy in place
// and leaves it.
std::string MailboxNameOf(std::string_view maildir_file);

// The header lines, in order, of the mailbox message for recipients (a
// part of mail.recipients): the gateway's recipient lines first, so that
// the server sees a list on the first line of the header (mail.date must
// not be empty: without a Date: line the export would put one first).
std::vector<std::string> MailboxHeader(const InternetMail& mail,
                                       const std::vector<std::string>& recipients,
                                       const GatewayContext& context);

// The recipients of mail in the groups that become messages of their own:
// every command address alone, all the other recipients together.
std::vector<std::vector<std::string>> RecipientGroups(const InternetMail& mail,
                                                      const GatewayContext& context);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_GATEWAY_IN_H_
