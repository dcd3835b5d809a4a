// The start of a message the program writes itself (notices, command
// replies, owner requests, digests), in the import format.
#ifndef MAILVANE_RUN_CREATE_HEADER_H_
#define MAILVANE_RUN_CREATE_HEADER_H_

#include <string>
#include <string_view>

#include "run/file_names.h"
#include "run/run.h"
#include "support/message_writer.h"

namespace mailvane {

// The symbolic recipient that stands for the configured SuperUser.
inline constexpr std::string_view kSuperUserRecipient = "SuperUser";

// The address the program sends from: primary_list_proc_name At
// primary_gateway_po.
std::string ServerAddress(const Settings& settings);

// The priority line a list's forced priority gives ("" for none).
std::string PriorityLine(std::string_view force_priority);

// Writes "Message:", From (the server's address when from is ""), To
// (the SuperUser address for "SuperUser"), Date, Subject, Priority (Urgent
// for the superuser, else Low), "Contents:" and the colour reset.
void CreateHeader(Run& run, MessageWriter& file, std::string_view from, std::string_view to,
                  std::string_view subject);

}  // namespace mailvane

#endif  // MAILVANE_RUN_CREATE_HEADER_H_
