// Key lines of Mailvane.ini ("Key=value") read into and written from the
// settings and the list entries, by the rows of config/setting_keys.h.
#ifndef MAILVANE_CONFIG_KEY_LINES_H_
#define MAILVANE_CONFIG_KEY_LINES_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/setting_keys.h"
#include "config/settings.h"

namespace mailvane {

// Reads a line of a settings section into settings, and says what is
// wrong with a line that looks like a setting and is not taken as written
// ("" for none: also for empty lines, comments, and empty values, which
// the rewrite writes itself). A key not followed directly by "=" is not
// taken, as its value would be read with the blanks or the rest of a
// longer key.
std::string ReadSettingLine(Settings& settings, std::string_view line);

// The same for a line of a list section.
std::string ReadListKeyLine(ListEntry& entry, std::string_view line);

// The key lines of a settings section, in the order they are written.
std::vector<std::string> SettingLines(const Settings& settings, KeySection section);

// The key lines of a list's section, in the order they are written: the
// keys that follow a setting only where the list's value differs from it.
std::vector<std::string> ListKeyLines(const ListEntry& entry, const Settings& settings);

// The same lines as ListKeyLines, handed to visit as key and value (the
// value's text lasts until visit returns), without a string per line.
void ForEachListKeyLine(const ListEntry& entry, const Settings& settings,
                        const std::function<void(std::string_view, std::string_view)>& visit);

// Gives every setting its start-up value (not the values derived from
// them).
void SetStartUpValues(Settings& settings);

// Gives the list keys that follow a setting the setting's value.
void TakeFollowedSettings(ListEntry& entry, const Settings& settings);

}  // namespace mailvane

#endif  // MAILVANE_CONFIG_KEY_LINES_H_
