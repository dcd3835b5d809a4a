// gateway-out: sends the SMTP gateway's outbound queue through the mail
// server's sendmail interface, one submission per message (more only where
// RecipientLimit requires), and takes each message out of the queue once
// the mail server has accepted it for every recipient.
#ifndef MAILVANE_TOOLS_PO_GATEWAY_OUT_H_
#define MAILVANE_TOOLS_PO_GATEWAY_OUT_H_

#include <ostream>
#include <string>
#include <string_view>

#include "support/clock.h"
#include "support/command_runner.h"
#include "support/file_system.h"

namespace mailvane::po {

// The lock that keeps two gateway-out runs of one post office apart.
inline constexpr std::string_view kGatewayOutLockName = ".gateway-out.lock";
// Where a message waits for the mail server, and what the mail server said.
inline constexpr std::string_view kSubmitFile = "outbound/.submit";
inline constexpr std::string_view kSubmitOutputFile = "outbound/.submit.out";
// Where a message no recipient of which has an Internet address is kept.
inline constexpr std::string_view kRefusedFolder = "outbound/refused";

// Sends the queue of post_office_dir, under the gateway-out lock (waiting
// for another run). Returns 0 when every message was accepted, 1 when a
// setting is missing or unusable (nothing sent) or a message is kept.
int GatewayOut(const std::string& post_office_dir, Clock& clock, std::ostream& out,
               std::ostream& err);

// The same on a file system rooted at the post office, with sendmail
// started through runner, without taking the locks; shown_dir names the
// post office in messages.
int GatewayOut(FileSystem& fs, const std::string& shown_dir, Clock& clock, CommandRunner& runner,
               std::ostream& out, std::ostream& err);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_GATEWAY_OUT_H_
