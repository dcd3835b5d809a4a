/*
 * Works out what an address may do: the superuser setting is asked first, then the list's owner,
 * the access records, and last membership and the list's type. The access queries share one
 * routine that takes a purpose, and the authority tests combine its level with the password state
 * of the command mail. Refused superuser commands leave their text in the mail, from which one
 * report is later written and the texts cleared. Passwords are hashed and verified through the
 * system's crypt functions.
 */
#include "lists/authority.h"

#include <crypt.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "config/list_table.h"
#include "lists/access_file.h"
#include "lists/address_language.h"
#include "lists/member_file.h"
#include "run/create_header.h"
#include "support/address.h"
#include "support/text.h"

namespace mailvane {

std::string ApprovalListName(std::string_view list) {
  std::string name(list);
  // Only the comparison uses the upper-cased copy, so the rest of the name keeps its case:
  // "News-L" and "News-l" both give "News-approval".
  if (EndsWith(ToUpper(name), "-L")) name.resize(name.size() - 2);
  return name + "-approval";
}

namespace {

// The access of mail without a sender: what the list's type gives anyone.
// (An empty address would match an owner or superuser that is not set.)
Access AnonymousAccess(Run& run, std::string_view list) {
  // Number 0 stands for no such list and leaves the type empty, so "*" and an unknown list end at
  // NONE below, and an empty list name at PUBLIC.
  const int32_t n = list == "*" || list.empty() ? 0 : GetListNum(run.trace, run.config, list);
  const std::string type = n > 0 ? ToUpper(run.config.list(n).type) : "";
  if (type == "O") return Access(AccessLevel::kPublic);
  if (type == "A") return Access(AccessLevel::kPoster);
  if (type == "M") return Access(AccessLevel::kRecipient);
  return Access(list.empty() ? AccessLevel::kPublic : AccessLevel::kNone);
}

// What an access level is asked for: for posting, an open or approval
// list does not look for membership, since every answer it could give
// allows posting; for joining, an open list does not, for the same reason.
enum class Purpose : uint8_t { kAny, kPosting, kJoining };

// GetListAccess for the purpose. A membership of the list itself that was
// tested is left in tested.
Access ListAccess(Run& run, std::string_view list, std::string_view address, Purpose purpose,
                  std::optional<Membership>* tested = nullptr) {
  const bool for_posting = purpose == Purpose::kPosting;
  TraceScope scope(run.trace, "GetListAccess", "gla_ret");
  if (run.log.Wants(9)) {
    run.log.WriteLog(9, "[param] " + std::string(list) + "," + std::string(address) + ".");
  }
  if (address.find_first_not_of(" \t") == std::string_view::npos) {
    return AnonymousAccess(run, list);
  }
  const Settings& s = run.settings();
  // This comes before the access records are read, so no record can lower the superuser's level.
  // The owner test below protects a list's owner in the same way.
  if (SameAddress(address, s.super_user)) return Access(AccessLevel::kSuperUser);
  std::string type;
  if (list != "*" && !list.empty()) {
    if (int32_t n = GetListNum(run.trace, run.config, list)) {
      const ListEntry& entry = run.config.list(n);
      type = ToUpper(entry.type);
      if (SameAddress(entry.owner, address)) return Access(AccessLevel::kListOwner);
    }
  }

  scope.Label("GetListAccess_OpenAccess");
  // The lowest score wins. The comparison is strict, so the first of equal scores stays: scores 5,
  // 3, 3 leave the level of the second record. A score of 0 cannot be beaten and ends the walk.
  int best = 9999;
  Access level;
  ForEachAccessMatch(run, address, [&](const AccessRecord& record, int score) {
    // An administrator's level holds on every list; no list is every list.
    const bool every_list =
        record.list.empty() || record.list == "*" ||
        record.level.IsOneOf({AccessLevel::kSuperUser, AccessLevel::kPostmaster});
    if (!every_list && !EqualsIgnoreCase(record.list, list)) return true;
    if (score < best) {
      best = score;
      level = record.level;
    }
    return best != 0;
  });
  // The best record may have an empty level, which replaces the level of a worse match. The list's
  // type and membership then decide, as if no record had matched.
  if (!level.empty()) return level;
  // These shortcuts must stay below the access records, because a record can refuse an address
  // even on an open list.
  if ((for_posting || purpose == Purpose::kJoining) && type == "O") {
    return Access(AccessLevel::kPublic);
  }
  if (for_posting && type == "A") return Access(AccessLevel::kPoster);

  // On a list of type M the approval list is tested instead, so a moderator gets a member level,
  // while someone who is only a member of the list itself ends at RECIPIENT.
  const std::string member_list = type == "M" ? ApprovalListName(list) : std::string(list);
  const Membership membership = IsMember(run, member_list, address);
  // Set only after the list's own membership was tested. When an earlier step gave the answer, the
  // caller's value is left as it was.
  if (tested != nullptr && type != "M") *tested = membership;
  switch (membership) {
    case Membership::kMember:
      return Access(AccessLevel::kMember);
    case Membership::kDigestMember:
      return Access(AccessLevel::kDigestMember);
    case Membership::kNotMember:
      break;
  }
  if (type == "O") return Access(AccessLevel::kPublic);
  if (type == "A") return Access(AccessLevel::kPoster);
  if (type == "M") return Access(AccessLevel::kRecipient);
  return Access(list.empty() ? AccessLevel::kPublic : AccessLevel::kNone);
}

}  // namespace

Access GetListAccess(Run& run, std::string_view list, std::string_view address) {
  return ListAccess(run, list, address, Purpose::kAny);
}

Access JoiningAccess(Run& run, std::string_view list, std::string_view address,
                     std::optional<Membership>& tested) {
  return ListAccess(run, list, address, Purpose::kJoining, &tested);
}

Access PostingAccess(Run& run, std::string_view list, std::string_view address) {
  return ListAccess(run, list, address, Purpose::kPosting);
}

std::string CheckPassword(Run& run, std::string_view address) {
  TraceScope scope(run.trace, "CheckPassword", "cp_ret");
  // The lowest score wins here too, but the record's list is not looked at: the password belongs
  // to the address, whichever list the best record names.
  int best = 9999;
  std::string password;
  ForEachAccessMatch(run, address, [&](const AccessRecord& record, int score) {
    if (score < best) {
      best = score;
      password = record.password;
    }
    return best != 0;
  });
  // A stored "X" means the same as an empty item, so callers have one value to test for no
  // password.
  return password == "X" ? "" : password;
}

std::string ScramblePassword(std::string_view password) {
  if (password.empty()) return "";
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // With a null prefix, a zero count and null random bytes, the library picks its default method
  // and cost and draws the salt's randomness from the system.
  if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, salt, sizeof salt) == nullptr) {
    throw std::runtime_error("password hashing is not available");
  }
  // crypt_data is tens of kilobytes, so it goes on the heap. The hash points into it, and the
  // returned string is a copy made before it is freed.
  auto data = std::make_unique<crypt_data>();
  const std::string text(password);
  const char* hash = crypt_r(text.c_str(), salt, data.get());
  // Failure can show as a null pointer or as a string starting with "*", which is never a valid
  // hash, so both are tested.
  if (hash == nullptr || hash[0] == '*') {
    throw std::runtime_error("password hashing failed");
  }
  return hash;
}

