// What a command mail's reply takes in besides its text: attached files,
// each once per mail, and included files, both counted against the
// reply's size limit.
#include "run/command_mail.h"

#include <memory>

#include "support/error_policy.h"
#include "support/file_error.h"
#include "support/text.h"

namespace mailvane {
namespace {

// The size of a file, 0 when it cannot be read (the import reports that).
uint64_t SizeOf(Run& run, std::string_view path) {
  try {
    return run.fs.OpenRead(path)->Length();
  } catch (const FileError&) {
    return 0;
  }
}

// One spelling of a path for telling files apart.
std::string PathKey(std::string_view path) {
  std::string key = ToUpper(path);
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
  return key;
}

}  // namespace

bool AttachFile(Run& run, CommandMail& mail, std::string_view path) {
  if (mail.attached.count(PathKey(path)) != 0) return false;
  if (!FitsReply(run, mail, path)) return false;
  mail.attached.insert(PathKey(path));
  mail.attachments.emplace_back(path);
  return true;
}

bool FitsReply(Run& run, CommandMail& mail, std::string_view path) {
  return mail.reply.Reserve(SizeOf(run, path));
}

}  // namespace mailvane
