/*
 * Turns errno values into the program's error codes and throws them as FileError.
 */
#include "support/file_error.h"

#include <cerrno>
#include <cstring>

namespace mailvane {

// The base is built first, so the message reads path before path_ takes it by move.
FileError::FileError(int code, int os_error, std::string path)
    : std::runtime_error("error state " + std::to_string(code) + " on " + path +
                         (os_error ? std::string(": ") + std::strerror(os_error) : std::string())),
      code_(code),
      os_error_(os_error),
      path_(std::move(path)) {}

int ErrorCodeFromErrno(int os_error, bool parent_missing) {
  switch (os_error) {
    case ENOENT:
      // CreateOnMissing creates a file only on 53, so a missing parent must give 76 here.
      return parent_missing ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    // What flock with LOCK_NB reports when another process holds a conflicting lock.
    case EWOULDBLOCK:
    case ENOTEMPTY:
    case ELOOP:  // a symbolic link where none may be followed
      return kPathFileAccess;
    case EEXIST:
      return kFileAlreadyExists;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return kBadFileName;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENOMEM:
      return kOutOfMemory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    default:
      // Unlisted values such as EIO become 57, which IsFile lets propagate.
      return kDeviceIoError;
  }
}

void ThrowFileError(int os_error, const std::string& path, bool parent_missing) {
  throw FileError(ErrorCodeFromErrno(os_error, parent_missing), os_error, path);
}

}  // namespace mailvane
