#include "support/error_policy.h"

#include <string>

#include "support/item_file.h"

namespace mailvane {

void ReportBadRead(Services& sv) {
  sv.read_flag = true;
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
    if (!visit(record)) return true;
  }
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
