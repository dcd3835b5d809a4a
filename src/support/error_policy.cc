/*
 * Reads records in a loop and probes for files, turning the expected failures into a bool and
 * letting other FileErrors propagate.
 */
#include "support/error_policy.h"

#include <string>

#include "support/item_file.h"

namespace mailvane {

void ReportBadRead(Services& sv) {
  sv.log.WriteLog(2, "Warning - Bad Read on File In Procedure " + std::string(sv.trace.current()));
}

bool ForEachRecord(Services& sv, InputFile& in, size_t count,
                   const std::function<bool(std::vector<std::string>&)>& visit) {
  std::vector<std::string> record;
  while (true) {
    ItemRead result = ReadRecord(in, count, record);
    if (result == ItemRead::kEnd) return true;
    if (result == ItemRead::kUnterminated) {
      ReportBadRead(sv);
      return false;
    }
    // Stopping early at the visitor's wish still counts as success.
    if (!visit(record)) return true;
  }
}

bool IsProbeFailure(const FileError& error) {
  switch (error.code()) {
    case kFileNotFound:
    case kPathNotFound:
    // ErrorCodeFromErrno gives this code for EISDIR too, so IsFile answers false for a directory.
    case kPathFileAccess:
    case kBadFileName:
      return true;
    default:
      return false;
  }
}

bool IsFile(Services& sv, std::string_view path) {
  TraceScope trace(sv.trace, "IsFile", "if_ret");
  try {
    // Opened only to see that it can be; closed again at once.
    (void)sv.fs.OpenRead(path);
  } catch (const FileError& error) {
    // Too many open files (67), say, must not pass for a missing file.
    if (!IsProbeFailure(error)) throw;
    return false;
  }
  return true;
}

}  // namespace mailvane
