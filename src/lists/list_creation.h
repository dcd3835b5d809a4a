// Creating and removing lists by command mail (CREATE, DESTROY).
#ifndef MAILVANE_LISTS_LIST_CREATION_H_
#define MAILVANE_LISTS_LIST_CREATION_H_

#include <string>

#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

// Creates the list with the sender as owner and first member: its number,
// directory, member file, table entry, configuration and directory record,
// and an announcement when an announcement list is set. True when the
// list was created; a refusal has been answered in the reply.
bool AddList(Run& run, CommandMail& mail, const std::string& list_name,
             const std::string& description);
// Removes the list: a farewell to its members and digest subscribers, its
// member file, table entry and directory record. Its directory stays.
void RemoveList(Run& run, CommandMail& mail, const std::string& list_name);

}  // namespace mailvane

#endif  // MAILVANE_LISTS_LIST_CREATION_H_
