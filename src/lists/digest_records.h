// Digest.ini: one record of four items per digest subscription (list,
// address, period and kind, last day covered).
#ifndef MAILVANE_LISTS_DIGEST_RECORDS_H_
#define MAILVANE_LISTS_DIGEST_RECORDS_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

inline constexpr std::string_view kDigestRecordsName = "Digest.ini";
inline constexpr std::string_view kDigestRecordsCreateName = "Digest.INI";
inline constexpr std::string_view kDigestRecordsBackupName = "DIGEST.BAK";

// Digest.ini open for reading (created empty when missing).
std::unique_ptr<InputFile> OpenDigestRecords(Run& run);

// Rewrites Digest.ini through DIGEST.BAK (created empty when missing):
// change sees each record of four items and returns false to drop it; add
// may append records; before_commit runs when the new content is complete
// and flushed, just before it replaces the old. A record cut short by the end of the
// file ends the reading and is not written back (the bad-read warning is
// logged).
void RewriteDigestFile(Run& run, const std::function<bool(std::vector<std::string>&)>& change,
                       const std::function<void(std::vector<std::vector<std::string>>&)>& add = {},
                       const std::function<void()>& before_commit = {});

// As RewriteDigestFile without add, where change also puts the line of each
// record it keeps into line (QuoteItems of the record, as changed), so
// that a caller needing that line as well quotes the record only once.
void RewriteDigestLines(
    Run& run, const std::function<bool(std::vector<std::string>&, std::string& line)>& change,
    const std::function<void()>& before_commit = {});

// Drops every record of the list and address (unwrapped, any case).
// True when at least one was dropped.
bool DigestDeleteUser(Run& run, std::string_view list_name, std::string_view address);

// Turns the digest subscribers of a list back into lines of its member
// file. With notify, they are told in one message and the command reply
// says what happened.
void RemoveListDigest(Run& run, CommandMail* mail, std::string_view list_name, bool notify);

}  // namespace mailvane

#endif  // MAILVANE_LISTS_DIGEST_RECORDS_H_
