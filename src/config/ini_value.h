// Single keys of Mailvane.ini read and changed directly on disk, leaving
// every other line of the file as it is.
#ifndef MAILVANE_CONFIG_INI_VALUE_H_
#define MAILVANE_CONFIG_INI_VALUE_H_

#include <string>
#include <string_view>

#include "support/services.h"

namespace mailvane {

// The value of key in section ("" when absent or empty). Section and key
// are compared without regard to case. A file that cannot be opened
// throws FileError (fatal).
std::string GetIniValue(Services& sv, std::string_view section, std::string_view key);

// The same read of another INI file of the working directory (the post
// office tools' Gateway.ini). A file that cannot be opened throws
// FileError.
std::string GetIniValue(Services& sv, std::string_view file, std::string_view section,
                        std::string_view key);

// Sets key in section to value, trimmed of blanks, on disk. Nothing is
// written when the file already holds that value; otherwise the file is
// rewritten crash-safely with the previous version kept as "mailvane.BAK".
// Failures throw FileError (fatal).
void PutIniValue(Services& sv, std::string_view section, std::string_view key,
                 std::string_view value);

}  // namespace mailvane

#endif  // MAILVANE_CONFIG_INI_VALUE_H_
