// What the import utility reads in an import-format file as more than
// text: the item keyword lines, the start of a message or of its
// contents, an inclusion of a post office file, and inside a non-text
// item anything but a data line. Outside text is made safe for a line of
// its own here, by the one marking rule every writer uses.
#ifndef MAILVANE_SUPPORT_IMPORT_FORMAT_H_
#define MAILVANE_SUPPORT_IMPORT_FORMAT_H_

#include <string>
#include <string_view>

namespace mailvane {

// The mark in front of a line of text that would otherwise read as a
// keyword or a directive. No keyword or directive begins with "*".
inline constexpr std::string_view kTextMark = "***";

// The keyword text a line begins with ("MESSAGE:", "TEXT ITEM:" ...), ""
// when it begins with none, whatever follows.
std::string_view KeywordPrefix(std::string_view line);

// True when a line of text would read as a keyword of the import format
// ("Message:", "Contents:", "File item: ", any " item:" in it) or as a
// directive that makes the import utility read a file of the post office
// ("Include: "). A line that already begins with the mark never does.
bool ReadsAsImportKeyword(std::string_view line);

// True when a line of a message's header would read as a keyword or a
// directive: it begins with one. Inside a header line the import reads no
// keyword, so a recipient whose address holds " item:" keeps its line and
// stays a recipient.
bool ReadsAsImportHeaderKeyword(std::string_view line);

// True for a data line of a non-text item: not empty, hexadecimal digits
// only. Such a line can never read as a keyword or a directive.
bool IsItemDataLine(std::string_view line);

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_IMPORT_FORMAT_H_
