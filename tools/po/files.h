// Small file questions the stand-ins ask beyond the program's file system:
// whether a name is a plain file (not a directory, device or pipe), whether
// it is reached without a symbolic link, and how long it is.
#ifndef MAILVANE_TOOLS_PO_FILES_H_
#define MAILVANE_TOOLS_PO_FILES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/file_error.h"
#include "support/file_system.h"

namespace mailvane::po {

// The size of path (resolved in any case) when it is a regular file;
// nullopt for anything else, a missing name included.
std::optional<uint64_t> RegularFileSize(FileSystem& fs, std::string_view path);

// 0 when path (resolved in any case) opens as a regular file without
// following a symbolic link (FileSystem::OpenReadNoFollow), with its size
// in *size when asked; otherwise the errno of the refusal: ELOOP for a link
// on the way, ENOENT for a missing name, EISDIR, EINVAL ...
int NoFollowOpenError(FileSystem& fs, std::string_view path, uint64_t* size = nullptr);

// "<path>: <what went wrong>" for a file failure, as the tools report it.
std::string FileErrorText(const FileError& error);

// True for an existing directory outside any file system's root.
bool IsDirectoryPath(const std::string& path);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_FILES_H_
