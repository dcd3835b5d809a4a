#include "lists/digest_records.h"

#include "support/address.h"
#include "support/backup_rewrite.h"
#include "support/error_policy.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {

void RewriteDigestFile(
    Run& run, const std::function<bool(std::vector<std::string>&)>& change,
    const std::function<void(std::vector<std::vector<std::string>>&)>& add) {
  BackupRewrite rewrite(run.fs, kDigestRecordsName, kDigestRecordsBackupName,
                        kDigestRecordsCreateName);
  std::vector<std::string> record;
  while (true) {
    ItemRead result = ReadRecord(rewrite.old_content(), 4, record);
    if (result == ItemRead::kEnd) break;
    if (result == ItemRead::kUnterminated) {
      ReportBadRead(run);
      break;
    }
    if (change(record)) rewrite.out().WriteLine(QuoteItems(record));
  }
  if (add) {
    std::vector<std::vector<std::string>> added;
    add(added);
    for (const auto& each : added) rewrite.out().WriteLine(QuoteItems(each));
  }
  rewrite.Commit();
}

int DigestDeleteUser(Run& run, std::string_view list_name,
                     std::string_view address) {
  TraceScope scope(run.trace, "DigestDeleteUser", "ddu_ret");
  int removed = 0;
  RewriteDigestFile(run, [&](std::vector<std::string>& record) {
    if (EqualsIgnoreCase(StripBrackets(run.trace, record[1]), address) &&
        EqualsIgnoreCase(record[0], list_name)) {
      removed = 1;
      return false;
    }
    return true;
  });
  return removed;
}

}  // namespace mailvane
