// Gateway address adjustments: the SMTP gateway's recipient lines, the
// CompuServe gateway's sender addresses, and list administrative addresses
// (list name + "-REQUEST" or "-OWNER").
#ifndef MAILVANE_GATEWAY_ADDRESS_ADJUST_H_
#define MAILVANE_GATEWAY_ADDRESS_ADJUST_H_

#include <string>
#include <string_view>

#include "config/settings.h"
#include "support/trace.h"

namespace mailvane {

// True when a header line is an SMTP gateway's informational recipient
// line ("*To: ", "*Cc: ", "*Bcc: " at SMTPGateWay) that is to be rewritten.
bool IsSmtpRecipientLine(const Settings& settings, std::string_view upper_line);
// "*To: name@domain at GATEWAY" -> "To: name At PrimaryGateWayPO".
std::string SmtpRecipientRewrite(const Settings& settings, std::string_view line);

// CompuServe sender addresses in the program's form; others unchanged
// (given back without a copy when moved in).
std::string CServeAdjust(Trace& trace, const Settings& settings, std::string address);

enum class AdminAddress { kNone, kRequest, kOwner };

// For "list-REQUEST" the list name, for "list-OWNER" the list's owner, ""
// otherwise (also for a mailbox that is itself a list). kind tells which.
std::string AdjustMajorDomo(Trace& trace, const Config& config, std::string_view mailbox,
                            AdminAddress* kind = nullptr);

}  // namespace mailvane

#endif  // MAILVANE_GATEWAY_ADDRESS_ADJUST_H_
