/*
 * Converts between access levels and their texts through one table. The constructor goes from
 * level to name, Parse from text to level, and a level missing from the table leaves the
 * constructor's text empty.
 */
#include "lists/access_level.h"

#include <array>
#include <utility>

#include "support/text.h"

namespace mailvane {
namespace {

// Each known level under the name the server gives it.
constexpr std::array<std::pair<AccessLevel, std::string_view>, 9> kLevelNames = {{
    {AccessLevel::kSuperUser, "SuperUser"},
    {AccessLevel::kPostmaster, "POSTMASTER"},
    {AccessLevel::kListOwner, "ListOwner"},
    {AccessLevel::kMember, "Member"},
    {AccessLevel::kDigestMember, "Member (Digest)"},
    {AccessLevel::kPublic, "Public"},
    {AccessLevel::kPoster, "Poster"},
    {AccessLevel::kRecipient, "Recipient"},
    {AccessLevel::kNone, "NONE"},
}};

}  // namespace

Access::Access(AccessLevel level) : level_(level) {
  for (const auto& [known, name] : kLevelNames) {
    if (known == level) text_ = name;
  }
}

Access Access::Parse(std::string_view text) {
  if (text.empty()) return {};
  for (const auto& [known, name] : kLevelNames) {
    // The caller's spelling is kept, not the table's: "member" gives kMember with the text
    // "member", so writing it back changes nothing.
    if (EqualsIgnoreCase(text, name)) return {known, text};
  }
  return {AccessLevel::kOther, text};
}

bool Access::IsOneOf(std::initializer_list<AccessLevel> levels) const {
  for (AccessLevel level : levels) {
    if (level_ == level) return true;
  }
  return false;
}

}  // namespace mailvane
