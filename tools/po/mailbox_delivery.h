// Delivery of one message into mailbox folders: the one way a message file
// ("<stem>.msg") and its attachments ("<stem>.att/<name>") come into a
// mailbox folder. Every tool that puts mail into a folder (the import, the
// gateway's commands) calls it, so every folder gets the same guarantees:
// a message never shows without its attachments or cut short, it is on the
// disk when the call returns, and a repeat after a crash finds a copy in
// place and leaves it, so that a caller who chose the stem before the crash
// delivers each copy once.
#ifndef MAILVANE_TOOLS_PO_MAILBOX_DELIVERY_H_
#define MAILVANE_TOOLS_PO_MAILBOX_DELIVERY_H_

#include <cstddef>
#include <string>
#include <vector>

#include "support/file_system.h"

namespace mailvane::po {

// What one message's files hold, written on demand (once per copy).
class MailboxContent {
 public:
  virtual ~MailboxContent() = default;
  // The attachments' file names: plain (PlainFileName) and distinct in
  // any case; empty for a message without attachments.
  virtual const std::vector<std::string>& AttachmentNames() const = 0;
  // Writes the bytes of attachment index (of AttachmentNames).
  virtual void WriteAttachment(size_t index, OutputFile& out) = 0;
  // Writes the message file: header lines, an empty line, the text.
  virtual void WriteMessage(OutputFile& out) = 0;
};

// True when the copy under stem is whole in place: its message file and
// every attachment named.
bool IsDelivered(FileSystem& fs, const std::string& stem,
                 const std::vector<std::string>& attachment_names);

// Delivers content under each stem (a path without extension, in an
// existing folder: "mailboxes/Jo/0007") that does not hold it already
// (IsDelivered), all copies together: each file is written under a
// temporary name; then everything the file system has not yet flushed
// (the copies, and whatever the caller handed on before the call, such as
// a record of the stems chosen) is flushed at once, the copies are
// renamed into place, attachments before their message file, and their
// folders flushed. Returns the number of copies made. Throws FileError; a
// failure before the renames (writing, flushing) puts no copy in place.
size_t DeliverMessage(FileSystem& fs, const std::vector<std::string>& stems,
                      MailboxContent& content);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_MAILBOX_DELIVERY_H_
