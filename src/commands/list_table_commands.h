// The superuser's maintenance commands: SORT puts the lists in name order,
// OPTIMIZE regroups a member file by post office.
#ifndef MAILVANE_COMMANDS_LIST_TABLE_COMMANDS_H_
#define MAILVANE_COMMANDS_LIST_TABLE_COMMANDS_H_

#include <string>

#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

void ListOptimize(Run& run, CommandMail& mail, const std::string& list_name);
void SortLists(Run& run, CommandMail& mail);

}  // namespace mailvane

#endif  // MAILVANE_COMMANDS_LIST_TABLE_COMMANDS_H_
