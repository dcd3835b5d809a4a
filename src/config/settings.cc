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
  const bool current = name_index.generation == generation && name_index.size + 1 == lists.size();
  ++generation;
  if (!current) return;
  name_index.numbers[ToUpper(lists.back().name)] = static_cast<int32_t>(lists.size());
  name_index.generation = generation;
  name_index.size = lists.size();
}

void Config::RemoveListEntry(int64_t number) {
  const bool current = name_index.generation == generation && name_index.size == lists.size();
  const std::string key = ToUpper(list(number).name);
  lists.erase(lists.begin() + (number - 1));
  ++generation;
  if (!current) return;
  for (auto& [name, n] : name_index.numbers) {
    if (n > number) --n;
  }
  // The index names the last list of a name: when that was the removed
  // one, the last list still of its name takes its place.
  auto it = name_index.numbers.find(key);
  if (it != name_index.numbers.end() && it->second == number) {
    int64_t found = number - 1;
    while (found > 0 && !EqualsIgnoreCase(list(found).name, key)) --found;
    if (found == 0) {
      name_index.numbers.erase(it);
    } else {
      it->second = static_cast<int32_t>(found);
    }
  }
  name_index.generation = generation;
  name_index.size = lists.size();
}

uint64_t LimitOf(float setting) {
  if (!std::isfinite(setting) || setting <= 0) return UINT64_MAX;
  if (setting >= 9.0e18f) return UINT64_MAX;
  return static_cast<uint64_t>(setting);
}

}  // namespace mailvane
