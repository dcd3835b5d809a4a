// access.ini held in memory: the file's bytes in one buffer, each record
// as the offset it starts at, and an index that finds the records whose
// address pattern can match an address without visiting the others
// (exact addresses by their whole text, patterns by the fixed text before
// their star, or after it when nothing stands before it). It is read once
// and kept while the file keeps its identity.
#ifndef MAILVANE_LISTS_ACCESS_TABLE_H_
#define MAILVANE_LISTS_ACCESS_TABLE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"

namespace mailvane {

inline constexpr size_t kAccessItems = 6;

// The six items of one record, as views of the table's bytes.
using AccessItems = std::array<std::string_view, kAccessItems>;

class AccessTable {
 public:
  // Reads the whole of in; identity is the file's status taken before.
  AccessTable(InputFile& in, const FileStatus& identity);
  AccessTable(const AccessTable&) = delete;
  AccessTable& operator=(const AccessTable&) = delete;

  // The status of the file when it was read.
  [[nodiscard]] const FileStatus& identity() const { return identity_; }
  // True when the last record ran into the end of the file: the records
  // before it are kept, it is not.
  [[nodiscard]] bool cut_short() const { return cut_short_; }
  // The number of complete records.
  [[nodiscard]] size_t size() const { return starts_.size() - 1; }
  // The items of record i.
  [[nodiscard]] AccessItems Items(size_t i) const;
  // True when record i stands in the file as the line its items are
  // written as (each quoted, comma-separated, CR LF).
  [[nodiscard]] bool written_as_line(size_t i) const { return (flags_[i] & kAsLine) != 0; }
  // True when record i has an empty list item.
  [[nodiscard]] bool empty_list(size_t i) const { return (flags_[i] & kEmptyList) != 0; }
  // True when record i has nothing to say: no level, list, language or
  // password.
  [[nodiscard]] bool says_nothing(size_t i) const { return (flags_[i] & kSaysNothing) != 0; }
  // Where record i starts in the file; for i == size(), where the last
  // one ends.
  [[nodiscard]] uint64_t Start(size_t i) const { return starts_[i]; }
  // The bytes of records first to end - 1, as they stand in the file.
  [[nodiscard]] std::string_view Bytes(size_t first, size_t end) const;

  // A record a rewrite wrote anew: its number and its address as read.
  struct Rewritten {
    uint32_t number;
    std::string address;
  };
  // Makes this table the one of the file a rewrite made of it, read from
  // in (identity is its status taken before): every record kept in its
  // place, each starting at starts (one more: the end of the last), those
  // in rewritten written anew with their address unchanged, and added
  // records after them. The bytes of the old file are let go first. False
  // when the file is not as the rewrite describes it: the table is then
  // of no use.
  [[nodiscard]] bool TakeRewrite(InputFile& in, const FileStatus& identity,
                                 std::vector<uint64_t> starts,
                                 const std::vector<Rewritten>& rewritten);

  // The numbers of the records whose pattern can match address (every
  // record that matches, and perhaps some that do not), in file order.
  [[nodiscard]] std::vector<uint32_t> Candidates(std::string_view address) const;
  // The numbers of the records whose address may be address as written
  // (wildcards not expanded; perhaps some others), in file order.
  [[nodiscard]] std::vector<uint32_t> SameAddressCandidates(std::string_view address) const;

 private:
  static constexpr uint8_t kAsLine = 1;
  static constexpr uint8_t kEmptyList = 2;
  static constexpr uint8_t kSaysNothing = 4;

  // Reads the whole of in into bytes_.
  void ReadBytes(InputFile& in);
  // Reads the record at position into items and its flags; kItem when
  // there was a complete one.
  static ItemRead ReadRecord(std::string_view bytes, size_t& position, AccessItems& items,
                             uint8_t& flags);
  // Reads the records of bytes_ into starts_ and flags_, and the key
  // each is filed under into keys.
  void ReadRecords(std::vector<uint64_t>& keys);
  // Files every record under its key.
  void BuildIndex(const std::vector<uint64_t>& keys);
  // Adds the records filed under key to found.
  void Lookup(uint64_t key, std::vector<uint32_t>& found) const;

  FileStatus identity_;
  // Where the hashes of the keys start.
  uint64_t hash_start_;
  std::string bytes_;
  bool cut_short_ = false;
  // Where each record starts, and one more: where the last one ended.
  std::vector<uint64_t> starts_;
  std::vector<uint8_t> flags_;
  // An open-addressed table of record numbers + 1 (0 is free), and each
  // record's key check (the key's upper half), compared before a record
  // is taken as filed under a key.
  std::vector<uint32_t> slots_;
  std::vector<uint32_t> key_checks_;
  // The lengths of the fixed starts and ends that patterns are filed
  // under, ascending.
  std::vector<uint32_t> start_lengths_;
  std::vector<uint32_t> end_lengths_;
};

}  // namespace mailvane

#endif  // MAILVANE_LISTS_ACCESS_TABLE_H_
