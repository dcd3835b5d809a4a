/*
 * Recognizes gateway forms of addresses by prefix, suffix or post office and rewrites them as
 * text. IsSmtpRecipientLine tells whether a header line is one for SmtpRecipientRewrite, while
 * CServeAdjust and AdjustMajorDomo make their own checks and return the address unchanged or an
 * empty string when nothing fits.
 */
#include "gateway/address_adjust.h"

#include "config/list_table.h"
#include "support/address.h"
#include "support/text.h"

namespace mailvane {

// The prefixes are spelled in upper case, so the caller must pass the line in upper case too. An
// empty gateway setting turns the rewriting off.
bool IsSmtpRecipientLine(const Settings& settings, std::string_view upper_line) {
  return !settings.smtp_gateway.empty() &&
         (StartsWith(upper_line, "*TO: ") || StartsWith(upper_line, "*CC: ") ||
          StartsWith(upper_line, "*BCC: ")) &&
         EqualsIgnoreCase(PostOfficeOf(upper_line, settings.primary_gateway_po),
                          settings.smtp_gateway);
}

std::string SmtpRecipientRewrite(const Settings& settings, std::string_view line) {
  std::string result = AddressMailbox(line.substr(1));
  size_t at_sign = result.find('@');
  if (at_sign != std::string::npos) result.resize(at_sign);
  return result + " At " + settings.primary_gateway_po;
}

std::string CServeAdjust(Trace& trace, const Settings& settings, std::string address) {
  TraceScope scope(trace, "CServe_Adjust", "csa_ret");
  if (!EqualsIgnoreCase(PostOfficeOf(address, settings.primary_gateway_po), "CSERVE")) {
    return address;
  }
  auto replace_post_office = [](std::string text, std::string_view po) {
    text.resize(text.size() >= 6 ? text.size() - 6 : 0);
    return text + std::string(po);
  };
  if (StartsWithIgnoreCase(address, "CSINET:")) return address.substr(7);
  if (StartsWithIgnoreCase(address, "INTERNET:")) {
    return replace_post_office(address.substr(9), "Internet");
  }
  if (StartsWithIgnoreCase(address, "X400:")) return replace_post_office(address.substr(5), "X400");
  return address;
}

std::string AdjustMajorDomo(Trace& trace, const Config& config, std::string_view mailbox,
                            AdminAddress* kind) {
  TraceScope scope(trace, "AdjustMajorDomo", "amd_ret");
  if (kind) *kind = AdminAddress::kNone;
  // A list's own name wins over the suffixes: if "news-request" is a list, it is not taken as the
  // request address of "news".
  if (GetListNum(trace, config, mailbox) != 0) return "";
  if (EndsWithIgnoreCase(mailbox, "-REQUEST")) {
    std::string list(mailbox.substr(0, mailbox.size() - 8));
    if (GetListNum(trace, config, list) == 0) return "";
    if (kind) *kind = AdminAddress::kRequest;
    return list;
  }
  if (EndsWithIgnoreCase(mailbox, "-OWNER")) {
    int32_t n = GetListNum(trace, config, mailbox.substr(0, mailbox.size() - 6));
    // An unknown list and a list without an owner look alike to the caller: "" with kind left at
    // kNone.
    if (n == 0 || config.list(n).owner.empty()) return "";
    if (kind) *kind = AdminAddress::kOwner;
    return config.list(n).owner;
  }
  return "";
}

}  // namespace mailvane
