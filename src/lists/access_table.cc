#include "lists/access_table.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "support/address.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {
namespace {

// What a pattern is filed under: its whole text (no star), the text
// before its star, or (a star first) the text after it, read backwards.
enum class KeyKind : uint64_t { kWhole = 1, kStart = 2, kEnd = 3 };

// The key of a text's hash, its length and what it is.
inline uint64_t Key(uint64_t hash, size_t length, KeyKind kind) {
  uint64_t x = hash ^ (((static_cast<uint64_t>(length) << 2) | static_cast<uint64_t>(kind)) *
                       0x9E3779B97F4A7C15ULL);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

struct Filing {
  KeyKind kind;
  size_t length;
  uint64_t key;
};

// Where a record of this address pattern is filed, its keys' hashes
// starting at start.
Filing FilingOf(std::string_view pattern, uint64_t start) {
  pattern = TrimmedAddress(pattern);
  const size_t star = pattern.find('*');
  uint64_t hash = start;
  if (star == std::string_view::npos || star > 0) {
    const size_t length = star == std::string_view::npos ? pattern.size() : star;
    for (size_t i = 0; i < length; ++i) hash = HashStepIgnoringCase(hash, pattern[i]);
    const KeyKind kind = star == std::string_view::npos ? KeyKind::kWhole : KeyKind::kStart;
    return {kind, length, Key(hash, length, kind)};
  }
  const std::string_view end = pattern.substr(1);
  for (size_t i = end.size(); i > 0; --i) hash = HashStepIgnoringCase(hash, end[i - 1]);
  return {KeyKind::kEnd, end.size(), Key(hash, end.size(), KeyKind::kEnd)};
}

// True when the record between start and end is written as its items'
// line: each item quoted, separated by commas, ended by CR LF.
bool WrittenAsLine(std::string_view bytes, size_t start, size_t end, const AccessItems& items) {
  size_t p = start;
  for (size_t k = 0; k < items.size(); ++k) {
    if (p >= end || bytes[p] != '"' || items[k].data() != bytes.data() + p + 1) return false;
    p += 1 + items[k].size();
    if (p >= end || bytes[p] != '"') return false;
    ++p;
    if (k + 1 < items.size()) {
      if (p >= end || bytes[p] != ',') return false;
      ++p;
    }
  }
  return end - p == 2 && bytes[p] == '\r' && bytes[p + 1] == '\n';
}

// Reads a record written as its line at position (WrittenAsLine, the
// form nearly every record has), as ReadItems would read it; false, with
// nothing read, for a record of any other form.
bool ReadLineRecord(std::string_view bytes, size_t& position, AccessItems& items) {
  const char* p = bytes.data() + position;
  const char* const end = bytes.data() + bytes.size();
  for (size_t k = 0; k < items.size(); ++k) {
    if (p == end || *p != '"') return false;
    const auto* close = static_cast<const char*>(std::memchr(p + 1, '"', end - p - 1));
    if (close == nullptr) return false;
    items[k] = std::string_view(p + 1, close - p - 1);
    p = close + 1;
    if (k + 1 < items.size()) {
      if (p == end || *p != ',') return false;
      ++p;
    }
  }
  if (end - p < 2 || p[0] != '\r' || p[1] != '\n') return false;
  position = p + 2 - bytes.data();
  return true;
}

// Reads one record's items at position; kItem when all were read.
ItemRead ReadItems(std::string_view bytes, size_t& position, AccessItems& items) {
  for (size_t k = 0; k < items.size(); ++k) {
    const ItemRead result = ReadItemAt(bytes, position, items[k]);
    if (result == ItemRead::kItem) continue;
    return result == ItemRead::kEnd && k == 0 ? ItemRead::kEnd : ItemRead::kUnterminated;
  }
  return ItemRead::kItem;
}

// Sorted, without repeats.
void Unique(std::vector<uint32_t>& numbers) {
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
}

}  // namespace

AccessTable::AccessTable(InputFile& in, const FileStatus& identity)
    : identity_(identity),
      // A start of its own for every table, so that no sender can choose
      // addresses that are filed together.
      hash_start_(kHashIgnoringCaseBasis ^
                  ((uint64_t{std::random_device{}()} << 32) | std::random_device{}())) {
  ReadBytes(in);
  std::vector<uint64_t> keys;
  ReadRecords(keys);
  BuildIndex(keys);
}

void AccessTable::ReadBytes(InputFile& in) {
  const uint64_t length = in.Length();
  bytes_.reserve(length);
  in.ReadBytes(length, bytes_);
  // A file that grew while it was read is read to its end.
  std::string more;
  while (in.ReadBytes(1 << 20, more) > 0) bytes_ += more;
}

ItemRead AccessTable::ReadRecord(std::string_view bytes, size_t& position, AccessItems& items,
                                 uint8_t& flags) {
  const size_t start = position;
  flags = 0;
  if (ReadLineRecord(bytes, position, items)) {
    flags = kAsLine;
  } else {
    const ItemRead result = ReadItems(bytes, position, items);
    if (result != ItemRead::kItem) return result;
    if (WrittenAsLine(bytes, start, position, items)) flags = kAsLine;
  }
  if (items[2].empty()) flags |= kEmptyList;
  if (items[1].empty() && items[2].empty() && items[3].empty() && items[4].empty()) {
    flags |= kSaysNothing;
  }
  return ItemRead::kItem;
}

void AccessTable::ReadRecords(std::vector<uint64_t>& keys) {
  const auto lines = static_cast<size_t>(std::count(bytes_.begin(), bytes_.end(), '\n')) + 1;
  starts_.reserve(lines + 1);
  flags_.reserve(lines);
  keys.reserve(lines);
  starts_.push_back(0);
  AccessItems items;
  while (true) {
    size_t position = starts_.back();
    uint8_t flags = 0;
    const ItemRead result = ReadRecord(bytes_, position, items, flags);
    if (result != ItemRead::kItem) {
      cut_short_ = result == ItemRead::kUnterminated;
      return;
    }
    const Filing filing = FilingOf(items[0], hash_start_);
    const auto length = static_cast<uint32_t>(filing.length);
    if (filing.kind == KeyKind::kStart) start_lengths_.push_back(length);
    if (filing.kind == KeyKind::kEnd) end_lengths_.push_back(length);
    keys.push_back(filing.key);
    flags_.push_back(flags);
    starts_.push_back(position);
  }
}

bool AccessTable::TakeRewrite(InputFile& in, const FileStatus& identity,
                              std::vector<uint64_t> starts,
                              const std::vector<Rewritten>& rewritten) {
  const size_t old_count = size();
  std::string().swap(bytes_);
  ReadBytes(in);
  if (cut_short_ || starts.size() < old_count + 1 || bytes_.size() != starts.back()) return false;
  identity_ = identity;
  starts_ = std::move(starts);
  flags_.resize(size());
  key_checks_.resize(size());
  // The records written anew, then the records added.
  AccessItems items;
  auto read = [&](size_t r) {
    size_t position = starts_[r];
    return ReadRecord(bytes_, position, items, flags_[r]) == ItemRead::kItem &&
           position == starts_[r + 1];
  };
  for (const Rewritten& record : rewritten) {
    if (!read(record.number) || items[0] != record.address) return false;
  }
  for (size_t r = old_count; r < size(); ++r) {
    if (!read(r) || 4 * (r + 1) > 3 * slots_.size()) return false;
    const Filing filing = FilingOf(items[0], hash_start_);
    const auto length = static_cast<uint32_t>(filing.length);
    std::vector<uint32_t>* lengths = filing.kind == KeyKind::kStart ? &start_lengths_
                                     : filing.kind == KeyKind::kEnd ? &end_lengths_
                                                                    : nullptr;
    if (lengths != nullptr) {
      auto at = std::lower_bound(lengths->begin(), lengths->end(), length);
      if (at == lengths->end() || *at != length) lengths->insert(at, length);
    }
    key_checks_[r] = static_cast<uint32_t>(filing.key >> 32);
    size_t slot = filing.key & (slots_.size() - 1);
    while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
    slots_[slot] = static_cast<uint32_t>(r + 1);
  }
  return true;
}

void AccessTable::BuildIndex(const std::vector<uint64_t>& keys) {
  size_t capacity = 16;
  while (capacity < 2 * keys.size()) capacity *= 2;
  slots_.assign(capacity, 0);
  key_checks_.resize(keys.size());
  for (size_t r = 0; r < keys.size(); ++r) {
    key_checks_[r] = static_cast<uint32_t>(keys[r] >> 32);
    size_t slot = keys[r] & (capacity - 1);
    while (slots_[slot] != 0) slot = (slot + 1) & (capacity - 1);
    slots_[slot] = static_cast<uint32_t>(r + 1);
  }
  Unique(start_lengths_);
  Unique(end_lengths_);
  start_lengths_.shrink_to_fit();
  end_lengths_.shrink_to_fit();
}

AccessItems AccessTable::Items(size_t i) const {
  AccessItems items;
  size_t position = starts_[i];
  if (!written_as_line(i) || !ReadLineRecord(bytes_, position, items)) {
    (void)ReadItems(bytes_, position, items);
  }
  return items;
}

std::string_view AccessTable::Bytes(size_t first, size_t end) const {
  return std::string_view(bytes_).substr(starts_[first], starts_[end] - starts_[first]);
}

void AccessTable::Lookup(uint64_t key, std::vector<uint32_t>& found) const {
  const size_t mask = slots_.size() - 1;
  const auto check = static_cast<uint32_t>(key >> 32);
  for (size_t slot = key & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const uint32_t r = slots_[slot] - 1;
    if (key_checks_[r] == check) found.push_back(r);
  }
}

std::vector<uint32_t> AccessTable::Candidates(std::string_view address) const {
  std::vector<uint32_t> found;
  // No records (an empty access.ini, the usual case): nothing to hash.
  if (size() == 0) return found;
  address = TrimmedAddress(address);
  // Each fixed start the address begins with, then the whole address.
  uint64_t hash = hash_start_;
  size_t next = 0;
  for (size_t i = 0; i < address.size(); ++i) {
    hash = HashStepIgnoringCase(hash, address[i]);
    if (next < start_lengths_.size() && start_lengths_[next] == i + 1) {
      Lookup(Key(hash, i + 1, KeyKind::kStart), found);
      ++next;
    }
  }
  Lookup(Key(hash, address.size(), KeyKind::kWhole), found);
  // Each fixed end the address ends with (the empty one of a lone star
  // included).
  hash = hash_start_;
  next = 0;
  for (size_t j = 0; next < end_lengths_.size(); ++j) {
    if (end_lengths_[next] == j) {
      Lookup(Key(hash, j, KeyKind::kEnd), found);
      ++next;
    }
    if (j == address.size()) break;
    hash = HashStepIgnoringCase(hash, address[address.size() - 1 - j]);
  }
  Unique(found);
  return found;
}

std::vector<uint32_t> AccessTable::SameAddressCandidates(std::string_view address) const {
  std::vector<uint32_t> found;
  Lookup(FilingOf(address, hash_start_).key, found);
  Unique(found);
  return found;
}

}  // namespace mailvane
