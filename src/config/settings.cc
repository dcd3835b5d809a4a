/*
 * Gives settings their start-up values and new lists their defaults, and uses a generation count
 * to tell whether the name index still fits the table.
 */
#include "config/settings.h"

#include <cmath>

#include "config/key_lines.h"
#include "support/text.h"

namespace mailvane {

Settings::Settings() { SetStartUpValues(*this); }

void Settings::BuildHighlightCodes() {
  rfc_highlight = "^C" + rfc_hilite;
  quote_highlight = "^C" + quote_hilite;
  normal_highlight = "^C" + norm_color;
}

void ListEntry::TakeGlobalDefaults(const Settings& settings) {
  TakeFollowedSettings(*this, settings);
}

char ListLayout(const Settings& settings) {
  if (settings.ini_format == "O") return 'O';
  if (settings.ini_format == "B") return 'B';
  return 'N';
}

void Config::ListAppended() {
  // Tested before the count moves: an index that matched all but the new last entry can take it
  // in; another stays stale.
  const bool current = name_index.generation == generation && name_index.size + 1 == lists.size();
  ++generation;
  if (!current) return;
  name_index.numbers.Appended(lists);
  name_index.generation = generation;
  name_index.size = lists.size();
}

void Config::RemoveListEntry(int64_t number) {
  lists.erase(lists.begin() + (number - 1));
  // The numbers after it change: the next look-up indexes the table anew.
  ++generation;
}

uint64_t LimitOf(float setting) {
  if (!std::isfinite(setting) || setting <= 0) return UINT64_MAX;
  // Casting a float of 2^64 or more is undefined, so huge values count as no limit.
  if (setting >= 9.0e18f) return UINT64_MAX;
  return static_cast<uint64_t>(setting);
}

}  // namespace mailvane
