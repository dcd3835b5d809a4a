// The archive commands: listing (INDEX), searching (SEARCH), fetching
// (GET), uploading (PUT) and deleting (KILL) files of a list's directory
// or of the general archive "00000000".
#ifndef MAILVANE_COMMANDS_ARCHIVE_COMMANDS_H_
#define MAILVANE_COMMANDS_ARCHIVE_COMMANDS_H_

#include <string>

#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

// True for a file name from mail that names a file inside a directory: no
// drive or directory part, not "." or "..", not empty.
bool IsPlainFileName(std::string_view name);

// True for a name the server itself reads or writes in a list's archive
// directory or beside it (member, settings and language files, archive
// day files, backups, the list's own texts): PUT never writes one.
bool IsServerFileName(std::string_view name);

void ArchiveIndex(Run& run, CommandMail& mail, const std::string& list);
void ArchiveSearch(Run& run, CommandMail& mail, const std::string& list, const std::string& text);
void ArchiveGet(Run& run, CommandMail& mail, const std::string& list, const std::string& name);
// Stores the mail's file items in the list's directory, within the
// limits of one mail and one day.
void ArchivePut(Run& run, CommandMail& mail, const std::string& list);
void ArchiveDel(Run& run, CommandMail& mail, const std::string& list, const std::string& name);

}  // namespace mailvane

#endif  // MAILVANE_COMMANDS_ARCHIVE_COMMANDS_H_
