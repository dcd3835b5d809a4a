// cc:Mail address forms: mailbox " at " post office, the separator found in
// any case, and the bracketed entry forms of member files and digest
// records.
#ifndef MAILVANE_SUPPORT_ADDRESS_H_
#define MAILVANE_SUPPORT_ADDRESS_H_

#include <string>
#include <string_view>

#include "support/text.h"
#include "support/trace.h"

namespace mailvane {

// The text after the first " AT " (any case), as written; without one, the
// primary gateway post office.
std::string AddressPostOffice(std::string_view address, std::string_view primary_gateway_po);
// The text before the first " AT "; the whole address without one.
std::string AddressMailbox(std::string_view address);
// True when post_office is one of the comma-separated gateway post offices.
bool IsGatewayPostOffice(std::string_view post_office, std::string_view gateway_pos);
// Unwraps "{...}" and then "[...]".
std::string StripBrackets(Trace& trace, std::string_view text);
// The same unwrapping as a view, for loops over whole member files.
std::string_view Unwrapped(std::string_view text);
// The post office part of an address as a view (see AddressPostOffice).
std::string_view PostOfficeOf(std::string_view address, std::string_view primary_gateway_po);

// An address without the blanks and tabs around it: the form in which
// sender and command addresses are kept and compared. Inline, as member
// files are compared entry by entry.
inline std::string_view TrimmedAddress(std::string_view address) {
  size_t begin = 0;
  size_t end = address.size();
  while (begin < end && (address[begin] == ' ' || address[begin] == '\t')) ++begin;
  while (end > begin && (address[end - 1] == ' ' || address[end - 1] == '\t')) --end;
  return address.substr(begin, end - begin);
}
// True when two addresses are one: their trimmed forms equal in any case.
inline bool SameAddress(std::string_view a, std::string_view b) {
  return EqualsIgnoreCase(TrimmedAddress(a), TrimmedAddress(b));
}
// The address of a member-file entry or digest record item: trimmed,
// unwrapped from "{...}" and "[...]", and trimmed again. An entry that is
// a plain address, as nearly all are, is returned at once.
std::string_view UnwrappedEntryAddress(std::string_view entry);
inline std::string_view EntryAddress(std::string_view entry) {
  if (!entry.empty()) {
    const char first = entry.front();
    const char last = entry.back();
    if (first > ' ' && first != '{' && first != '[' && last > ' ' && last != '}' && last != ']') {
      return entry;
    }
  }
  return UnwrappedEntryAddress(entry);
}

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_ADDRESS_H_
