// The daily archive files of archived lists: one file per list and day,
// File + "\MV" + yymmdd + ".DGT", each posting appended as a reading copy
// (sender, subject and date lines, then the filtered text).
#ifndef MAILVANE_DIGEST_ARCHIVE_WRITER_H_
#define MAILVANE_DIGEST_ARCHIVE_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "run/run.h"

namespace mailvane {

// The archive file of a list's file base for a date (mm-dd-yyyy).
std::string ArchiveFileName(Run& run, std::string_view file_base,
                            std::string_view date);

// Appends the posting whose "Message:" line starts at message_start in the
// export file to archive. The export file's read position is the same on
// return as on entry.
void ArchiveMessage(Run& run, OutputFile& archive, uint64_t message_start);

}  // namespace mailvane

#endif  // MAILVANE_DIGEST_ARCHIVE_WRITER_H_
