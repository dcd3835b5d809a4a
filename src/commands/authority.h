// Who may do what: the access level of an address on a list, the stored
// password check, and the three authority tests of command handlers.
#ifndef MAILVANE_COMMANDS_AUTHORITY_H_
#define MAILVANE_COMMANDS_AUTHORITY_H_

#include <string>
#include <string_view>

#include "run/run.h"

namespace mailvane {

// Password state of one command mail.
enum PasswordState : int {
  kPasswordNotGiven = 0,  // a stored password exists and was not given
  kNoPasswordNeeded = 1,
  kPasswordAccepted = 2,
};

// The access level text of address on list ("*" for server-wide
// questions, "" for none): "SuperUser", "ListOwner", an access record's
// level, "Member", "Member (Digest)", "Public", "Poster", "Recipient" or
// "NONE".
std::string GetListAccess(Run& run, std::string_view list,
                          std::string_view address);

// The stored password hash of the best-matching access record; "" when
// none is needed.
std::string CheckPassword(Run& run, std::string_view address);

// The stored form of a password: a salted hash from the system's password
// hashing; "" for "". Throws std::runtime_error when hashing is unavailable.
std::string ScramblePassword(std::string_view password);
// True when password verifies against stored (a ScramblePassword result).
bool PasswordMatches(std::string_view password, std::string_view stored);

// The authority tests: the level must equal one of the named levels, and
// a stored password must have been given.
bool HasSuperuserAuthority(Run& run, std::string_view sender,
                           int password_state);
bool HasAdministratorAuthority(Run& run, std::string_view sender,
                               int password_state);
bool HasListManagementAuthority(Run& run, std::string_view list,
                                std::string_view sender, int password_state);

}  // namespace mailvane

#endif  // MAILVANE_COMMANDS_AUTHORITY_H_
