// The information commands: which lists exist (LISTS), everything about
// one list (INFO) and its members, nested lists included.
#ifndef MAILVANE_COMMANDS_INFO_COMMANDS_H_
#define MAILVANE_COMMANDS_INFO_COMMANDS_H_

#include <string>

#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

void ListLists(Run& run, CommandMail& mail);
void ListInfo(Run& run, CommandMail& mail, const std::string& list_name);
// The members of a list, or of the last list of a chain "name*chain".
void ListMembers(Run& run, CommandMail& mail, const std::string& list_or_chain);

}  // namespace mailvane

#endif  // MAILVANE_COMMANDS_INFO_COMMANDS_H_
