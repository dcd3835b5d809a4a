/*
 * Holds a subscription change back until the address it concerns returns a one-time token, using a
 * file of quoted records. AskConfirmation stores a pending record with the token's hash and mails
 * the token itself; TokenOfSubject picks the token out of a reply's subject, and
 * TakePendingRequest checks it against the file and marks the record used. RewriteConfirmations
 * makes both changes to the file and clears out old records on the way. Dates are compared as day
 * numbers, so that periods are counted in whole days.
 */
#include "lists/confirmations.h"

#include <functional>
#include <vector>

#include "config/list_table.h"
#include "lists/authority.h"
#include "run/create_header.h"
#include "support/address.h"
#include "support/backup_rewrite.h"
#include "support/dates.h"
#include "support/error_policy.h"
#include "support/item_file.h"
#include "support/random_token.h"
#include "support/text.h"

namespace mailvane {
namespace {

// A record: hash, action, list, address, expiry date, state.
enum Item { kHash, kAction, kList, kAddress, kExpires, kState, kItems };
// TakePendingRequest treats a record in any state other than this one as used.
constexpr std::string_view kPending = "P";
constexpr std::string_view kUsed = "U";

using Record = std::vector<std::string>;

int32_t DayNumber(Run& run, std::string_view date) { return ConvDateNum(run.trace, date); }

int32_t Today(Run& run) { return DayNumber(run, run.clock.Now().date); }

// A setting outside 1 to 3649 counts as 7 days: both 0 and 3650 give 7.
int32_t ValidDays(const Settings& s) {
  return s.confirm_days >= 1 && s.confirm_days < 3650 ? static_cast<int32_t>(s.confirm_days) : 7;
}

// Rewrites Confirm.ini: change sees each record and returns false to drop
// it; records past their expiry by as long again are dropped (until then
// a late or repeated token is answered as such); added records follow.
void RewriteConfirmations(Run& run, const std::function<bool(Record&)>& change,
                          const std::vector<Record>& added) {
  // With 7 valid days and today as day 100 this is 93: a record that expired on day 92 goes, one
  // that expired on day 93 stays. The current setting decides, not the one in force when the
  // record was written.
  const int32_t forget_before = Today(run) - ValidDays(run.settings());
  BackupRewrite rewrite(run.fs, kConfirmationsName, kConfirmationsBackupName, kConfirmationsName);
  ForEachRecord(run, rewrite.old_content(), kItems, [&](Record& record) {
    if (DayNumber(run, record[kExpires]) < forget_before) return true;
    if (change(record)) rewrite.out().WriteLine(QuoteItems(record));
    return true;
  });
  for (const Record& record : added) rewrite.out().WriteLine(QuoteItems(record));
  rewrite.Commit();
}

// The message that carries the token to the address.
void SendRequest(Run& run, CommandMail& mail, std::string_view action, std::string_view list,
                 const std::string& token) {
  LanguageResources& texts = run.language;
  MessageWriter& out = *run.import_file;
  // The token stands in the subject as well as the body, so that a plain reply carries it back for
  // TokenOfSubject to find.
  CreateHeader(run, out, "", mail.sender, std::string(list) + " - CONFIRM " + token);
  texts.ResOut(out, "greet3");
  out.Blank();
  if (action == kConfirmSubscribe) {
    texts.ResOut(out, "cnf002", " " + std::string(list));
  } else {
    texts.ResOut(out, "cnf003", " " + std::string(list));
  }
  out.Blank();
  texts.ResOut(out, "cnf005");
  out.Blank();
  out.Text("CONFIRM " + token);
  out.Blank();
  texts.ResOut(out, "cnf006", " " + std::to_string(ValidDays(run.settings())));
  out.Blank();
  texts.ResOut(out, "greet2");
  ++run.stats.admin_messages_written;
}

// Only pending records match, so a new request leaves used ones in place and their tokens are
// still answered as used.
bool SameRequest(const Record& record, std::string_view action, std::string_view list,
                 std::string_view address) {
  return record[kState] == kPending && EqualsIgnoreCase(record[kAction], action) &&
         EqualsIgnoreCase(record[kList], list) && SameAddress(record[kAddress], address);
}

}  // namespace

bool NeedsConfirmation(Run& run, const CommandMail& mail, std::string_view action,
                       std::string_view list) {
  if (mail.confirming) return false;
  const Settings& s = run.settings();
  if (action == kConfirmUnsubscribe) {
    // An unknown list gives 0 and falls through to the test of the sender. A list with
    // confirm_unsub at 0 needs no confirmation to leave, even when confirm_local is 1.
    const int32_t n = GetListNum(run.trace, run.config, list);
    if (n > 0 && run.config.list(n).confirm_unsub == 0) return false;
  }
  return IsInternetSender(s, mail.sender) || s.confirm_local == 1;
}

void AskConfirmation(Run& run, CommandMail& mail, std::string_view action, std::string_view list) {
  TraceScope scope(run.trace, "AskConfirmation", "acf_ret");
  const std::string key = "confirm\n" + std::string(action) + "\n" + ToUpper(list);
  if (!IsItemSafe(mail.sender)) {
    Reply(run, mail, "comm11");
    return;
  }
  // A repeat within one mail gets the reply but no second token, which would replace the record of
  // the one already sent.
  if (!mail.answered.insert(key).second) {
    Reply(run, mail, "cnf001");
    return;
  }
  const std::string token = RandomToken();
  // The expiry day itself still counts: asked on day 100 with 7 valid days, the token is accepted
  // through day 107 and answered as expired from day 108. From day 115 the next rewrite drops the
  // record.
  const int32_t expires = Today(run) + ValidDays(run.settings());
  Record record(kItems);
  record[kHash] = TokenHash(token);
  record[kAction] = std::string(action);
  record[kList] = std::string(list);
  record[kAddress] = mail.sender;
  record[kExpires] = ConvNumDate(run.trace, expires);
  record[kState] = std::string(kPending);
  // A new request replaces the one before it for the same change, so a
  // command mail done again after a crash leaves one token, the one sent.
  RewriteConfirmations(run, [&](Record& r) { return !SameRequest(r, action, list, mail.sender); },
                       {record});
  run.log.WriteLog(3, "Confirmation of " + std::string(action) + " " + std::string(list) +
                          " asked of " + mail.sender);
  // Sent only after the record is stored: if the rewrite throws, no token goes out that the file
  // doesn't know.
  SendRequest(run, mail, action, list, token);
  Reply(run, mail, "cnf001");
}

TokenCheck TakePendingRequest(Run& run, std::string_view token, std::string_view sender,
                              PendingRequest& request) {
  TraceScope scope(run.trace, "TakePendingRequest", "tpr_ret");
  if (!IsTokenForm(token)) return TokenCheck::kUnknown;
  const std::string hash = TokenHash(token);
  const int32_t today = Today(run);
  TokenCheck check = TokenCheck::kUnknown;
  Record found;
  // This first pass only reads, so a refused token causes no rewrite. It stops at the first record
  // with the hash.
  ForEachRecord(run,
                *CreateOnMissing(run, kConfirmationsName,
                                 [&] { return run.fs.OpenRead(kConfirmationsName); }),
                kItems, [&](Record& record) {
                  if (record[kHash] != hash) return true;
                  found = record;
                  // The state is tested before the date, so a used token is reported as used even
                  // after its expiry day.
                  if (record[kState] != kPending) {
                    check = TokenCheck::kUsed;
                  } else if (DayNumber(run, record[kExpires]) < today) {
                    check = TokenCheck::kExpired;
                  } else if (!SameAddress(record[kAddress], sender)) {
                    // The record stays pending, so the right address can still confirm.
                    check = TokenCheck::kOtherAddress;
                  } else {
                    check = TokenCheck::kAccepted;
                  }
                  return false;
                });
  if (check != TokenCheck::kAccepted) return check;
  RewriteConfirmations(run,
                       [&](Record& record) {
                         if (record[kHash] == hash) record[kState] = std::string(kUsed);
                         return true;
                       },
                       {});
  // Filled only once the used mark is written; when the rewrite throws, the caller gets no request
  // to apply.
  request = {found[kAction], found[kList], found[kAddress]};
  return check;
}

std::string TokenOfSubject(std::string_view subject) {
  size_t at = FindIgnoreCase(subject, "CONFIRM ");
  while (at != std::string_view::npos) {
    std::string_view rest = subject.substr(at + 8);
    // With nothing but blanks left, find_first_not_of gives npos; the minimum turns that into the
    // whole length, leaving an empty word.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const std::string_view word = rest.substr(0, std::min<size_t>(rest.find(' '), rest.size()));
    if (IsTokenForm(word)) return std::string(word);
    // The word may also occur earlier, as in a list's name, so the search resumes one character
    // past the last match. In "Re: confirm my CONFIRM ..." the first match is at 4, the next is 10
    // into the remainder, and 4 + 1 + 10 gives 15.
    const size_t next = FindIgnoreCase(subject.substr(at + 1), "CONFIRM ");
    at = next == std::string_view::npos ? next : at + 1 + next;
  }
  return "";
}

}  // namespace mailvane
