/*
 * Splits addresses at the first " AT " and peels the wrappers off entries, working on views into
 * the caller's text, which must outlive any view returned.
 */
#include "support/address.h"

#include "support/text.h"

namespace mailvane {

std::string AddressPostOffice(std::string_view address, std::string_view primary_gateway_po) {
  return std::string(PostOfficeOf(address, primary_gateway_po));
}

std::string AddressMailbox(std::string_view address) {
  return std::string(address.substr(0, FindIgnoreCase(address, " AT ")));
}

bool IsGatewayPostOffice(std::string_view post_office, std::string_view gateway_pos) {
  return IsListedName(post_office, gateway_pos);
}

// Braces go first, so "{[a]}" gives "a" but "[{a}]" gives "{a}"; a lone "{" stays as it is.
std::string_view Unwrapped(std::string_view text) {
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, text.size() - 2);
  }
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

std::string StripBrackets(Trace& trace, std::string_view text) {
  TraceScope scope(trace, "StripBrackets", "sb_ret");
  return std::string(Unwrapped(text));
}

std::string_view PostOfficeOf(std::string_view address, std::string_view primary_gateway_po) {
  size_t at = FindIgnoreCase(address, " AT ");
  // In "joe at PO1" the separator starts at 3 and is 4 long, so the post office starts at 7.
  return at == std::string_view::npos ? primary_gateway_po : address.substr(at + 4);
}

std::string_view UnwrappedEntryAddress(std::string_view entry) {
  // The first trim brings the wrappers to the ends, where Unwrapped looks for them; the second
  // removes blanks that stood inside them.
  return TrimmedAddress(Unwrapped(TrimmedAddress(entry)));
}

}  // namespace mailvane
