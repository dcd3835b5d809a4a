#include "lists/access_file.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "support/address.h"
#include "support/backup_rewrite.h"
#include "support/error_policy.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {

void ForEachAccessRecord(Run& run, const std::function<bool(const AccessRecord&)>& visit) {
  Run::RecordCache& cache = run.access_records;
  if (!cache.valid) {
    std::unique_ptr<InputFile> in =
        CreateOnMissing(run, kAccessCreateName, [&] { return run.fs.OpenRead(kAccessFileName); });
    std::vector<std::vector<std::string>> records;
    // A damaged file is read afresh each time, with its warning.
    cache.valid = ForEachRecord(run, *in, 6, [&](std::vector<std::string>& items) {
      records.push_back(items);
      return true;
    });
    cache.records = std::move(records);
  }
  for (const auto& r : cache.records) {
    if (!visit({r[0], Access::Parse(r[1]), r[2], r[3], r[4], r[5]})) return;
  }
}

std::string AccessRecordLine(const AccessRecord& r) {
  return QuoteItems({r.address, r.level.text(), r.list, r.language, r.password, r.flag});
}

void RewriteAccessFile(Run& run, const std::function<bool(AccessRecord&)>& change,
                       const std::function<void(std::vector<AccessRecord>&)>& add) {
  run.access_records = {};
  BackupRewrite rewrite(run.fs, kAccessFileName, kAccessBackupName, kAccessCreateName);
  ForEachRecord(run, rewrite.old_content(), 6, [&](std::vector<std::string>& items) {
    AccessRecord record{items[0], Access::Parse(items[1]), items[2], items[3], items[4], items[5]};
    if (change(record)) rewrite.out().WriteLine(AccessRecordLine(record));
    return true;
  });
  std::vector<AccessRecord> added;
  add(added);
  for (const AccessRecord& record : added) {
    rewrite.out().WriteLine(AccessRecordLine(record));
  }
  rewrite.Commit();
  run.access_records = {};
}

int AccessPatternScore(std::string_view pattern, std::string_view address) {
  address = TrimmedAddress(address);
  const std::string upper_pattern = ToUpper(TrimmedAddress(pattern));
  const size_t star = upper_pattern.find('*');
  if (star == std::string::npos) {
    return upper_pattern == ToUpper(address) ? 0 : -1;
  }
  // The address's first (star) characters, "*", and its last characters
  // after the star's place in the pattern.
  const size_t tail = upper_pattern.size() - star - 1;
  std::string candidate(address.substr(0, star));
  candidate += '*';
  candidate += address.size() < tail ? address : address.substr(address.size() - tail);
  if (upper_pattern != ToUpper(candidate)) return -1;
  return std::abs(static_cast<int>(address.size()) - static_cast<int>(candidate.size()) - 1);
}

bool HoldsAddressPattern(std::string_view address) {
  return address.find('*') != std::string_view::npos;
}

}  // namespace mailvane
