// How an export keeps its place, so that an export stopped at any moment
// (killed, or by a power failure) and started again exports every message
// once. Once the new export file is written and on the disk under its
// temporary name, the journal records the moves of the exported messages
// into the "exported" folder; only then is the export file put in place
// and are the messages moved. A second attempt that finds the journal
// finishes the work: it puts the export file in place if it is still
// under its temporary name, and makes the moves not yet made.
#ifndef MAILVANE_TOOLS_PO_EXPORT_JOURNAL_H_
#define MAILVANE_TOOLS_PO_EXPORT_JOURNAL_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"

namespace mailvane::po {

inline constexpr std::string_view kExportJournalName = "export.journal";

// One exported message's move, names in the mailbox folder.
struct ExportMove {
  std::string message;            // "<name>.msg" as spelled in the folder
  std::string target;             // its name in the exported folder
  std::string attachment_folder;  // "" when it has none
};

struct ExportPlan {
  std::string mailbox;  // the mailbox folder as the export was asked for it
  std::vector<ExportMove> moves;
};

// The name the new export file is written under before it is put in place.
std::string ExportTempName(FileSystem& po);

// Writes the journal of the post office fs anew, on the disk when it
// returns.
void WriteExportJournal(FileSystem& po, const ExportPlan& plan);

// The journal of the post office fs; nullopt when there is none.
std::optional<ExportPlan> ReadExportJournal(FileSystem& po);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_EXPORT_JOURNAL_H_
