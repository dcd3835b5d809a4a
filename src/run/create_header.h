// The start of a message the program writes itself (notices, command
// replies, owner requests, digests), in the import format.
#ifndef MAILVANE_RUN_CREATE_HEADER_H_
#define MAILVANE_RUN_CREATE_HEADER_H_

#include <string>
#include <string_view>

#include "run/run.h"
#include "support/file_system.h"

namespace mailvane {

// The reply file of command mail and notices to senders.
inline constexpr std::string_view kAdminFileName = "Mailvane.adm";

// The symbolic recipient that stands for the configured SuperUser.
inline constexpr std::string_view kSuperUserRecipient = "SuperUser";

// The address the program sends from: PrimaryListProcName At
// PrimaryGateWayPO.
std::string ServerAddress(const Settings& settings);

// The priority line a list's forced priority gives ("" for none).
std::string PriorityLine(std::string_view force_priority);

// Writes "Message:", From (the server's address when from is ""), To
// (the SuperUser address for "SuperUser"), Date, Subject, Priority (Urgent
// for the superuser, else Low), "Contents:" and the colour reset.
void Create_Header(Run& run, OutputFile& file, std::string_view from,
                   std::string_view to, std::string_view subject);

// True when a line of text in a message body would read as a keyword of
// the import format ("Message:", "File item: ") or as a directive that
// makes the import utility read a file of the post office ("Include: ").
bool ReadsAsImportKeyword(std::string_view line);

// A line of outside text (a subject, an address, a line of a searched
// file) as it may stand in a body: marked with "***" when it would read
// as a keyword or directive, as posting text lines are.
std::string BodyTextLine(std::string_view line);

}  // namespace mailvane

#endif  // MAILVANE_RUN_CREATE_HEADER_H_
