/*
 * Looks at the last byte of an existing file before opening it for append, and writes CR LF first
 * when that byte is no line feed.
 */
#include "support/line_append.h"

#include <string>

namespace mailvane {
namespace {

bool EndsInsideALine(FileSystem& fs, std::string_view path) {
  if (!fs.Exists(path) || fs.IsDirectory(path)) return false;
  std::unique_ptr<InputFile> in = fs.OpenRead(path);
  const uint64_t length = in->Length();
  // Without a last byte, length - 1 would wrap around.
  if (length == 0) return false;
  in->Seek(length - 1);
  std::string last;
  return in->ReadBytes(1, last) == 1 && last[0] != '\n';
}

}  // namespace

std::unique_ptr<OutputFile> OpenAppendLines(FileSystem& fs, std::string_view path, Share share) {
  const bool cut = EndsInsideALine(fs, path);
  std::unique_ptr<OutputFile> out = fs.OpenAppend(path, share);
  if (cut) out->Write("\r\n");
  return out;
}

}  // namespace mailvane
