// Mailvane.ini as a whole: ReadINI loads the settings, the list table and
// the subject pattern lists into memory; ReWriteINI writes all of it back,
// replacing the file.
#ifndef MAILVANE_CONFIG_MAILVANE_INI_H_
#define MAILVANE_CONFIG_MAILVANE_INI_H_

#include <string_view>

#include "config/settings.h"
#include "support/services.h"

namespace mailvane {

inline constexpr std::string_view kIniFileName = "Mailvane.ini";

// Replaces the settings named in the file, the list table and the subject
// lists. A file that cannot be opened throws FileError (fatal); lines that
// fit no rule change nothing; a [Lists] section that ends before its
// counted entries logs the bad-read warning and keeps what was read.
void ReadINI(Services& sv, Config& config);

// Writes the whole configuration, replacing Mailvane.ini crash-safely.
// Failures throw FileError (fatal).
void ReWriteINI(Services& sv, Config& config);

}  // namespace mailvane

#endif  // MAILVANE_CONFIG_MAILVANE_INI_H_
