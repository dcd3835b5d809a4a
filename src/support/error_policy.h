// The failure policies a call site can choose for a file operation. What no
// policy takes is left to propagate as a FileError: the run driver turns it
// into the fatal error report.
#ifndef MAILVANE_SUPPORT_ERROR_POLICY_H_
#define MAILVANE_SUPPORT_ERROR_POLICY_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_error.h"
#include "support/services.h"

namespace mailvane {

// Ignore and flag: any failure of the run's operation is ignored; the
// result says whether the operation succeeded.
template <typename Operation>
[[nodiscard]] bool IgnoreAndFlag(Services& /*run*/, Operation&& operation) {
  try {
    operation();
    return true;
  } catch (const FileError&) {
    return false;
  }
}

// Bad read: a read ran past the end of a file. Logs the warning naming the
// procedure that was reading.
void ReportBadRead(Services& sv);

// Create on missing: when the operation fails with "file not found", the
// named file is created empty and the operation repeated once; any other
// failure, or a second one, propagates.
template <typename Operation>
[[nodiscard]] auto CreateOnMissing(Services& sv, std::string_view name, Operation&& operation)
    -> decltype(operation()) {
  try {
    return operation();
  } catch (const FileError& error) {
    if (error.code() != kFileNotFound) throw;
  }
  sv.fs.Create(name)->Close();
  return operation();
}

// Reads records of count items until visit returns false or the file
// ends; a record cut short by the end of the file is a bad read (logged,
// not visited), and then the result is false. The bad read is reported
// here, so a caller that acts on the records read so far may leave the
// result alone.
bool ForEachRecord(Services& sv, InputFile& in, size_t count,
                   const std::function<bool(std::vector<std::string>&)>& visit);

// True for the failures a file probe turns into "not there": file not
// found, path not found, access error, bad file name.
[[nodiscard]] bool IsProbeFailure(const FileError& error);

// IsFile: true when the file exists and can be opened for reading (it is
// closed again at once), false when it is not there. Other failures
// propagate.
[[nodiscard]] bool IsFile(Services& sv, std::string_view path);

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_ERROR_POLICY_H_
