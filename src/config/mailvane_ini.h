// Mailvane.ini as a whole: ReadIni loads the settings, the list table and
// the subject pattern lists into memory; RewriteIni writes all of it back,
// replacing the file.
#ifndef MAILVANE_CONFIG_MAILVANE_INI_H_
#define MAILVANE_CONFIG_MAILVANE_INI_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "support/services.h"

namespace mailvane {

inline constexpr std::string_view kIniFileName = "Mailvane.ini";

// A line of Mailvane.ini that looks like a setting and is not taken as
// written: its number (from 1) and why.
struct IniProblem {
  int64_t line = 0;
  std::string reason;
};

// Replaces the settings named in the file, the list table and the subject
// lists. A file that cannot be opened throws FileError (fatal); lines that
// fit no rule change nothing (and are added to problems when given); a
// [Lists] section that ends before its counted entries logs the bad-read
// warning and keeps what was read.
void ReadIni(Services& sv, Config& config, std::vector<IniProblem>* problems = nullptr);

// Writes the whole configuration, replacing Mailvane.ini crash-safely;
// the configuration itself is left as it is. Failures throw FileError
// (fatal).
void RewriteIni(Services& sv, const Config& config);

}  // namespace mailvane

#endif  // MAILVANE_CONFIG_MAILVANE_INI_H_
