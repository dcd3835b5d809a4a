// The names of the files one run exchanges with the post office, shared by
// the server and the post office tools.
#ifndef MAILVANE_RUN_FILE_NAMES_H_
#define MAILVANE_RUN_FILE_NAMES_H_

#include <string_view>

namespace mailvane {

// The post office's export of the server's mailbox, read by the run.
inline constexpr std::string_view kExportFileName = "Mailvane.exp";
// Postings to members, in the import format.
inline constexpr std::string_view kImportFileName = "Mailvane.imp";
// Digests, in the import format.
inline constexpr std::string_view kDigestImportFileName = "Mailvane.IMP";
// The reply file of command mail and notices to senders.
inline constexpr std::string_view kAdminFileName = "Mailvane.adm";
// The file base of the server's own files.
inline constexpr std::string_view kServerFileBase = "00000000";

}  // namespace mailvane

#endif  // MAILVANE_RUN_FILE_NAMES_H_
