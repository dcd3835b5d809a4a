// access.ini: per-address access levels, passwords and languages, one
// record of six items per line (address pattern, level, list, language,
// password hash, flag). A missing file is created empty when read.
#ifndef MAILVANE_LISTS_ACCESS_FILE_H_
#define MAILVANE_LISTS_ACCESS_FILE_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lists/access_level.h"
#include "run/run.h"

namespace mailvane {

inline constexpr std::string_view kAccessFileName = "access.ini";
inline constexpr std::string_view kAccessCreateName = "access.INI";
inline constexpr std::string_view kAccessBackupName = "access.BAK";

struct AccessRecord {
  std::string address;  // pattern; one "*" stands for any run of characters
  Access level;         // as written in the file
  std::string list;
  std::string language;
  std::string password;  // hash; "" or "X" for none
  std::string flag;
};

// Reads the records in file order until visit returns false or the end
// of the file; a record cut short by the end of the file ends them (and
// logs the bad-read warning). The file is read once and kept while it
// keeps its identity (AccessTable).
void ForEachAccessRecord(Run& run, const std::function<bool(const AccessRecord&)>& visit);

// The records whose address pattern matches address, in file order, each
// with its score (AccessPatternScore), until visit returns false. A file
// cut short logs the bad-read warning first.
void ForEachAccessMatch(Run& run, std::string_view address,
                        const std::function<bool(const AccessRecord&, int score)>& visit);

// A change of access.ini by RewriteAccessFile.
struct AccessChange {
  // The records of this address go to change: compared as written
  // (wildcards not expanded), in any case.
  std::string_view address;
  // Alters one record of the address; false drops it.
  std::function<bool(AccessRecord&)> change;
  // May append records after all the others.
  std::function<void(std::vector<AccessRecord>&)> add = [](std::vector<AccessRecord>&) {};
  // Every record's empty list is written as "*" (before change sees it).
  bool empty_list_as_every = false;
  // Every record left with nothing to say (no level, list, language or
  // password; the flag does not count) is dropped.
  bool drop_records_saying_nothing = false;
};

// Rewrites access.ini through access.BAK (created empty when missing),
// every other record written back as it was read. Reading stops at a
// record cut short by the end of the file (the bad-read warning is
// logged); what was written stays, and the added records follow.
void RewriteAccessFile(Run& run, const AccessChange& change);

// One access record as its line.
[[nodiscard]] std::string AccessRecordLine(const AccessRecord& record);

// How well address matches a record's address pattern: -1 for no match,
// else a score where lower is better and 0 is exact.
[[nodiscard]] int AccessPatternScore(std::string_view pattern, std::string_view address);

// True when an address holds a character that AccessPatternScore reads as
// a pattern: such an address stands for others and is no sender identity.
[[nodiscard]] bool HoldsAddressPattern(std::string_view address);

}  // namespace mailvane

#endif  // MAILVANE_LISTS_ACCESS_FILE_H_
