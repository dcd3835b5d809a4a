// CONFIRM: the answer of an address to a confirmation request. The change
// its token stands for is made now, as the address asked for it.
#ifndef MAILVANE_COMMANDS_CONFIRM_COMMAND_H_
#define MAILVANE_COMMANDS_CONFIRM_COMMAND_H_

#include <string>

#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

// Applies the pending request of token when the mail's sender is its
// address, with the replies of the command it stands for; an unknown,
// expired, used or other address's token is answered and changes nothing.
void ConfirmRequest(Run& run, CommandMail& mail, const std::string& token);

}  // namespace mailvane

#endif  // MAILVANE_COMMANDS_CONFIRM_COMMAND_H_
