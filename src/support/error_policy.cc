#include "support/error_policy.h"

#include <string>

namespace mailvane {

void ReportBadRead(Services& sv) {
  sv.read_flag = true;
  sv.log.WriteLog(2, "Warning - Bad Read on File In Procedure " +
                         std::string(sv.trace.current()));
}

bool IsProbeFailure(const FileError& error) {
  switch (error.code()) {
    case kFileNotFound:
    case kPathNotFound:
    case kPathFileAccess:
    case kBadFileName:
      return true;
    default:
      return false;
  }
}

int IsFile(Services& sv, std::string_view path) {
  TraceScope trace(sv.trace, "IsFile", "if_ret");
  sv.file_exists = true;
  try {
    sv.fs.OpenRead(path);
  } catch (const FileError& error) {
    if (!IsProbeFailure(error)) throw;
    sv.file_exists = false;
  }
  return sv.file_exists ? 1 : 0;
}

}  // namespace mailvane
