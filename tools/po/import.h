// The import stand-in: the messages the server appended to its import
// files (Mailvane.imp, which is also Mailvane.IMP, and Mailvane.adm) are
// delivered into one folder per recipient mailbox under
// "<post office>/mailboxes", and the import files are emptied.
#ifndef MAILVANE_TOOLS_PO_IMPORT_H_
#define MAILVANE_TOOLS_PO_IMPORT_H_

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "po/mailbox_folders.h"
#include "support/file_system.h"

namespace mailvane::po {

// Delivers every message of the import files of post_office_dir: each
// recipient ("To: ", "cc: ", "bcc: " lines) gets the next numbered
// "<n>.msg" in its mailbox folder, with the message's attachments in
// "<n>.att". "Include: " lines take the text of a file of the post office,
// "File item: " lines become attachments. A message that cannot be
// delivered is reported on err with its file and line and stays in its
// import file; the rest of the file is emptied. Returns the exit status:
// 0, or 1 after any error.
int ImportPostOffice(const std::string& post_office_dir, std::ostream& out, std::ostream& err);

// The same on a file system rooted at the post office, without taking the
// post office's lock; shown_dir names the post office in messages.
// kept_mailboxes: how many mailboxes' numbering the import keeps at a time
// (MailboxFolders).
int ImportPostOffice(FileSystem& fs, const std::string& shown_dir, std::ostream& out,
                     std::ostream& err, size_t kept_mailboxes = MailboxFolders::kKeptMailboxes);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_IMPORT_H_
