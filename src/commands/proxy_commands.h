// Proxy subscriptions (SET list PROXY, PROXY, BBS) and the directory
// exchange command ADESYNC.
#ifndef MAILVANE_COMMANDS_PROXY_COMMANDS_H_
#define MAILVANE_COMMANDS_PROXY_COMMANDS_H_

#include <string>

#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

// Sets the proxy of a list to address (at the SMTP gateway when it names
// no post office) and type (derived from the address when empty).
void SetProxy(Run& run, CommandMail& mail, const std::string& list, std::string_view address,
              std::string_view type);
// Sends command to the list's proxy; "" sends the subscription request.
void SendProxy(Run& run, CommandMail& mail, const std::string& list, const std::string& command);
// Records a bulletin-board subscription change for the directory.
void SendProxyBbs(Run& run, CommandMail& mail, const std::string& list, std::string_view action,
                  const std::string& board);
// Directory entries for every list (list "") or one list.
void AdeSync(Run& run, CommandMail& mail, const std::string& list);

}  // namespace mailvane

#endif  // MAILVANE_COMMANDS_PROXY_COMMANDS_H_
