// The header line in which a distributed copy records the lists it has
// passed through, "X-Mailvane-Lists: Chat At Mailvane, Staff At Mailvane",
// so that a copy that comes back to the server (a list that is a member of
// another list, two lists that are members of each other, a list of
// another server that relays it back) is never distributed again by a
// list it has passed through. Anybody can write the line into a mail: all
// it can do is keep lists from distributing that mail. Entries of other
// servers are carried on, within a small bound, so that loops between
// servers end too.
#ifndef MAILVANE_APP_PASSED_LISTS_H_
#define MAILVANE_APP_PASSED_LISTS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "support/trace.h"

namespace mailvane {

// The header line's name and its prefix as the server writes it.
inline constexpr std::string_view kListsHeaderName = "X-Mailvane-Lists";
inline constexpr std::string_view kListsHeaderPrefix = "X-Mailvane-Lists: ";

class PassedLists {
 public:
  // Lists of this server, by number, in the order met.
  std::vector<int32_t> ours;
  // Entries naming lists elsewhere, as read (at most kMaxOthers, each at
  // most kMaxOtherSize bytes).
  std::vector<std::string> others;

  static constexpr size_t kMaxOthers = 32;
  static constexpr size_t kMaxOtherSize = 200;

  bool Has(int32_t list) const;
  // Adds a list of this server unless it is there already.
  void Add(int32_t list);

 private:
  std::vector<bool> has_;  // by list number, so that Has costs no search
};

// True when the line (any case) is a lists header line.
bool IsListsLine(std::string_view line);

// Takes the entries of a lists header line (the whole line as read): a
// list of this server named by its name alone or at one of the gateway
// post offices, or an entry naming anything else. Blanks around entries
// are dropped; empty entries, entries with control bytes and names of
// this server's post offices that are no list are passed over. Linear in
// the line; never fails.
void ReadListsLine(Trace& trace, const Config& config, std::string_view line, PassedLists& passed);

// The header line a distributed copy carries: the lists of this server it
// passed through before and those that distribute it now (each with the
// list line that does, none of them among the former), as name + " At " +
// primary_gateway_po, then the other entries.
std::string ListsLine(const Config& config, const PassedLists& before,
                      std::span<const std::pair<int32_t, int32_t>> now);

}  // namespace mailvane

#endif  // MAILVANE_APP_PASSED_LISTS_H_
