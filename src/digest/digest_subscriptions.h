// SET list DIGEST mode: moving a member to a digest subscription (with its
// period and kind), changing it, and back.
#ifndef MAILVANE_DIGEST_DIGEST_SUBSCRIPTIONS_H_
#define MAILVANE_DIGEST_DIGEST_SUBSCRIPTIONS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

// The longest digest period in days that SET list DIGEST accepts.
inline constexpr int32_t kMaxDigestPeriod = 366;

// The days of a digest record's period text (its leading number), held
// to 0 ... kMaxDigestPeriod whatever the file says.
int32_t DigestPeriodDays(std::string_view period);

// Changes or starts the sender's digest subscription; a period that is
// not a whole number of days from 1 to kMaxDigestPeriod is refused.
void SetDigestOn(Run& run, CommandMail& mail, const std::string& list_name,
                 const std::string& mode);
void SetDigestOff(Run& run, CommandMail& mail, const std::string& list_name);

}  // namespace mailvane

#endif  // MAILVANE_DIGEST_DIGEST_SUBSCRIPTIONS_H_
