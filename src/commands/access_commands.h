// The commands that change or show the access file: GRANT and SETPASSWORD
// (AccessGrant), REVOKE (AccessRevoke) and CONFIG SECURITY.
#ifndef MAILVANE_COMMANDS_ACCESS_COMMANDS_H_
#define MAILVANE_COMMANDS_ACCESS_COMMANDS_H_

#include <string>

#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

// GRANT (password "") and SETPASSWORD (level "", list "*", set_password).
void AccessGrant(Run& run, CommandMail& mail, const std::string& level, const std::string& address,
                 std::string list, const std::string& password, bool set_password);
void AccessRevoke(Run& run, CommandMail& mail, const std::string& level, const std::string& address,
                  std::string list);
void ConfigSecurity(Run& run, CommandMail& mail);

}  // namespace mailvane

#endif  // MAILVANE_COMMANDS_ACCESS_COMMANDS_H_
