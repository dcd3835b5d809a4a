#include "commands/access_commands.h"

#include "lists/access_file.h"
#include "lists/authority.h"
#include "run/create_header.h"
#include "support/address.h"
#include "support/text.h"

namespace mailvane {
namespace {

bool IsValidPassword(const std::string& password) {
  if (password.size() < 4) return false;
  for (unsigned char c : password) {
    if (c < 48 || c > 126) return false;
  }
  return true;
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// Who may change the record of address. An address that stands for others
// is no sender identity: it writes no record about itself, and holds no
// password (which would become the password of every address it matches).
// An administrator's password, and an administrator's level, are given
// only on the strength of a stored password given in this mail (its own,
// or an administrator's): an administrator may set passwords and so reach
// the superuser's shell.
bool MayChangeRecord(Run& run, const CommandMail& mail, const Access& level,
                     const std::string& address, bool set_password) {
  if (HoldsAddressPattern(mail.sender)) return false;
  if (set_password && HoldsAddressPattern(address)) return false;
  const bool administrator = (set_password && HoldsAdministratorLevel(run, address)) ||
                             level.IsOneOf({AccessLevel::kSuperUser, AccessLevel::kPostmaster});
  if (administrator && !GaveStoredPassword(mail)) return false;
  const bool own_password = SameAddress(address, mail.sender) && level.empty() &&
                            mail.password_state == PasswordState::kAccepted;
  return own_password || HasAdministratorAuthority(run, mail.sender, mail.password_state);
}

}  // namespace

void AccessGrant(Run& run, CommandMail& mail, const std::string& level, const std::string& address,
                 std::string list, const std::string& password, bool set_password) {
  TraceScope scope(run.trace, "AccessGrant", "ag_ret");
  const Access granted = Access::Parse(level);
  if (!MayChangeRecord(run, mail, granted, address, set_password) || !IsItemSafe(address) ||
      !IsItemSafe(level) || !IsItemSafe(list)) {
    Reply(run, mail, "stacc1");
    Reply(run, mail, !password.empty() ? "comm11" : "stacc3");
    return;
  }
  if (list.empty()) list = "*";
  std::string hash;
  if (set_password) {
    if (!IsValidPassword(password)) {
      Reply(run, mail, "stacc3");
      return;
    }
    hash = ScramblePassword(password);
    run.passwords_stored.push_back(hash);
  }
  bool changed = false;
  RewriteAccessFile(run, {.address = address,
                          .change =
                              [&](AccessRecord& record) {
                                if (EqualsIgnoreCase(record.list, list)) {
                                  if (!granted.empty()) record.level = granted;
                                  if (!hash.empty()) record.password = hash;
                                  changed = true;
                                }
                                return true;
                              },
                          .add =
                              [&](std::vector<AccessRecord>& added) {
                                if (!changed)
                                  added.push_back({address, granted, list, "", hash, "Y"});
                              },
                          .empty_list_as_every = true});
  if (set_password) {
    Reply(run, mail, "comm10");
  } else {
    Reply(run, mail, "stacc2", " " + level);
  }
}

void AccessRevoke(Run& run, CommandMail& mail, const std::string& level, const std::string& address,
                  std::string list) {
  TraceScope scope(run.trace, "AccessRevoke", "ar_ret");
  if (!HasAdministratorAuthority(run, mail.sender, mail.password_state)) {
    Reply(run, mail, "stacc4");
    Reply(run, mail, "stacc6");
    return;
  }
  if (list.empty()) list = "*";
  RewriteAccessFile(run,
                    {.address = address,
                     .change =
                         [&](AccessRecord& record) {
                           // A record without a list stands for every list.
                           if (EqualsIgnoreCase(record.list.empty() ? "*" : record.list, list)) {
                             record.level = Access();
                             record.list.clear();
                           }
                           return true;
                         },
                     // A record left with nothing to say is dropped; the
                     // flag field is always "Y" and does not count.
                     .drop_records_saying_nothing = true});
  Reply(run, mail, "stacc5", " " + level);
}

void ConfigSecurity(Run& run, CommandMail& mail) {
  TraceScope scope(run.trace, "ConfigSecurity", "cs_ret");
  if (!CheckSuperuser(run, mail, mail.sender, run.language.ResStr("confs2") + " ")) {
    Reply(run, mail, "confs1");
    return;
  }
  Reply(run, mail, "confs3");
  mail.reply.Blank();
  ForEachAccessRecord(run, [&](const AccessRecord& record) {
    std::string line = Padded(record.address, 30);
    if (record.address.size() > 30) line += "\r" + std::string(30, ' ');
    line += Padded(record.level.text(), 11);
    line += Padded(record.list, 22);
    if (record.list.size() > 22) line += "\r" + std::string(63, ' ');
    line += Padded(record.language, 10);
    line += record.password.empty() || record.password == "X" ? "-" : "*";
    mail.reply.Text(line);
    return true;
  });
  mail.reply.Blank();
}

}  // namespace mailvane