bool PasswordMatches(std::string_view password, std::string_view stored) {
  // An empty stored value matches nothing, not even an empty password. Callers must settle the
  // case of no password before they ask.
  if (stored.empty() || stored[0] == '*') return false;
  auto data = std::make_unique<crypt_data>();
  const std::string text(password);
  const std::string setting(stored);
  // The stored hash also serves as the setting, since it begins with the method and salt it was
  // made with. The same password therefore gives the same text again.
  const char* hash = crypt_r(text.c_str(), setting.c_str(), data.get());
  if (hash == nullptr || std::string_view(hash).size() != stored.size()) {
    return false;
  }
  // Differences are gathered over the whole length instead of stopping at the first, so the time
  // taken does not tell how many leading characters agree.
  unsigned char difference = 0;
  for (size_t i = 0; i < stored.size(); ++i) {
    difference |= static_cast<unsigned char>(hash[i] ^ stored[i]);
  }
  return difference == 0;
}

namespace {

// The refusal of the superuser test: the reply, the log, and the attempt
// kept for the mail's report.
void RefuseSuperuser(Run& run, CommandMail& mail, std::string_view address,
                     std::string_view report_text) {
  Reply(run, mail, "chksu1");
  // An empty text adds nothing to the report, but both log lines are still written.
  if (!report_text.empty()) mail.security_attempts.emplace_back(report_text);
  run.log.WriteLog(2, "Security Violation By " + std::string(address));
  run.log.WriteLog(2, "Security Report: " + std::string(report_text));
}

}  // namespace

