// SET list DIGEST mode: moving a member to a digest subscription (with its
// period and kind), changing it, and back.
#ifndef MAILVANE_DIGEST_DIGEST_SUBSCRIPTIONS_H_
#define MAILVANE_DIGEST_DIGEST_SUBSCRIPTIONS_H_

#include <string>

#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

void SetDigestOn(Run& run, CommandMail& mail, const std::string& list_name,
                 const std::string& mode);
void SetDigestOff(Run& run, CommandMail& mail, const std::string& list_name);

}  // namespace mailvane

#endif  // MAILVANE_DIGEST_DIGEST_SUBSCRIPTIONS_H_
