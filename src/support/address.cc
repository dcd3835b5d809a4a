#include "support/address.h"

#include "support/text.h"

namespace mailvane {

std::string AddressPostOffice(std::string_view address,
                              std::string_view primary_gateway_po) {
  size_t at = FindIgnoreCase(address, " AT ");
  if (at == std::string_view::npos) return std::string(primary_gateway_po);
  return std::string(address.substr(at + 4));
}

std::string AddressMailbox(std::string_view address) {
  return std::string(address.substr(0, FindIgnoreCase(address, " AT ")));
}

bool IsGatewayPostOffice(std::string_view post_office,
                         std::string_view gateway_pos) {
  return IsListedName(post_office, gateway_pos);
}

std::string StripBrackets(Trace& trace, std::string_view text) {
  TraceScope scope(trace, "StripBrackets", "sb_ret");
  std::string_view result = text;
  if (result.size() >= 2 && result.front() == '{' && result.back() == '}') {
    result = result.substr(1, result.size() - 2);
  }
  if (result.size() >= 2 && result.front() == '[' && result.back() == ']') {
    result = result.substr(1, result.size() - 2);
  }
  return std::string(result);
}

}  // namespace mailvane
