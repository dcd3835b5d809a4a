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

// Reads the records in file order until visit returns false, the end of
// the file, or a record cut short by the end of the file (which logs the
// bad-read warning).
void ForEachAccessRecord(Run& run, const std::function<bool(const AccessRecord&)>& visit);

// Rewrites access.ini through access.BAK (created empty when missing):
// change sees every record read and returns false to drop it; then add
// may append records. Reading stops at a record cut short by the end of
// the file (the bad-read warning is logged); what was written stays.
void RewriteAccessFile(Run& run, const std::function<bool(AccessRecord&)>& change,
                       const std::function<void(std::vector<AccessRecord>&)>& add);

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
