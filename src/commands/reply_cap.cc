#include "commands/reply_cap.h"

#include <memory>
#include <vector>

#include "lists/address_language.h"
#include "run/create_header.h"
#include "run/file_names.h"
#include "support/address.h"
#include "support/backup_rewrite.h"
#include "support/error_policy.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {
namespace {

// A line: the counted address, the day, the mail's identity.
enum Item { kAddress, kDay, kMail, kItems };

// The address as a counting key: upper-cased, with nothing in it that an
// item of the file cannot hold.
std::string CountingKey(std::string_view sender) {
  std::string key = ToUpper(TrimmedAddress(sender));
  for (char& c : key) {
    if (c == '"') c = '\'';
    if (c == '\r' || c == '\n') c = ' ';
  }
  return key.empty() ? "ANONYMOUS" : key;
}

// The identity of one mail: the export file it is in and its position.
std::string MailIdentity(Run& run, uint64_t message_start) {
  const FileStatus status = run.fs.Status(kExportFileName);
  return std::to_string(status.size) + ":" + std::to_string(status.modified_ns) + ":" +
         std::to_string(message_start);
}

// Reads the day's counts; the lines of other days are dropped from the
// file by one rewrite.
void LoadCounts(Run& run, const std::string& today) {
  Run::ReplyCounts& counts = run.reply_counts;
  counts = {};
  counts.loaded = true;
  counts.day = today;
  if (!run.fs.Exists(kReplyCountsName)) return;
  std::vector<std::vector<std::string>> kept;
  bool stale = false;
  ForEachRecord(run, *run.fs.OpenRead(kReplyCountsName), kItems,
                [&](std::vector<std::string>& record) {
                  if (record[kDay] != today) {
                    stale = true;
                  } else if (!counts.counted.contains(record[kMail])) {
                    counts.counted[record[kMail]] = ++counts.counts[record[kAddress]];
                    kept.push_back(record);
                  }
                  return true;
                });
  if (!stale) return;
  BackupRewrite rewrite(run.fs, kReplyCountsName, kReplyCountsBackupName, kReplyCountsName);
  for (const auto& record : kept) rewrite.out().WriteLine(QuoteItems(record));
  rewrite.Commit();
}

// The one reply that says no more mail is answered today.
void SendLastReply(Run& run, std::string_view sender, uint64_t limit) {
  LanguageResources& texts = run.language;
  ReplyLanguageScope language(texts, GetCurrLang(run, sender));
  auto adm = MessageWriter::Append(run.fs, kAdminFileName);
  CreateHeader(run, *adm, "", sender, texts.ResStr("cap001"));
  texts.ResOut(*adm, "greet3");
  adm->Blank();
  texts.ResOut(*adm, "cap002", " " + std::to_string(limit));
  adm->Blank();
  texts.ResOut(*adm, "greet2");
  adm->Close();
  ++run.stats.automatic_replies;
}

}  // namespace

bool AllowAutoReply(Run& run, uint64_t message_start, std::string_view sender) {
  TraceScope scope(run.trace, "AllowAutoReply", "aar_ret");
  const uint64_t limit = LimitOf(run.settings().max_auto_replies);
  if (limit == UINT64_MAX) return true;
  const std::string today = run.clock.Now().date;
  if (!run.reply_counts.loaded || run.reply_counts.day != today) LoadCounts(run, today);
  Run::ReplyCounts& counts = run.reply_counts;
  const std::string key = CountingKey(sender);
  const std::string mail = MailIdentity(run, message_start);
  auto [counted, added] = counts.counted.try_emplace(mail, 0);
  if (added) {
    // A count lost with a power failure before the run's next checkpoint
    // belongs to a mail that is answered again, and counted again, then.
    AppendLines(run.fs, kReplyCountsName, {QuoteItems({key, today, mail})},
                AppendFlush::kDeferrable);
    counted->second = ++counts.counts[key];
  }
  // A mail done again after a crash is judged by its own place, not by
  // the mail after it that the first attempt counted too.
  const int64_t count = counted->second;
  if (static_cast<uint64_t>(count) <= limit) return true;
  const std::string shown = sender.empty() ? "Anonymous" : std::string(sender);
  run.log.WriteLog(2, "Command mail from " + shown + " dropped - more than " +
                          std::to_string(limit) + " answered today");
  if (static_cast<uint64_t>(count) == limit + 1) SendLastReply(run, shown, limit);
  return false;
}

}  // namespace mailvane
