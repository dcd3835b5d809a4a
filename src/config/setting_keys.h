// The keys of Mailvane.ini, one row each: the server settings of [Config]
// and [Options], and the keys of a list's section. Reading the file,
// writing it back, the start-up values, the warnings for lines not taken
// (and so mailvane --check) and the list of keys of mailvane.ini(5) all
// come from these rows. A new setting is a member of Settings (or of
// ListEntry) and one row here.
#ifndef MAILVANE_CONFIG_SETTING_KEYS_H_
#define MAILVANE_CONFIG_SETTING_KEYS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "config/settings.h"
#include "config/value_checks.h"

namespace mailvane {

// The member a key's value is kept in.
template <typename Target>
using FieldOf = std::variant<std::string Target::*, float Target::*, int16_t Target::*>;

// How a value is taken into its member.
enum class ValueKind {
  kText,         // as written
  kLetter,       // its first character, case kept ("" for an empty value)
  kUpperLetter,  // its first character, upper-cased
  kFlag,         // 1 when the value ends in "1", else 0; one character
  kNumber,       // its leading number, 0 when there is none
  kPositive,     // its leading number; 0 or less is ignored
  kLimit,        // a number of 0 or more (0: no limit); anything else is ignored
};

// The lengths of value a key takes. A line with a value of another length
// changes nothing (a flag always takes exactly one character).
enum class ValueSize { kAny, kNonEmpty, kOne, kTwo };

// When a key is written back by the rewrite of the whole file.
enum class Written {
  kAlways,
  // Only when the value differs from its default: a setting's start-up
  // value, or for a list key the setting it follows.
  kUnlessDefault,
  // Never: an old name, read into the member of the key that replaced it.
  kNever,
};

// The section a server setting is written in (it is read in any of
// [Config], [Options] and [Misc]).
enum class KeySection { kConfig, kOptions };

// One key of the file.
template <typename Target>
struct KeyRow {
  std::string_view key = {};  // as written; read in any case
  FieldOf<Target> field = {};
  ValueKind kind = ValueKind::kText;
  ValueSize size = ValueSize::kNonEmpty;
  Written written = Written::kAlways;
  // Server settings: where the key is written, and its start-up value as
  // the file would hold it.
  KeySection section = KeySection::kConfig;
  std::string_view start = {};
  // List keys: the server setting of the same name that a new list takes
  // and that the key follows while it is not written.
  std::optional<FieldOf<Settings>> follows = std::nullopt;
  // A check beyond the one of the value's kind (flags and numbers are
  // checked as such).
  ValueCheck check = nullptr;
  // Reads the value in place of the kind's reading, for a key whose value
  // sets more than its member or is read with a rule of its own.
  void (*read)(Target& target, std::string_view value) = nullptr;
};

using SettingKey = KeyRow<Settings>;
using ListKey = KeyRow<ListEntry>;

// The server settings, in the order the rewrite writes them; the old
// names, which are only read, come last.
std::span<const SettingKey> SettingKeys();

// The keys of a list section, in the order the rewrite writes them; the
// old names come last.
std::span<const ListKey> ListKeys();

}  // namespace mailvane

#endif  // MAILVANE_CONFIG_SETTING_KEYS_H_
