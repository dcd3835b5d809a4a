/*
 * Counts the days on which mail to a list member failed permanently and suspends the member when
 * enough different days fall within a window ending today. CountBounces groups a batch of parsed
 * reports by list and address, merges them into the stored records, drops days outside the window
 * and rewrites the score file. On the way it calls Suspend, which changes the member file and
 * sends the notices. ClearBounceScore removes an address's records, for one list or for all.
 */
#include "lists/bounce_scores.h"

#include <algorithm>
#include <map>
#include <memory>

#include "config/list_table.h"
#include "lists/address_language.h"
#include "lists/authority.h"
#include "lists/member_file.h"
#include "run/create_header.h"
#include "support/address.h"
#include "support/backup_rewrite.h"
#include "support/dates.h"
#include "support/error_policy.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {
namespace {

// A record: list, address, the days of permanent failures (blank
// separated), and "S" once the member was suspended for them.
enum Item { kList, kAddress, kDays, kState, kItems };
constexpr std::string_view kSuspended = "S";

using Record = std::vector<std::string>;

int32_t DayNumber(Run& run, std::string_view date) { return ConvDateNum(run.trace, date); }

int32_t SettingOr(float value, int32_t fallback) {
  // Values under 1 or from 3650 up take the fallback, and so does a NaN, for which both
  // comparisons are false. Fractions are cut: 5.9 gives 5.
  return value >= 1 && value < 3650 ? static_cast<int32_t>(value) : fallback;
}

std::string KeyOf(std::string_view list, std::string_view address) {
  // The line break keeps the two parts apart, so list "AB" with "C" and list "A" with "BC" get
  // different keys. Upper case makes spellings that differ only in case share one score.
  return ToUpper(list) + "\n" + ToUpper(TrimmedAddress(address));
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    // When no blank is left, find gives npos and min turns it into the text's end. Several blanks
    // in a row make end equal at, and no empty word is added.
    const size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

std::vector<Record> ReadScores(Run& run) {
  std::vector<Record> records;
  if (!run.fs.Exists(kBounceScoresName)) return records;
  ForEachRecord(run, *run.fs.OpenRead(kBounceScoresName), kItems, [&](Record& record) {
    records.push_back(record);
    return true;
  });
  return records;
}

void WriteScores(Run& run, const std::vector<Record>& records) {
  BackupRewrite rewrite(run.fs, kBounceScoresName, kBounceScoresBackupName, kBounceScoresName);
  for (const Record& record : records) rewrite.out().WriteLine(QuoteItems(record));
  rewrite.Commit();
}

// Adds the new days to a record's days, keeps those within the window
// ending today, and says how many different days are left.
size_t MergeDays(Run& run, Record& record, const std::vector<int32_t>& added) {
  const int32_t today = DayNumber(run, run.clock.Now().date);
  // Today is one of the window's days, hence the + 1: with a window of 7 and today as day 100,
  // days 94 to 100 count.
  const int32_t first = today - SettingOr(run.settings().bounce_window, 7) + 1;
  std::vector<int32_t> days = added;
  for (const std::string& text : SplitWords(record[kDays])) days.push_back(DayNumber(run, text));
  // unique removes only neighbours that are equal, so the sort must come first. Several failures
  // on one day count once: new days 100, 100 and stored days 90, 95 leave 95 and 100, a count of
  // 2.
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  std::string kept;
  size_t count = 0;
  for (int32_t day : days) {
    // Days after today are dropped as well, so a report with a future date adds nothing.
    if (day < first || day > today) continue;
    if (!kept.empty()) kept += ' ';
    kept += ConvNumDate(run.trace, day);
    ++count;
  }
  record[kDays] = kept;
  return count;
}

// The notice of a suspension, to the owner or to the member.
void Notify(Run& run, const std::string& list, const std::string& address, const std::string& to,
            std::string_view key) {
  LanguageResources& texts = run.language;
  // The language is that of the recipient, so owner and member may get the same notice in
  // different languages. It is set before the subject is read.
  ReplyLanguageScope language(texts, GetCurrLang(run, to));
  MessageWriter& out = *run.import_file;
  CreateHeader(run, out, "", to, list + " - " + texts.ResStr("bnc001"));
  texts.ResOut(out, "greet3");
  out.Blank();
  texts.ResOut(out, key, " " + list);
  out.Blank();
  out.Text(std::string(14, ' ') + address);
  out.Blank();
  texts.ResOut(out, "greet2");
  ++run.stats.admin_messages_written;
}

// Puts the member's active entries into the NOMAIL form and tells the
// owner and the member. False when the list has no entry of the address.
bool Suspend(Run& run, const std::string& list_name, const std::string& address) {
  const int32_t n = GetListNum(run.trace, run.config, list_name);
  if (n == 0 || run.config.list(n).file.empty()) return false;
  // The entry is copied, so its name, file and owner stay the same through the calls below.
  const ListEntry list = run.config.list(n);
  // Digest members and addresses no longer on the list are not suspended. CountBounces drops their
  // record on this false.
  if (IsMember(run, list.name, address) != Membership::kMember) return false;
  RewriteMemberFile(run, list.file, [&](std::string& line) {
    const std::string_view entry = TrimmedAddress(line);
    // Every entry of the address is changed, duplicates too. The new text is complete before it
    // replaces line, which entry still points into.
    if (SameAddress(entry, address)) line = "{" + std::string(entry) + "}";
    return true;
  });
  run.log.WriteLog(2, "Suspended " + address + " on list " + list.name + " after bounces");
  if (!list.owner.empty()) Notify(run, list.name, address, list.owner, "bnc002");
  Notify(run, list.name, address, address, "bnc003");
  return true;
}

}  // namespace

bool IsBounceAddress(const Settings& settings, std::string_view mailbox) {
  return EqualsIgnoreCase(TrimmedAddress(mailbox), settings.primary_list_proc_name + "-BOUNCES");
}

bool IsGatewaySender(const Settings& settings, std::string_view sender) {
  const std::string_view gateway = TrimmedAddress(settings.smtp_gateway);
  if (gateway.empty() || FindIgnoreCase(sender, " AT ") == std::string_view::npos) return false;
  // A mailbox holding "@" belongs to someone writing through the gateway, not to the gateway
  // itself: with gateway GATE, "daemon AT GATE" passes and "joe@host AT GATE" does not.
  return AddressMailbox(sender).find('@') == std::string::npos &&
         !TrimmedAddress(AddressMailbox(sender)).empty() &&
         EqualsIgnoreCase(TrimmedAddress(PostOfficeOf(sender, "")), gateway);
}

bool ParseBounceRecord(std::string_view line, BounceReport& report) {
  const std::vector<std::string> items = SplitItems(line);
  if (items.size() != 4) return false;
  const std::string kind = ToUpper(TrimmedAddress(items[2]));
  if (kind != "PERMANENT" && kind != "TEMPORARY") return false;
  report.list = std::string(TrimmedAddress(items[0]));
  report.address = std::string(TrimmedAddress(items[1]));
  report.permanent = kind == "PERMANENT";
  report.date = std::string(TrimmedAddress(items[3]));
  // The report is already filled in when these checks run, so its content counts only on true. A
  // quote or line break in the address would break the record it is later written into.
  return !report.list.empty() && !report.address.empty() && IsItemSafe(report.address) &&
         !HasLineBreak(report.address);
}

void CountBounces(Run& run, const std::vector<BounceReport>& reports) {
  TraceScope scope(run.trace, "CountBounces", "cb_ret");
  std::map<std::string, std::vector<int32_t>> added;
  std::map<std::string, Record> fresh;
  for (const BounceReport& report : reports) {
    const int32_t n = GetListNum(run.trace, run.config, report.list);
    if (n == 0 || !report.permanent) {
      run.log.WriteLog(n == 0 ? 2 : 4, std::string(n == 0 ? "Bounce for unknown list "
                                                          : "Temporary failure not counted: ") +
                                           report.list + " " + report.address);
      continue;
    }
    const std::string key = KeyOf(report.list, report.address);
    const std::string& date = report.date;
    // A date that is not ten characters long is taken as today, so the failure still counts.
    added[key].push_back(date.size() == 10 ? DayNumber(run, date)
                                           : DayNumber(run, run.clock.Now().date));
    // The first report of a key makes the record, with the list's name as configured. Later ones
    // add only their days.
    fresh.try_emplace(key, Record{run.config.list(n).name, report.address, "", ""});
  }
  if (added.empty()) return;
  std::vector<Record> records = ReadScores(run);
  // What is left in fresh has no stored record yet, so appending it cannot make a duplicate.
  for (const Record& record : records) fresh.erase(KeyOf(record[kList], record[kAddress]));
  for (auto& [key, record] : fresh) records.push_back(record);
  // The count can never exceed the window's length, so a limit above the window suspends nobody.
  const size_t limit = static_cast<size_t>(SettingOr(run.settings().bounce_days, 5));
  std::vector<Record> kept;
  // Records without a new report are visited too, so their old days also expire.
  for (Record& record : records) {
    auto it = added.find(KeyOf(record[kList], record[kAddress]));
    const size_t days =
        MergeDays(run, record, it == added.end() ? std::vector<int32_t>{} : it->second);
    // The member file changes first: a run stopped before the scores are
    // written suspends and tells again, never not at all.
    if (days >= limit && record[kState] != kSuspended) {
      // When nobody could be suspended, the record is left out of kept and its score ends here.
      if (!Suspend(run, record[kList], record[kAddress])) continue;
      record[kState] = std::string(kSuspended);
    }
    // A score whose days have all passed is forgotten, the suspension's
    // mark with it.
    if (days > 0) kept.push_back(record);
  }
  WriteScores(run, kept);
}

void ClearBounceScore(Run& run, std::string_view list, std::string_view address) {
  std::vector<Record> records = ReadScores(run);
  const size_t before = records.size();
  std::erase_if(records, [&](const Record& record) {
    return (list == "*" || EqualsIgnoreCase(record[kList], list)) &&
           SameAddress(record[kAddress], address);
  });
  // The file is rewritten only when a record was removed.
  if (records.size() != before) WriteScores(run, records);
}

}  // namespace mailvane
