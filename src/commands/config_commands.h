// The superuser's CONFIG sub-commands: fetching the configuration and
// logs, attaching a file, running a command, the announcement list and
// the creation policy.
#ifndef MAILVANE_COMMANDS_CONFIG_COMMANDS_H_
#define MAILVANE_COMMANDS_CONFIG_COMMANDS_H_

#include <string>

#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

// Attaches the configuration, proxy, access and log files.
void ConfigGet(Run& run, CommandMail& mail);
void ConfigAttach(Run& run, CommandMail& mail, const std::string& path);
void ConfigCommand(Run& run, CommandMail& mail, const std::string& command);
void SetAnnounce(Run& run, CommandMail& mail, const std::string& list);
void SetCreateType(Run& run, CommandMail& mail, const std::string& word);

}  // namespace mailvane

#endif  // MAILVANE_COMMANDS_CONFIG_COMMANDS_H_
