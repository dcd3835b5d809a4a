// Names and data forms shared by the export and import stand-ins: how an
// address becomes a mailbox folder name, how outside file names become
// plain names, which paths of an import file may be followed, and the
// hexadecimal pairs that carry attachment bytes.
#ifndef MAILVANE_TOOLS_PO_NAMES_H_
#define MAILVANE_TOOLS_PO_NAMES_H_

#include <optional>
#include <string>
#include <string_view>

namespace mailvane::po {

// The longest mailbox folder name made from an address.
inline constexpr size_t kMaxFolderName = 200;

// The folder name of a recipient's mailbox: the address without leading
// and trailing blanks, with "%", "/", "\", control bytes and a leading "."
// written as "%" and two upper-case hex digits, so that different
// addresses never share a folder and no address leaves the mailboxes
// folder. nullopt for an empty address or one whose name would be longer
// than kMaxFolderName.
std::optional<std::string> MailboxFolderName(std::string_view address);

// The longest attachment name made from an outside one.
inline constexpr size_t kMaxFileName = 100;

// A plain file name made from an outside one (an attachment's name): blanks,
// control bytes, ":", "/" and "\" become "_", and so does a leading ".";
// an empty name becomes "attachment"; a longer name than kMaxFileName keeps
// its first bytes. Never a path, never hidden.
std::string PlainFileName(std::string_view name);

// A path named in an import file ("Include: ", "File item: "), taken
// relative to the post office directory: "\" and "/" separate its parts.
// Returns it with "/" separators, or nullopt when it could leave the post
// office (absolute, a drive, an empty, "." or ".." part, a NUL byte).
std::optional<std::string> PostOfficePath(std::string_view path);

// Bytes as a line of hexadecimal pairs, upper case.
std::string HexPairs(std::string_view bytes);

// True for a line of attachment data: not empty, hexadecimal digits only.
bool IsDataLine(std::string_view line);

// Appends the bytes of a data line: each pair of digits is one byte, a
// last single digit alone is one byte of its own.
void AppendDataBytes(std::string_view line, std::string& bytes);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_NAMES_H_
