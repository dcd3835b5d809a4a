// Who may do what: the access level of an address on a list, the stored
// password check, and the three authority tests of command handlers.
#ifndef MAILVANE_LISTS_AUTHORITY_H_
#define MAILVANE_LISTS_AUTHORITY_H_

#include <optional>
#include <string>
#include <string_view>

#include "lists/access_level.h"
#include "lists/member_file.h"
#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

// The access level of address on list ("*" for server-wide questions, ""
// for none): SuperUser, ListOwner, an access record's level (with its text
// as written), Member, Member (Digest), Public, Poster, Recipient or NONE.
[[nodiscard]] Access GetListAccess(Run& run, std::string_view list, std::string_view address);
// The access level as far as joining is concerned: the same verdict as
// GetListAccess on NONE and POSTER, without testing the membership on an
// open list, where it cannot change it. When the answer came from testing
// the address's membership of the list itself, tested receives it.
[[nodiscard]] Access JoiningAccess(Run& run, std::string_view list, std::string_view address,
                                   std::optional<Membership>& tested);

// The access level as far as posting is concerned: the same verdict as
// GetListAccess on NONE and RECIPIENT, without reading the member file
// where membership cannot change it.
[[nodiscard]] Access PostingAccess(Run& run, std::string_view list, std::string_view address);

// The list whose members are the moderators of a list: its name without
// a final "-L", followed by "-approval".
[[nodiscard]] std::string ApprovalListName(std::string_view list);

// The stored password hash of the best-matching access record; "" when
// none is needed.
[[nodiscard]] std::string CheckPassword(Run& run, std::string_view address);

// The stored form of a password: a salted hash from the system's password
// hashing; "" for "". Throws std::runtime_error when hashing is unavailable.
[[nodiscard]] std::string ScramblePassword(std::string_view password);
// True when password verifies against stored (a ScramblePassword result).
[[nodiscard]] bool PasswordMatches(std::string_view password, std::string_view stored);

// True when address came in through the SMTP gateway: its post office is
// the SMTPGateWay setting (never when that is empty). Anyone on the
// Internet can write such an address, so it proves nothing by itself.
bool IsInternetSender(const Settings& settings, std::string_view address);

// True when a command mail's password state lets the sender's level count:
// any state but kPasswordNotGiven for a local sender; for an Internet
// sender only kPasswordAccepted (the right password in the same mail).
[[nodiscard]] bool PasswordStateSuffices(const Settings& settings, std::string_view sender,
                                         PasswordState password_state);

// The authority tests: the level must equal one of the named levels, and
// the password state must suffice (PasswordStateSuffices).
[[nodiscard]] bool HasAdministratorAuthority(Run& run, std::string_view sender,
                                             PasswordState password_state);
[[nodiscard]] bool HasListManagementAuthority(Run& run, std::string_view list,
                                              std::string_view sender,
                                              PasswordState password_state);

// CheckSuperuser: true when address has superuser authority. Otherwise replies
// "chksu1", keeps report_text (when it is not empty) for the mail's
// security report, logs the violation and returns false.
[[nodiscard]] bool CheckSuperuser(Run& run, CommandMail& mail, std::string_view address,
                                  std::string_view report_text);

// Sends the superuser one security report for the mail, holding every
// attempt CheckSuperuser refused, when there was any. Called once, as the mail
// ends, so a mail of many refused commands makes one report.
void SendSecurityReport(Run& run, CommandMail& mail);

// True when the sender gave, in this mail, a password that was stored for
// it before the mail began (not merely the empty one of an address that
// has none).
[[nodiscard]] bool GaveStoredPassword(const CommandMail& mail);

// True when address holds an administrator's level: it is the superuser,
// or matches an access record with level SUPERUSER or POSTMASTER.
[[nodiscard]] bool HoldsAdministratorLevel(Run& run, std::string_view address);

// CheckSuperuser for the commands that open the server itself (a shell, any
// file): the superuser must also have given in this mail a password that
// was stored before this run began. Refused like CheckSuperuser.
[[nodiscard]] bool CheckSuperuserWithPassword(Run& run, CommandMail& mail, std::string_view address,
                                              std::string_view report_text);

// True when a text may be written as an item of a record file: a double
// quote would end the item early and shift the record's fields.
[[nodiscard]] bool IsItemSafe(std::string_view text);

// True when an address may stand as a line of a member file, which is read
// as comma-separated items: a comma would make the rest a member of its own.
[[nodiscard]] bool IsMemberEntrySafe(std::string_view address);

}  // namespace mailvane

#endif  // MAILVANE_LISTS_AUTHORITY_H_
