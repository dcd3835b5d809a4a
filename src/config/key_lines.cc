/*
 * Turns "key=value" lines into members of the settings or of a list entry, and back again. Tables
 * of rows drive both directions: a row names the key, the member it fills, the kind and size of
 * value it accepts and when it is written. Since members are texts, floats or 16-bit integers,
 * each row holds its member pointer in a variant, and std::visit picks the matching overload.
 * Reading returns a message about a bad line, or an empty string, and never stops the caller.
 */
#include "config/key_lines.h"

#include <type_traits>

#include "support/text.h"

namespace mailvane {
namespace {

// ---------------------------------------------------------------- values

bool SizeMet(ValueKind kind, ValueSize size, size_t length) {
  // A flag is one character long whatever size its row states.
  if (kind == ValueKind::kFlag) return length == 1;
  switch (size) {
    case ValueSize::kAny:
      return true;
    case ValueSize::kNonEmpty:
      return length > 0;
    case ValueSize::kOne:
      return length == 1;
    case ValueSize::kTwo:
      return length == 2;
  }
  return false;
}

// Taking the first character with substr is valid for an empty value too and leaves the member
// empty.
void Take(ValueKind kind, std::string& member, std::string_view value) {
  if (kind == ValueKind::kLetter) {
    member = value.substr(0, 1);
  } else if (kind == ValueKind::kUpperLetter) {
    member = ToUpper(value.substr(0, 1));
  } else {
    member = value;
  }
}
// A number that is not above zero for a positive setting, or that fails the limit check, leaves
// the member at its earlier value. The message about it comes later, from the check in TakeValue.
void Take(ValueKind kind, float& member, std::string_view value) {
  const float number = ToSingle(LeadingNumber(value));
  if (kind == ValueKind::kPositive && !(number > 0)) return;
  if (kind == ValueKind::kLimit && !LimitCheck(value).empty()) return;
  member = number;
}
void Take(ValueKind kind, int16_t& member, std::string_view value) {
  if (kind == ValueKind::kFlag) {
    // Only a final "1" switches a flag on; any other character counts as off.
    member = !value.empty() && value.back() == '1' ? 1 : 0;
  } else {
    member = RoundToInt16(LeadingNumber(value));
  }
}

// A start-up value from its text as the file would hold it.
void SetFromText(std::string& member, std::string_view text) { member = text; }
void SetFromText(float& member, std::string_view text) { member = ToSingle(LeadingNumber(text)); }
void SetFromText(int16_t& member, std::string_view text) {
  member = RoundToInt16(LeadingNumber(text));
}

std::string Text(const std::string& value) { return value; }
std::string Text(float value) { return PlainNumber(value); }
std::string Text(int16_t value) { return std::to_string(value); }

// Values of two members compared as the rewrite compares them: texts
// exactly, with case; numbers as numbers.
template <typename A, typename B>
bool SameValue(const A& a, const B& b) {
  if constexpr (std::is_same_v<A, std::string> && std::is_same_v<B, std::string>) {
    return a == b;
  } else if constexpr (std::is_arithmetic_v<A> && std::is_arithmetic_v<B>) {
    // Both sides are compared as float, which holds every 16-bit integer exactly, so 5 in an
    // integer member equals 5.0 in a float setting.
    return static_cast<float>(a) == static_cast<float>(b);
  } else {
    // A text and a number never count as equal. The branch must exist because std::visit compiles
    // this function for every pairing of member types.
    return false;
  }
}

// One member given the value of another, a number rounded where the
// member holds whole numbers only.
template <typename To, typename From>
void Assign(To& to, const From& from) {
  // A text paired with a number matches none of the branches, and the target keeps its value.
  if constexpr (std::is_same_v<To, std::string> && std::is_same_v<From, std::string>) {
    to = from;
  } else if constexpr (std::is_same_v<To, int16_t> && std::is_floating_point_v<From>) {
    to = RoundToInt16(from);
  } else if constexpr (std::is_arithmetic_v<To> && std::is_arithmetic_v<From>) {
    to = static_cast<To>(from);
  }
}

ValueCheck KindCheck(ValueKind kind) {
  switch (kind) {
    case ValueKind::kFlag:
      return FlagCheck;
    case ValueKind::kNumber:
      return NumberCheck;
    case ValueKind::kPositive:
      return PositiveCheck;
    case ValueKind::kLimit:
      return LimitCheck;
    default:
      // A null result means that the kind has no check of its own; the row may still bring one.
      return nullptr;
  }
}

// ----------------------------------------------------------------- lines

// Why a line whose text before the "=" is no key is not taken.
template <typename Target>
std::string NotAKey(std::span<const KeyRow<Target>> rows, std::string_view line) {
  // Tells three mistakes apart. "Port" has no "=", "Port =5" names a known key once the blanks are
  // trimmed, and anything else is reported as unknown. The second case arises because the lookup
  // compares the key untrimmed.
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return "not a setting (no \"=\"); ignored";
  const std::string key = TrimBlanks(line.substr(0, equals));
  for (const KeyRow<Target>& row : rows) {
    if (EqualsIgnoreCase(key, row.key)) return "blanks around \"=\" after " + key + "; ignored";
  }
  return "unknown key \"" + key + "\"; ignored";
}

template <typename Target>
const KeyRow<Target>* RowOf(std::span<const KeyRow<Target>> rows, std::string_view key) {
  for (const KeyRow<Target>& row : rows) {
    if (EqualsIgnoreCase(key, row.key)) return &row;
  }
  return nullptr;
}

// Reads the value into the row's member and says what is wrong with it.
template <typename Target>
std::string TakeValue(const KeyRow<Target>& row, Target& target, std::string_view key,
                      std::string_view value) {
  // The length is checked before anything is stored, so a value of the wrong length leaves the
  // member as it was. An empty value is passed over without a message if the row does not accept
  // one.
  if (!SizeMet(row.kind, row.size, value.size())) {
    // An empty value keeps the setting, as written for empty texts.
    if (value.empty()) return "";
    return "value \"" + std::string(value) + "\" of " + std::string(key) +
           " has the wrong length; ignored";
  }
  // A row with its own reader takes over the storing completely; the others go by the kind of
  // value and the type of the member.
  if (row.read != nullptr) {
    row.read(target, value);
  } else {
    std::visit([&](auto member) { Take(row.kind, target.*member, value); }, row.field);
  }
  std::string problem;
  // The checks run after the value was handed over, so a message from here does not by itself mean
  // that the member kept its old value. The row's own check is asked only if the kind's check
  // found nothing.
  if (ValueCheck check = KindCheck(row.kind)) problem = check(value);
  if (problem.empty() && row.check != nullptr) problem = row.check(value);
  return problem.empty() ? "" : std::string(key) + ": " + problem;
}

template <typename Target>
std::string ReadKeyLine(std::span<const KeyRow<Target>> rows, Target& target,
                        std::string_view line) {
  // Empty lines and comments (";") are no settings, and meant not to be.
  if (line.empty() || line.front() == ';') return "";
  const size_t equals = line.find('=');
  // Without an "=" this is the whole line, which is why the row is looked up only when one was
  // found; otherwise a bare key name would pass as a setting.
  const std::string_view key = line.substr(0, equals);
  const KeyRow<Target>* row = equals == std::string_view::npos ? nullptr : RowOf(rows, key);
  if (row == nullptr) return NotAKey(rows, line);
  return TakeValue(*row, target, key, line.substr(equals + 1));
}

template <typename Target>
std::string KeyLine(const KeyRow<Target>& row, const Target& target) {
  return std::string(row.key) + "=" +
         std::visit([&](auto member) { return Text(target.*member); }, row.field);
}

const Settings& StartUpSettings() {
  // Built once, on first use, and then shared as the yardstick for settings that are left out
  // while they still have their default.
  static const Settings start;
  return start;
}

}  // namespace

std::string ReadSettingLine(Settings& settings, std::string_view line) {
  return ReadKeyLine(SettingKeys(), settings, line);
}

std::string ReadListKeyLine(ListEntry& entry, std::string_view line) {
  return ReadKeyLine(ListKeys(), entry, line);
}

std::vector<std::string> SettingLines(const Settings& settings, KeySection section) {
  std::vector<std::string> lines;
  for (const SettingKey& row : SettingKeys()) {
    if (row.section != section || row.written == Written::kNever) continue;
    // The member is compared with the same member of a freshly constructed Settings, not with the
    // start text in the row.
    if (row.written == Written::kUnlessDefault &&
        std::visit([&](auto member) { return settings.*member == StartUpSettings().*member; },
                   row.field)) {
      continue;
    }
    lines.push_back(KeyLine(row, settings));
  }
  return lines;
}

void ForEachListKeyLine(const ListEntry& entry, const Settings& settings,
                        const std::function<void(std::string_view, std::string_view)>& visit) {
  // Holds the text of a number while visit runs. The next number overwrites it, so a visitor that
  // keeps a value must copy it, as ListKeyLines does.
  std::string number;
  for (const ListKey& row : ListKeys()) {
    if (row.written == Written::kNever) continue;
    // A list value is left out when it equals the global setting it follows. A row that follows
    // none is written even if it is marked to be left out at its default.
    if (row.written == Written::kUnlessDefault && row.follows &&
        std::visit(
            [&](auto member, auto setting) { return SameValue(entry.*member, settings.*setting); },
            row.field, *row.follows)) {
      continue;
    }
    std::visit(
        [&](auto member) {
          // A text member is passed on directly without a copy; a number must first be turned into
          // text.
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(entry.*member)>, std::string>) {
            visit(row.key, entry.*member);
          } else {
            number = Text(entry.*member);
            visit(row.key, number);
          }
        },
        row.field);
  }
}

std::vector<std::string> ListKeyLines(const ListEntry& entry, const Settings& settings) {
  std::vector<std::string> lines;
  ForEachListKeyLine(entry, settings, [&](std::string_view key, std::string_view value) {
    lines.push_back(std::string(key) + "=" + std::string(value));
  });
  return lines;
}

void SetStartUpValues(Settings& settings) {
  for (const SettingKey& row : SettingKeys()) {
    // Rows that are never written are skipped, so their members keep whatever value they had.
    if (row.written == Written::kNever) continue;
    // The start value is stored without the length and value checks that a line from the file goes
    // through.
    std::visit([&](auto member) { SetFromText(settings.*member, row.start); }, row.field);
  }
}

void TakeFollowedSettings(ListEntry& entry, const Settings& settings) {
  for (const ListKey& row : ListKeys()) {
    // Members that follow no setting are left untouched. For the others this overwrites what the
    // entry held, so it has to come before the entry's own key lines are read.
    if (!row.follows) continue;
    std::visit([&](auto member, auto setting) { Assign(entry.*member, settings.*setting); },
               row.field, *row.follows);
  }
}

}  // namespace mailvane
