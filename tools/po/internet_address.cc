/*
 * Turns post-office addresses into Internet ones. MakeAddressForms copies the needed settings into
 * strings of its own, so the result does not depend on the Config afterwards. MapAddress splits an
 * address into mailbox and post office and picks one of three forms: an Internet address behind
 * the gateway, a server mailbox, or a local user. Whichever form is picked, IsPlainAsciiAddress
 * decides whether the address is kept, and an empty address tells the caller there is none.
 */
#include "po/internet_address.h"

#include <cctype>

#include "support/address.h"
#include "support/text.h"

namespace mailvane::po {
namespace {

constexpr std::string_view kSpecials = "<>()[],;:\\\"@";

bool IsAddressByte(char c, bool at_allowed) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte >= 0x7f) return false;
  return at_allowed && c == '@' ? true : kSpecials.find(c) == std::string_view::npos;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A name's bytes as they may stand in an address: blanks as joiner, any
// other byte that cannot as "_".
std::string AddressPart(std::string_view name, char joiner) {
  std::string part;
  for (char c : TrimBlanks(name)) {
    // Replacement goes byte by byte: with "." as joiner, "Jo (HR)" becomes "Jo._HR_". An "@"
    // inside a name also becomes "_", so a name cannot add a second one to the address.
    part += c == ' ' ? joiner : IsAddressByte(c, false) ? c : '_';
  }
  return part;
}

// True for a mailbox the server answers: one of ListProcName, a list, or a
// list followed by "-REQUEST" or "-OWNER".
bool IsServerMailbox(const AddressForms& forms, std::string_view mailbox) {
  if (IsListedName(mailbox, forms.list_proc_names)) return true;
  // The empty suffix tests the bare list name. For "News-Request" the second suffix matches in
  // upper case and leaves "News" to look up.
  for (std::string_view suffix : {"", "-REQUEST", "-OWNER"}) {
    if (mailbox.size() < suffix.size() || !EndsWith(ToUpper(mailbox), suffix)) continue;
    const std::string_view name = mailbox.substr(0, mailbox.size() - suffix.size());
    for (const std::string& list : forms.list_names) {
      if (EqualsIgnoreCase(list, name)) return true;
    }
  }
  return false;
}

}  // namespace

AddressForms MakeAddressForms(const Config& server, std::string_view local_form) {
  AddressForms forms;
  forms.smtp_gateway = TrimBlanks(server.settings.smtp_gateway);
  forms.domain = TrimBlanks(server.settings.gateway_domain);
  forms.gateway_pos = server.settings.gateway_po;
  forms.primary_po = server.settings.primary_gateway_po;
  forms.local_form = local_form;
  forms.list_proc_names = server.settings.list_proc_name;
  for (const ListEntry& list : server.lists) forms.list_names.push_back(list.name);
  return forms;
}

bool IsPlainAsciiAddress(std::string_view address) {
  const size_t at = address.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == address.size()) return false;
  if (address.find('@', at + 1) != std::string_view::npos || address.size() > 254) return false;
  for (char c : address) {
    if (!IsAddressByte(c, true)) return false;
  }
  return true;
}

std::string LocalUserAddress(std::string_view form, std::string_view mailbox,
                             std::string_view post_office) {
  std::string address;
  for (size_t i = 0; i < form.size(); ++i) {
    // A "%" at the very end of the form is kept as it is; before a letter other than m or p it is
    // dropped and the letter stays. Bytes of the form itself are not checked here, which is why
    // MapAddress checks the whole result.
    if (form[i] != '%' || i + 1 == form.size()) {
      address += form[i];
      continue;
    }
    const char code = form[++i];
    if (code == 'm') {
      address += AddressPart(mailbox, '.');
    } else if (code == 'p') {
      address += Lower(AddressPart(post_office, '-'));
    } else {
      address += code;
    }
  }
  return address;
}

InternetMailbox MapAddress(const AddressForms& forms, std::string_view address) {
  const std::string trimmed = TrimBlanks(address);
  // In "Jo Day at Main Office" the match is at 6, so the mailbox is the first 6 bytes and the post
  // office starts at 10. Without a match the whole text is the mailbox, at the primary post
  // office.
  const size_t at = FindIgnoreCase(trimmed, " AT ");
  const std::string mailbox = TrimBlanks(std::string_view(trimmed).substr(0, at));
  const std::string post_office = at == std::string::npos
                                      ? forms.primary_po
                                      : TrimBlanks(std::string_view(trimmed).substr(at + 4));
  InternetMailbox result;
  if (!forms.smtp_gateway.empty() && EqualsIgnoreCase(post_office, forms.smtp_gateway)) {
    if (IsPlainAsciiAddress(mailbox)) result.address = mailbox;
    return result;
  }
  if (IsGatewayPostOffice(post_office, forms.gateway_pos) && IsServerMailbox(forms, mailbox)) {
    result.address = Lower(AddressPart(mailbox, '.')) + "@" + forms.domain;
  } else {
    const std::string form = forms.local_form.empty() ? "%m@%p." + forms.domain : forms.local_form;
    result.name = mailbox;
    result.address = LocalUserAddress(form, mailbox, post_office);
  }
  // This also catches an empty domain, which would leave nothing after the "@". The display name
  // stays set when the address is cleared.
  if (!IsPlainAsciiAddress(result.address)) result.address.clear();
  return result;
}

}  // namespace mailvane::po
