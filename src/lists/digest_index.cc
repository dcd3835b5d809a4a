#include "lists/digest_index.h"

#include <memory>
#include <optional>

#include "lists/digest_records.h"
#include "support/address.h"
#include "support/error_policy.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {
namespace {

// Each record is one number: its start in the file above, a hash of its
// address below. A file too long for the start to fit is not indexed.
constexpr int kHashBits = 24;
constexpr uint64_t kHashMask = (uint64_t{1} << kHashBits) - 1;
constexpr uint64_t kMaxStart = uint64_t{1} << (64 - kHashBits);
// Records further apart than kScatteredRead bytes on average are read
// with reads of that size, not a whole buffer each: a record costs at most
// about that many bytes to read however the lists interleave.
constexpr size_t kScatteredRead = 512;

// A hash of an address in any case, cut to the bits a record keeps.
uint64_t AddressHash(std::string_view address) { return HashIgnoringCase(address) & kHashMask; }

void UpperInto(std::string_view text, std::string& out) {
  out.assign(text);
  for (char& c : out) c = ToUpperChar(c);
}

// Reads Digest.ini whole into run.digest_index; the index stays invalid
// when the file is too long for it.
void BuildIndex(Run& run) {
  Run::DigestIndex& index = run.digest_index;
  index = {};
  std::unique_ptr<InputFile> in = OpenDigestRecords(run);
  // Taken before the reading: a change made while it reads shows as a
  // different identity at the next question.
  const FileStatus identity = run.fs.Status(kDigestRecordsName);
  std::string list;
  std::string address;
  std::string skipped;
  std::string key;
  std::vector<uint64_t>* records = nullptr;
  std::string* item[4] = {&list, &address, &skipped, &skipped};
  while (true) {
    const uint64_t start = in->Tell();
    // As ReadRecord reads, into the same strings each time.
    ItemRead result = ItemRead::kItem;
    int read = 0;
    for (; read < 4; ++read) {
      result = in->ReadItem(*item[read]);
      if (result != ItemRead::kItem) break;
    }
    if (read == 0 && result == ItemRead::kEnd) break;
    if (read < 4) {
      ReportBadRead(run);
      break;
    }
    if (start >= kMaxStart) {
      index.lists.clear();
      return;
    }
    // Records of one list usually stand together.
    if (records == nullptr || !EqualsIgnoreCase(key, list)) {
      UpperInto(list, key);
      records = &index.lists[key];
    }
    records->push_back(start << kHashBits | AddressHash(EntryAddress(address)));
  }
  index.identity = identity;
  index.valid = true;
}

// The index, made afresh when Digest.ini is not the file it was made from.
const Run::DigestIndex& CurrentIndex(Run& run) {
  Run::DigestIndex& index = run.digest_index;
  if (index.valid) {
    std::optional<FileStatus> now;
    try {
      now = run.fs.Status(kDigestRecordsName);
    } catch (const FileError& error) {
      if (!IsProbeFailure(error)) throw;
    }
    if (now && *now == index.identity) return index;
  }
  BuildIndex(run);
  return index;
}

// The records of list_name as the index has them, nullptr when it has none.
const std::vector<uint64_t>* IndexedRecords(const Run::DigestIndex& index,
                                            std::string_view list_name) {
  std::string key;
  UpperInto(list_name, key);
  auto it = index.lists.find(key);
  return it == index.lists.end() ? nullptr : &it->second;
}

// True when the records stand close enough together that reading whole
// buffers costs less than a read for each.
bool AreDense(const std::vector<uint64_t>& records) {
  if (records.size() < 2) return false;
  const uint64_t span = (records.back() >> kHashBits) - (records.front() >> kHashBits);
  return span / (records.size() - 1) < kScatteredRead;
}

// Reads the records at the starts for which wanted(hash) holds and calls
// visit with each one of list_name, until visit returns false; with
// scattered, each record is read with a short read.
template <typename Wanted>
void VisitIndexed(Run& run, const std::vector<uint64_t>& records, std::string_view list_name,
                  bool scattered, Wanted&& wanted,
                  const std::function<bool(std::vector<std::string>&)>& visit) {
  std::unique_ptr<InputFile> in;
  std::vector<std::string> record;
  for (const uint64_t packed : records) {
    if (!wanted(packed & kHashMask)) continue;
    if (in == nullptr) {
      in = OpenDigestRecords(run);
      if (scattered) in->LimitReadAhead(kScatteredRead);
    }
    in->Seek(packed >> kHashBits);
    if (ReadRecord(*in, 4, record) != ItemRead::kItem) return;
    if (!EqualsIgnoreCase(record[0], list_name)) continue;
    if (!visit(record)) return;
  }
}

// Every record of the list by a reading of the whole file.
void ScanRecordsOf(Run& run, std::string_view list_name,
                   const std::function<bool(std::vector<std::string>&)>& visit) {
  ForEachRecord(run, *OpenDigestRecords(run), 4, [&](std::vector<std::string>& record) {
    return !EqualsIgnoreCase(record[0], list_name) || visit(record);
  });
}

}  // namespace

void ForEachDigestRecordOf(Run& run, std::string_view list_name,
                           const std::function<bool(std::vector<std::string>&)>& visit) {
  const Run::DigestIndex& index = CurrentIndex(run);
  if (!index.valid) {
    ScanRecordsOf(run, list_name, visit);
    return;
  }
  const std::vector<uint64_t>* records = IndexedRecords(index, list_name);
  if (records == nullptr) return;
  VisitIndexed(
      run, *records, list_name, !AreDense(*records), [](uint64_t) { return true; }, visit);
}

bool HasDigestRecord(Run& run, std::string_view list_name, std::string_view address) {
  address = TrimmedAddress(address);
  bool found = false;
  auto same = [&](std::vector<std::string>& record) {
    found = EqualsIgnoreCase(EntryAddress(record[1]), address);
    return !found;
  };
  const Run::DigestIndex& index = CurrentIndex(run);
  if (!index.valid) {
    ScanRecordsOf(run, list_name, same);
    return found;
  }
  const std::vector<uint64_t>* records = IndexedRecords(index, list_name);
  if (records == nullptr) return false;
  const uint64_t hash = AddressHash(address);
  VisitIndexed(
      run, *records, list_name, true, [&](uint64_t each) { return each == hash; }, same);
  return found;
}

}  // namespace mailvane
