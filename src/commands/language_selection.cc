/*
 * Stores the reply language of one address in the access file and confirms it to the sender.
 * Authority and the form of both values are settled first, so a refused command leaves the file
 * untouched. After that the matching record is changed in place or, when there was none, a new one
 * is added.
 */
#include "commands/language_selection.h"

#include "lang/resources.h"
#include "lists/access_file.h"
#include "lists/authority.h"
#include "support/address.h"
#include "support/error_policy.h"
#include "support/text.h"

namespace mailvane {

void SetLang(Run& run, CommandMail& mail, const std::string& language, const std::string& address) {
  TraceScope scope(run.trace, "SetLang", "sl_ret");
  // An address that stands for others writes no record about itself.
  if (HoldsAddressPattern(mail.sender) ||
      (!SameAddress(mail.sender, address) &&
       !HasAdministratorAuthority(run, mail.sender, mail.password_state)) ||
      !IsItemSafe(address) || !IsItemSafe(language)) {
    Reply(run, mail, "stlng1");
    Reply(run, mail, "stlng3");
    return;
  }
  bool changed = false;
  RewriteAccessFile(run, {.address = address,
                          .change =
                              [&](AccessRecord& record) {
                                record.language = language;
                                changed = true;
                                return true;
                              },
                          .add =
                              [&](std::vector<AccessRecord>& added) {
                                // The flag set by the change callback keeps an address that
                                // already has a record from getting a second one.
                                if (!changed) {
                                  added.push_back({address, Access(), "", language, "", "Y"});
                                }
                              }});
  Reply(run, mail, "stlng2", language + ".");
}

}  // namespace mailvane
