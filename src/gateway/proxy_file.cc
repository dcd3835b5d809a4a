/*
 * Looks up and rewrites proxy records, going through the whole file each time. Both lookups share
 * ForEachProxyRecord, which does not stop at a match, so a later record of the same list replaces
 * an earlier result. RewriteProxyFile lets its callers change, drop or add records on the way.
 */
#include "gateway/proxy_file.h"

#include <memory>

#include "support/backup_rewrite.h"
#include "support/error_policy.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {
namespace {

// Visits the records of Proxies.ini (created empty when missing).
void ForEachProxyRecord(Run& run,
                        const std::function<void(const std::vector<std::string>&)>& visit) {
  std::unique_ptr<InputFile> in =
      CreateOnMissing(run, kProxyCreateName, [&] { return run.fs.OpenRead(kProxyFileName); });
  ForEachRecord(run, *in, 5, [&](std::vector<std::string>& record) {
    visit(record);
    return true;
  });
}

}  // namespace

std::string GetProxyAddress(Run& run, std::string_view list_name) {
  TraceScope scope(run.trace, "GetProxyAddress", "gpa_ret");
  std::string address;
  ForEachProxyRecord(run, [&](const std::vector<std::string>& record) {
    // A bulletin board record is passed over, so an address found earlier stays.
    if (EqualsIgnoreCase(record[0], list_name) && record[3] != kBulletinBoardType) {
      address = record[1];
    }
  });
  return address;
}

std::string GetProxyType(Run& run, std::string_view list_name) {
  TraceScope scope(run.trace, "GetProxyType", "gpt_ret");
  std::string type = "Unknown";
  ForEachProxyRecord(run, [&](const std::vector<std::string>& record) {
    // Bulletin boards count here, so type and address can come from different records of one list.
    if (EqualsIgnoreCase(record[0], list_name)) type = record[3];
  });
  return type;
}

void RewriteProxyFile(Run& run, const std::function<bool(std::vector<std::string>&)>& change,
                      const std::function<void(std::vector<std::vector<std::string>>&)>& add) {
  BackupRewrite rewrite(run.fs, kProxyFileName, kProxyBackupName, kProxyCreateName);
  ForEachRecord(run, rewrite.old_content(), 5, [&](std::vector<std::string>& record) {
    // change may edit the record in place; the edited items are what is written.
    if (change(record)) rewrite.out().WriteLine(QuoteItems(record));
    return true;
  });
  std::vector<std::vector<std::string>> added;
  // Called after change has seen the old records, so add can depend on whether one matched.
  add(added);
  for (const auto& each : added) rewrite.out().WriteLine(QuoteItems(each));
  rewrite.Commit();
}

}  // namespace mailvane
