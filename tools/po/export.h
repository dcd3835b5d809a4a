// The export stand-in: the messages waiting in a mailbox folder become the
// server's export file, Mailvane.exp, in the export text format the server
// reads, and leave the folder for its "exported" folder.
#ifndef MAILVANE_TOOLS_PO_EXPORT_H_
#define MAILVANE_TOOLS_PO_EXPORT_H_

#include <ostream>
#include <string>

#include "support/clock.h"
#include "support/file_system.h"

namespace mailvane::po {

inline constexpr std::string_view kExportedFolder = "exported";

struct ExportRequest {
  std::string mailbox_dir;            // the folder the messages wait in
  std::string post_office_dir = ".";  // where Mailvane.exp is written
};

// Exports every message file of the folder (IsMessageFileName, in name
// order) into a new Mailvane.exp and then moves it and its attachment
// folder into "<mailbox_dir>/exported". Refuses, changing nothing, when
// Mailvane.exp still has content. A message that cannot be exported is
// reported on err with its file and line and stays where it is; the others
// are exported. The clock dates messages without a Date: line. Returns the
// exit status: 0, or 1 after any error.
int ExportMailbox(const ExportRequest& request, Clock& clock, std::ostream& out, std::ostream& err);

// The same on file systems rooted at the post office and at the mailbox
// folder, without taking the post office's lock; request names them in
// messages.
int ExportMailbox(FileSystem& po, FileSystem& box, const ExportRequest& request, Clock& clock,
                  std::ostream& out, std::ostream& err);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_EXPORT_H_
