#include "lists/access_file.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "lists/access_table.h"
#include "support/address.h"
#include "support/backup_rewrite.h"
#include "support/error_policy.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {
namespace {

// The status of access.ini; none when it is missing.
std::optional<FileStatus> AccessFileStatus(Run& run) {
  try {
    return run.fs.Status(kAccessFileName);
  } catch (const FileError& error) {
    if (error.code() != kFileNotFound) throw;
    return std::nullopt;
  }
}

// access.ini as it is now: the kept table while the file keeps its
// identity (looked at once in each check interval), else the file read
// anew (created empty when missing).
std::shared_ptr<const AccessTable> CurrentAccessTable(Run& run) {
  const auto now = std::chrono::steady_clock::now();
  if (run.access_table != nullptr && now - run.access_checked < run.access_check_interval) {
    return run.access_table;
  }
  run.access_checked = now;
  std::optional<FileStatus> status = AccessFileStatus(run);
  if (run.access_table != nullptr && status && run.access_table->identity() == *status) {
    return run.access_table;
  }
  run.access_table.reset();
  std::unique_ptr<InputFile> in =
      CreateOnMissing(run, kAccessCreateName, [&] { return run.fs.OpenRead(kAccessFileName); });
  if (!status) status = run.fs.Status(kAccessFileName);
  run.access_table = std::make_shared<AccessTable>(*in, *status);
  return run.access_table;
}

// True when two statuses are of the same bytes: the file's own, leaving
// aside what was done to its names (the rename to the backup name moves
// the file, it does not change it).
bool SameFile(const FileStatus& a, const FileStatus& b) {
  return a.size == b.size && a.modified_ns == b.modified_ns && a.device == b.device &&
         a.inode == b.inode;
}

AccessRecord RecordOf(const AccessItems& items) {
  return {std::string(items[0]), Access::Parse(items[1]), std::string(items[2]),
          std::string(items[3]), std::string(items[4]),   std::string(items[5])};
}

}  // namespace

void ForEachAccessRecord(Run& run, const std::function<bool(const AccessRecord&)>& visit) {
  const std::shared_ptr<const AccessTable> table = CurrentAccessTable(run);
  if (table->cut_short()) ReportBadRead(run);
  for (size_t i = 0; i < table->size(); ++i) {
    if (!visit(RecordOf(table->Items(i)))) return;
  }
}

void ForEachAccessMatch(Run& run, std::string_view address,
                        const std::function<bool(const AccessRecord&, int score)>& visit) {
  const std::shared_ptr<const AccessTable> table = CurrentAccessTable(run);
  if (table->cut_short()) ReportBadRead(run);
  for (uint32_t i : table->Candidates(address)) {
    const AccessItems items = table->Items(i);
    const int score = AccessPatternScore(items[0], address);
    if (score >= 0 && !visit(RecordOf(items), score)) return;
  }
}

std::string AccessRecordLine(const AccessRecord& r) {
  return QuoteItems({r.address, r.level.text(), r.list, r.language, r.password, r.flag});
}

