// AdminResponse answers one command mail: it reads the message again from
// the export file, carries out each command line of its text items and
// appends one reply (with continuations for many attachments) to
// Mailvane.adm.
#ifndef MAILVANE_COMMANDS_ADMIN_RESPONSE_H_
#define MAILVANE_COMMANDS_ADMIN_RESPONSE_H_

#include <cstdint>
#include <string>

#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

// The end of a reply: closing text, banner, and the attachments as file
// items, 21 in the reply and 20 in each continuation message.
void FinishReply(Run& run, CommandMail& mail);

// message_start is the position of the message's "Message:" line. The
// export file's read position is the same on return as on entry.
void AdminResponse(Run& run, uint64_t message_start, const std::string& command_list_name);

}  // namespace mailvane

#endif  // MAILVANE_COMMANDS_ADMIN_RESPONSE_H_
