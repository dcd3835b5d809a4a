/*
 * Answers questions about paths, by stat or by a trial open that refuses links, and words file
 * failures for the tools' messages.
 */
#include "po/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace mailvane::po {

std::optional<uint64_t> RegularFileSize(FileSystem& fs, std::string_view path) {
  std::string resolved = fs.Resolve(path);
  // A relative name is meant below the root; stat alone would look in the process's working
  // directory.
  if (resolved.empty() || resolved[0] != '/') resolved = fs.Root() + "/" + resolved;
  struct stat st;
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(st.st_size);
}

int NoFollowOpenError(FileSystem& fs, std::string_view path, uint64_t* size) {
  try {
    std::unique_ptr<InputFile> in = fs.OpenReadNoFollow(path);
    if (size != nullptr) *size = in->Length();
  } catch (const FileError& error) {
    // A failure without an errno becomes EIO, because 0 would tell the caller that the open
    // succeeded.
    return error.os_error() != 0 ? error.os_error() : EIO;
  }
  return 0;
}

std::string FileErrorText(const FileError& error) {
  return error.path() + ": " +
         (error.os_error() != 0 ? std::string(std::strerror(error.os_error()))
                                : "error state " + std::to_string(error.code()));
}

bool IsDirectoryPath(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace mailvane::po
