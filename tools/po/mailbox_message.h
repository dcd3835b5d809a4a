// A message waiting in a mailbox folder, as the export stand-in reads it:
// a plain text file "<name>.msg" holding a header block ("From: ", "To: ",
// "Cc: ", "Bcc: ", "Subject: ", "Date: ", "Priority: " and the server's
// "X-Mailvane-Lists: " lines), an empty
// line and the text; its attachments are the files of the folder
// "<name>.att" beside it.
#ifndef MAILVANE_TOOLS_PO_MAILBOX_MESSAGE_H_
#define MAILVANE_TOOLS_PO_MAILBOX_MESSAGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"

namespace mailvane::po {

struct MailboxAttachment {
  std::string path;  // in the mailbox folder: "<name>.att/<file>"
  std::string name;  // the plain name the export writes (PlainFileName)
  uint64_t size = 0;
};

struct MailboxMessage {
  std::string file;  // "<name>.msg" as spelled in the folder
  // The export's header lines in the order of the file, one recipient per
  // line, with the names spelled "From: ", "To: ", "Cc: ", "Bcc: ",
  // "Subject: ", "Date: ", "Priority: ", "X-Mailvane-Lists: ".
  std::vector<std::string> header;
  bool has_date = false;
  // Byte position of the first text line (the end of the file when there
  // is no text).
  uint64_t text_start = 0;
  // The attachment folder as spelled on disk, "" when there is none.
  std::string attachment_folder;
  std::vector<MailboxAttachment> attachments;
};

// Why a message file cannot be exported: the file (or attachment) as the
// folder names it, the line (0 when the fault is not on one line) and the
// reason.
struct MessageFault {
  std::string file;
  int line = 0;
  std::string reason;
};

// True for the names the export takes as messages: "*.msg" in any case,
// not hidden.
bool IsMessageFileName(std::string_view name);

// The attachment folder name of a message file: "<name>.att".
std::string AttachmentFolderName(std::string_view message_file);

// Reads the header of message file (a name in the folder fs is rooted at)
// and finds its attachments. Returns false and fills fault when the file
// is not a message the export can write. FileError when it cannot be read.
bool ReadMailboxMessage(FileSystem& fs, const std::string& file, MailboxMessage& message,
                        MessageFault& fault);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_MAILBOX_MESSAGE_H_
