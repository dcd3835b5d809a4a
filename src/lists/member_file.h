// List member files: one entry per line, an address, "{address}" for a
// suspended member or "[address]" for another list server that relays the
// list. The membership test reads them as items, the rewrites as lines.
#ifndef MAILVANE_LISTS_MEMBER_FILE_H_
#define MAILVANE_LISTS_MEMBER_FILE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>

#include "run/run.h"
#include "support/error_policy.h"
#include "support/file_system.h"

namespace mailvane {

// Reads the entries of a member file from its current position, one item
// each, and calls each(entry, entry_start) with the entry and the byte
// position it began at, until each returns false or the file ends. A
// callback taking a const ItemView& gets the entry as the reader handed
// it out (valid for the call; with its line-break test made), any other
// a const std::string&. A quoted entry that runs into the end of the file
// is no entry: the reading logs the bad-read warning and ends there.
// Every reading of member entries passes here; it is inline, as
// distribution reads every member of a posting's lists through it.
template <typename Each>
void ForEachMemberEntry(Services& sv, InputFile& members, Each&& each) {
  constexpr bool kTakesView = std::is_invocable_v<Each&, const ItemView&, uint64_t>;
  std::string scratch;
  [[maybe_unused]] std::string copy;
  ItemView entry;
  while (true) {
    const uint64_t entry_start = members.Tell();
    const ItemRead result = members.ReadItem(entry, scratch);
    if (result == ItemRead::kEnd) return;
    if (result == ItemRead::kUnterminated) {
      ReportBadRead(sv);
      return;
    }
    if constexpr (kTakesView) {
      if (!each(static_cast<const ItemView&>(entry), entry_start)) return;
    } else {
      copy.assign(entry.text);
      if (!each(static_cast<const std::string&>(copy), entry_start)) return;
    }
  }
}

// How an address belongs to a list.
enum class Membership : uint8_t {
  kNotMember,
  kMember,        // an entry in the member file (any form)
  kDigestMember,  // a digest subscriber of the list
};

// The membership of address in a list. A missing member file answers
// kNotMember at once; a missing Digest.ini is created empty. A read past
// the end of either file logs the bad-read warning and answers with what
// was read.
[[nodiscard]] Membership IsMember(Run& run, std::string_view list_name, std::string_view address);

// Whether the entries of one member-file line, as ForEachMemberEntry reads
// them, include address (trimmed): entries split at commas, each compared
// unwrapped and trimmed in any case. nullopt for a line with a double
// quote, whose entry may run on past the line: only ForEachMemberEntry
// can tell then. Lets a pass that reads a member file as lines test the
// membership on the way.
[[nodiscard]] std::optional<bool> LineHoldsAddress(std::string_view line, std::string_view address);

// The addresses of a list's members, as MemberAddresses reads them.
struct MemberSet {
  std::unordered_set<std::string> addresses;  // upper-cased, unwrapped
  bool file_exists = false;                   // the list has its member file
};

// Every address IsMember finds for the list, in one reading of each file:
// none when the list or its member file is missing.
[[nodiscard]] MemberSet MemberAddresses(Run& run, std::string_view list_name);

// The upper-cased unwrapped entries of a member file whose every line is
// one plain entry (no comma, quote, empty line or surrounding blank), in
// one reading; false (members then incomplete) for a missing file or one
// with another line.
[[nodiscard]] bool ReadPlainMembers(Run& run, std::string_view file_base,
                                    std::unordered_set<std::string>& members);

// Rewrites the member file file_base + ".INI" through file_base + ".BAK":
// change is called with each line, may change it in place and returns
// false to drop it. Failures other than deleting the old backup throw
// FileError (fatal).
void RewriteMemberFile(Run& run, std::string_view file_base,
                       const std::function<bool(std::string& line)>& change);

}  // namespace mailvane

#endif  // MAILVANE_LISTS_MEMBER_FILE_H_
