// The command words of command mail and what each one does.
#ifndef MAILVANE_COMMANDS_COMMAND_TABLE_H_
#define MAILVANE_COMMANDS_COMMAND_TABLE_H_

#include <string>

#include "commands/command_line.h"
#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

// Carries out one split command line. Returns the text the log names the
// command by ("SET" and its keyword for SET), passwords masked.
std::string DispatchCommand(Run& run, CommandMail& mail, const CommandLine& line,
                            const CommandLine& shown);

// The two banner lines of command replies.
void WriteBanner(CommandMail& mail);

}  // namespace mailvane

#endif  // MAILVANE_COMMANDS_COMMAND_TABLE_H_
