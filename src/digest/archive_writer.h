// The daily archive files of archived lists: one file per list and day,
// File + "\MV" + yymmdd + ".DGT", each posting appended as a reading copy
// (sender, subject and date lines, then the filtered text).
#ifndef MAILVANE_DIGEST_ARCHIVE_WRITER_H_
#define MAILVANE_DIGEST_ARCHIVE_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "run/run.h"

namespace mailvane {

// The archive file of a list's file base for a date (mm-dd-yyyy).
std::string ArchiveFileName(Run& run, std::string_view file_base, std::string_view date);

// Opens a list's archive file for a date for appending. A missing list
// folder is created first (and logged); a list without a file base, or a
// file that still cannot be opened, logs "Archiving Failed on Digest File"
// and gives null.
std::unique_ptr<OutputFile> OpenArchiveFile(Run& run, const std::string& list_name,
                                            const std::string& file_base, std::string_view date);

// Appends the posting whose "Message:" line starts at message_start in the
// export file to archive. The export file's read position is the same on
// return as on entry.
void ArchiveMessage(Run& run, OutputFile& archive, uint64_t message_start);

}  // namespace mailvane

#endif  // MAILVANE_DIGEST_ARCHIVE_WRITER_H_
