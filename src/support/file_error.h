// The program's own file failure codes and the one place that maps the
// platform's errno values onto them. Every failing file operation throws a
// FileError; the call site either handles it with one of the policies of
// error_policy.h or lets it reach the run driver as a fatal error.
#ifndef MAILVANE_SUPPORT_FILE_ERROR_H_
#define MAILVANE_SUPPORT_FILE_ERROR_H_

#include <stdexcept>
#include <string>

namespace mailvane {

// Error codes written to the log as "error state " + code.
enum ErrorCode : int {
  kInternalError = 5,  // a failure of the program itself
  kOutOfMemory = 7,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kReadPastEnd = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kPathFileAccess = 75,
  kPathNotFound = 76,
};

// Codes above this one are input/output failures reported by the operating
// system (the device error class).
constexpr int kDeviceErrorClassAbove = 51;

class FileError : public std::runtime_error {
 public:
  FileError(int code, int os_error, std::string path);

  int code() const { return code_; }
  // The operating system's error number (errno), 0 when there is none.
  int os_error() const { return os_error_; }
  // The file or device the failure happened on, as the program named it.
  const std::string& path() const { return path_; }

 private:
  int code_;
  int os_error_;
  std::string path_;
};

// Maps errno onto a program error code. parent_missing tells a missing file
// (53) from a missing directory on the way to it (76).
int ErrorCodeFromErrno(int os_error, bool parent_missing = false);

// Throws the FileError for errno on path.
[[noreturn]] void ThrowFileError(int os_error, const std::string& path,
                                 bool parent_missing = false);

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_FILE_ERROR_H_
