// SET list DESCRIPTION, OWNER, REPLY, the type words and the archive words:
// one property of a list changed and the configuration saved.
#ifndef MAILVANE_COMMANDS_LIST_PROPERTY_COMMANDS_H_
#define MAILVANE_COMMANDS_LIST_PROPERTY_COMMANDS_H_

#include <string>

#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

void SetDesc(Run& run, CommandMail& mail, const std::string& list, const std::string& value);
void SetOwner(Run& run, CommandMail& mail, const std::string& list, const std::string& value);
void SetReplyType(Run& run, CommandMail& mail, const std::string& list, const std::string& value);
void SetType(Run& run, CommandMail& mail, const std::string& list, const std::string& keyword);
void SetArchiveType(Run& run, CommandMail& mail, const std::string& list,
                    const std::string& keyword);

}  // namespace mailvane

#endif  // MAILVANE_COMMANDS_LIST_PROPERTY_COMMANDS_H_
