// Access levels: what an address may do on a list. A level is read once
// from its text (an access record's level, a GRANT's argument), known by
// its name in any case, and keeps that text: a record is written back and
// shown exactly as it was written, and a text that names no known level
// stands for itself.
#ifndef MAILVANE_LISTS_ACCESS_LEVEL_H_
#define MAILVANE_LISTS_ACCESS_LEVEL_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mailvane {

enum class AccessLevel : uint8_t {
  kUnset,  // "": a record that only carries a password or a language
  kSuperUser,
  kPostmaster,
  kListOwner,
  kMember,
  kDigestMember,
  kPublic,
  kPoster,
  kRecipient,
  kNone,
  kOther,  // any other text: shown as written, passes no authority test
};

// One access level with the text it stands for.
class Access {
 public:
  // No level: kUnset, "".
  Access() = default;
  // A level the server decides, under its own name ("SuperUser",
  // "Member (Digest)", "NONE" ...); kOther and kUnset have the empty text.
  explicit Access(AccessLevel level);

  // The level a text names, compared without regard to case; the text is
  // kept as given.
  [[nodiscard]] static Access Parse(std::string_view text);

  // The level.
  [[nodiscard]] AccessLevel level() const { return level_; }
  // The text, as written where the level came from.
  [[nodiscard]] const std::string& text() const { return text_; }
  // True for no level at all (the empty text).
  [[nodiscard]] bool empty() const { return text_.empty(); }
  // True when the level is one of levels.
  [[nodiscard]] bool IsOneOf(std::initializer_list<AccessLevel> levels) const;

 private:
  Access(AccessLevel level, std::string_view text) : level_(level), text_(text) {}

  AccessLevel level_ = AccessLevel::kUnset;
  std::string text_;
};

}  // namespace mailvane

#endif  // MAILVANE_LISTS_ACCESS_LEVEL_H_
