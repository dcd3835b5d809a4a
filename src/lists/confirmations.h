// Confirmed changes of membership: a SUBSCRIBE or UNSUBSCRIBE that anyone
// could have forged (mail from the Internet, or every sender
// when ConfirmLocal is set) waits in "Confirm.ini" until its address
// confirms it with the one-time token sent to it. Only the token's hash is
// stored; a request is pending, used or expired.
#ifndef MAILVANE_LISTS_CONFIRMATIONS_H_
#define MAILVANE_LISTS_CONFIRMATIONS_H_

#include <string>
#include <string_view>

#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

inline constexpr std::string_view kConfirmationsName = "Confirm.ini";
inline constexpr std::string_view kConfirmationsBackupName = "Confirm.BAK";

// The changes that can wait for a confirmation.
inline constexpr std::string_view kConfirmSubscribe = "SUBSCRIBE";
inline constexpr std::string_view kConfirmUnsubscribe = "UNSUBSCRIBE";

// One stored request, as the token's owner asked for it.
struct PendingRequest {
  std::string action;  // one of the kConfirm... words
  std::string list;
  std::string address;
};

enum class TokenCheck { kAccepted, kUnknown, kExpired, kUsed, kOtherAddress };

// True when action on list, asked by the mail's sender, must wait for the
// sender's confirmation (never while a confirmation is being applied).
bool NeedsConfirmation(Run& run, const CommandMail& mail, std::string_view action,
                       std::string_view list);

// Stores a pending request of the mail's sender with a new token (in place
// of an earlier one for the same change), sends the sender the request
// with the token, and replies "cnf001". One request per change and mail.
// File failures throw FileError.
void AskConfirmation(Run& run, CommandMail& mail, std::string_view action, std::string_view list);

// Looks token up for sender. A pending, unexpired request of that address
// is marked used (on the disk before this returns) and given in request;
// anything else changes nothing.
TokenCheck TakePendingRequest(Run& run, std::string_view token, std::string_view sender,
                              PendingRequest& request);

// The token a reply to a confirmation request carries in its subject:
// "CONFIRM" (any case) followed by a token; "" when there is none.
std::string TokenOfSubject(std::string_view subject);

}  // namespace mailvane

#endif  // MAILVANE_LISTS_CONFIRMATIONS_H_
