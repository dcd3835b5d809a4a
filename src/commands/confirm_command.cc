/*
 * Redeems a confirmation token and carries out the membership change it stands for.
 * TakePendingRequest judges the token against the sender and fills in the request; a result other
 * than kAccepted goes to Refuse, which logs and answers it. An accepted one runs through the same
 * Subscribe or Unsubscribe as the plain commands.
 */
#include "commands/confirm_command.h"

#include "lists/bounce_scores.h"
#include "lists/confirmations.h"
#include "lists/membership.h"

namespace mailvane {
namespace {

// The answer to a token that changes nothing, and the log's note of it.
void Refuse(Run& run, CommandMail& mail, TokenCheck check) {
  // Both chains test the same states, so reply and log agree; whatever is left counts as unknown.
  const char* key = check == TokenCheck::kExpired        ? "cnf008"
                    : check == TokenCheck::kUsed         ? "cnf009"
                    : check == TokenCheck::kOtherAddress ? "cnf010"
                                                         : "cnf007";
  const char* what = check == TokenCheck::kExpired        ? "an expired"
                     : check == TokenCheck::kUsed         ? "a used"
                     : check == TokenCheck::kOtherAddress ? "another address's"
                                                          : "an unknown";
  run.log.WriteLog(2, "Confirmation refused: " + std::string(what) + " token from " + mail.sender);
  Reply(run, mail, key);
}

}  // namespace

void ConfirmRequest(Run& run, CommandMail& mail, const std::string& token) {
  TraceScope scope(run.trace, "ConfirmRequest", "cfr_ret");
  PendingRequest request;
  const TokenCheck check = TakePendingRequest(run, token, mail.sender, request);
  if (check != TokenCheck::kAccepted) {
    Refuse(run, mail, check);
    return;
  }
  // The log names action, list and sender, but not the token.
  run.log.WriteLog(3, "Confirmed " + request.action + " " + request.list + " by " + mail.sender);
  Reply(run, mail, "cnf011");
  // The flag is up only around the change, since the same mail object serves the mail's later
  // commands.
  mail.confirming = true;
  std::string list = request.list;
  if (request.action == kConfirmSubscribe) {
    Subscribe(run, mail, list);
  } else {
    Unsubscribe(run, mail, list);
  }
  mail.confirming = false;
  // The address answers its mail: what its bounces counted is forgotten.
  ClearBounceScore(run, request.list, mail.sender);
}

}  // namespace mailvane