void SendSecurityReport(Run& run, CommandMail& mail) {
  if (mail.security_attempts.empty()) return;
  LanguageResources& texts = run.language;
  // This has to stand before CreateHeader, whose subject is already taken from the language texts.
  ReplyLanguageScope language(texts, GetCurrLang(run, run.settings().super_user));
  MessageWriter& out = *run.import_file;
  CreateHeader(run, out, "", kSuperUserRecipient, texts.ResStr("chksu2"));
  texts.ResOut(out, "greet1", " Superuser,");
  out.Blank();
  out.Blank();
  texts.ResOut(out, "chksu3");
  out.Blank();
  out.Text(std::string(14, ' ') + mail.sender);
  out.Blank();
  for (const std::string& attempt : mail.security_attempts) {
    out.Text(attempt);
    out.Blank();
  }
  texts.ResOut(out, "greet2");
  ++run.stats.admin_messages_written;
  // With the list emptied, a second call for the same mail returns at once.
  mail.security_attempts.clear();
}

bool CheckSuperuser(Run& run, CommandMail& mail, std::string_view address,
                    std::string_view report_text) {
  TraceScope scope(run.trace, "CheckSU", "csu_ret");
  // The password state is tested first, so the access records are not searched when it already
  // rules the sender out.
  if (PasswordStateSuffices(run.settings(), address, mail.password_state) &&
      GetListAccess(run, "*", address).level() == AccessLevel::kSuperUser) {
    return true;
  }
  RefuseSuperuser(run, mail, address, report_text);
  return false;
}

bool GaveStoredPassword(const CommandMail& mail) {
  return mail.password_state == PasswordState::kAccepted && !mail.stored_password.empty();
}

bool HoldsAdministratorLevel(Run& run, std::string_view address) {
  if (SameAddress(address, run.settings().super_user)) return true;
  bool holds = false;
  ForEachAccessMatch(run, address, [&](const AccessRecord& record, int /*score*/) {
    // One administrator record is enough, whatever its score. An address whose best match says
    // MEMBER and whose wider match says POSTMASTER passes here, though GetListAccess would answer
    // with the better match.
    holds = record.level.IsOneOf({AccessLevel::kSuperUser, AccessLevel::kPostmaster});
    return !holds;
  });
  return holds;
}

bool CheckSuperuserWithPassword(Run& run, CommandMail& mail, std::string_view address,
                                std::string_view report_text) {
  TraceScope scope(run.trace, "CheckSU", "csu_ret");
  const std::vector<std::string>& in_run = run.passwords_stored;
  // A password found among those stored in this run does not count, so a mail cannot set a
  // password and then open the server with it.
  if (GaveStoredPassword(mail) &&
      std::find(in_run.begin(), in_run.end(), mail.stored_password) == in_run.end() &&
      GetListAccess(run, "*", address).level() == AccessLevel::kSuperUser) {
    return true;
  }
  RefuseSuperuser(run, mail, address, report_text);
  return false;
}

bool IsInternetSender(const Settings& settings, std::string_view address) {
  const std::string_view gateway = TrimmedAddress(settings.smtp_gateway);
  // Without the test for an empty gateway, an address whose post office comes out empty would
  // equal it.
  if (gateway.empty() || FindIgnoreCase(address, " AT ") == std::string_view::npos) return false;
  return EqualsIgnoreCase(TrimmedAddress(PostOfficeOf(address, "")), gateway);
}

bool PasswordStateSuffices(const Settings& settings, std::string_view sender,
                           PasswordState password_state) {
  if (IsInternetSender(settings, sender)) return password_state == PasswordState::kAccepted;
  return password_state != PasswordState::kNotGiven;
}

bool IsItemSafe(std::string_view text) { return text.find('"') == std::string_view::npos; }

bool IsMemberEntrySafe(std::string_view address) {
  return IsItemSafe(address) && address.find(',') == std::string_view::npos;
}

bool HasAdministratorAuthority(Run& run, std::string_view sender, PasswordState password_state) {
  // Asking about "*" skips the comparison with a list's owner, so owning a list gives no
  // administrator authority.
  return PasswordStateSuffices(run.settings(), sender, password_state) &&
         GetListAccess(run, "*", sender)
             .IsOneOf({AccessLevel::kSuperUser, AccessLevel::kPostmaster});
}

bool HasListManagementAuthority(Run& run, std::string_view list, std::string_view sender,
                                PasswordState password_state) {
  return PasswordStateSuffices(run.settings(), sender, password_state) &&
         GetListAccess(run, list, sender)
             .IsOneOf({AccessLevel::kSuperUser, AccessLevel::kPostmaster, AccessLevel::kListOwner});
}

}  // namespace mailvane