namespace {

// What a rewrite wrote: where each record it kept starts (and where the
// last ends), the records it wrote anew, and whether it dropped any.
struct RewriteLayout {
  std::vector<uint64_t> starts;
  std::vector<AccessTable::Rewritten> rewritten;
  bool dropped = false;
  uint64_t written = 0;
};

// Writes the records of old to out with the change applied; records that
// the change leaves alone and that stand as their line are copied as they
// are, many at a time.
RewriteLayout WriteChangedRecords(const AccessTable& old, const AccessChange& c, OutputFile& out) {
  RewriteLayout layout;
  layout.starts.reserve(old.size() + 2);
  const std::vector<uint32_t> picked = old.SameAddressCandidates(c.address);
  size_t next_picked = 0;
  size_t copy_from = 0;  // the first record not yet written
  auto copy_to = [&](size_t end) {
    const std::string_view bytes = old.Bytes(copy_from, end);
    for (size_t r = copy_from; r < end; ++r) {
      layout.starts.push_back(layout.written + (old.Start(r) - old.Start(copy_from)));
    }
    out.Write(bytes);
    layout.written += bytes.size();
  };
  for (size_t i = 0; i < old.size(); ++i) {
    const bool of_address = next_picked < picked.size() && picked[next_picked] == i;
    if (of_address) ++next_picked;
    const bool touched = of_address || (c.empty_list_as_every && old.empty_list(i)) ||
                         (c.drop_records_saying_nothing && old.says_nothing(i));
    if (!touched && old.written_as_line(i)) continue;
    copy_to(i);
    copy_from = i + 1;
    AccessRecord record = RecordOf(old.Items(i));
    if (c.empty_list_as_every && record.list.empty()) record.list.push_back('*');
    const std::string address = record.address;
    if ((of_address && SameAddress(record.address, c.address) && !c.change(record)) ||
        (c.drop_records_saying_nothing && record.level.empty() && record.list.empty() &&
         record.language.empty() && record.password.empty())) {
      layout.dropped = true;
      continue;
    }
    const std::string line = AccessRecordLine(record);
    layout.starts.push_back(layout.written);
    layout.rewritten.push_back({static_cast<uint32_t>(i), address});
    out.WriteLine(line);
    layout.written += line.size() + 2;
  }
  copy_to(old.size());
  return layout;
}

// After a rewrite that kept every record in its place: the old table made
// the new file's, so the next question need not read it again.
void KeepRewrittenTable(Run& run, const std::shared_ptr<AccessTable>& table,
                        RewriteLayout& layout) {
  bool taken = false;
  const bool read = IgnoreAndFlag(run, [&] {
    const FileStatus status = run.fs.Status(kAccessFileName);
    std::unique_ptr<InputFile> in = run.fs.OpenRead(kAccessFileName);
    taken = table->TakeRewrite(*in, status, std::move(layout.starts), layout.rewritten);
  });
  if (!read || !taken) return;
  run.access_table = table;
  run.access_checked = std::chrono::steady_clock::now();
}

}  // namespace

void RewriteAccessFile(Run& run, const AccessChange& change) {
  // The kept table serves as the backup's content when the backup is the
  // file it was read from; either way it is no longer the file.
  std::shared_ptr<AccessTable> old = std::move(run.access_table);
  run.access_table.reset();
  BackupRewrite rewrite(run.fs, kAccessFileName, kAccessBackupName, kAccessCreateName);
  const FileStatus backup = run.fs.Status(kAccessBackupName);
  if (old == nullptr || !SameFile(old->identity(), backup)) {
    old = std::make_shared<AccessTable>(rewrite.old_content(), backup);
  }
  RewriteLayout layout = WriteChangedRecords(*old, change, rewrite.out());
  if (old->cut_short()) ReportBadRead(run);
  std::vector<AccessRecord> added;
  change.add(added);
  for (const AccessRecord& record : added) {
    const std::string line = AccessRecordLine(record);
    layout.starts.push_back(layout.written);
    rewrite.out().WriteLine(line);
    layout.written += line.size() + 2;
  }
  layout.starts.push_back(layout.written);
  rewrite.Commit();
  if (!layout.dropped && !old->cut_short()) KeepRewrittenTable(run, old, layout);
}

int AccessPatternScore(std::string_view pattern, std::string_view address) {
  address = TrimmedAddress(address);
  pattern = TrimmedAddress(pattern);
  const size_t star = pattern.find('*');
  if (star == std::string_view::npos) return EqualsIgnoreCase(pattern, address) ? 0 : -1;
  // The address's first (star) characters, "*", and its last characters
  // after the star's place in the pattern: the pattern in any case, which
  // needs an address at least as long as each fixed part (they may share
  // characters).
  const size_t tail = pattern.size() - star - 1;
  if (address.size() < star || address.size() < tail ||
      !EqualsIgnoreCase(pattern.substr(0, star), address.substr(0, star)) ||
      !EqualsIgnoreCase(pattern.substr(star + 1), address.substr(address.size() - tail))) {
    return -1;
  }
  return std::abs(static_cast<int>(address.size()) - static_cast<int>(pattern.size()) - 1);
}

bool HoldsAddressPattern(std::string_view address) {
  return address.find('*') != std::string_view::npos;
}

}  // namespace mailvane
