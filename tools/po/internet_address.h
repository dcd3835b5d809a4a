// The Internet form of the post office's addresses, for mail the SMTP
// gateway sends: "x@y at <SMTPGateWay>" is x@y; the server's own mailboxes
// (ListProcName) and its lists (with "-REQUEST" or "-OWNER") at one of its
// post offices are name@<GateWayDomain>; every other post-office user
// takes the form of LocalAddressForm.
#ifndef MAILVANE_TOOLS_PO_INTERNET_ADDRESS_H_
#define MAILVANE_TOOLS_PO_INTERNET_ADDRESS_H_

#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

namespace mailvane::po {

// What the mapping needs of the server's and the gateway's settings.
struct AddressForms {
  std::string smtp_gateway;             // SMTPGateWay
  std::string domain;                   // GateWayDomain
  std::string gateway_pos;              // GateWayPO: the server's post offices
  std::string primary_po;               // primary_gateway_po
  std::string local_form;               // LocalAddressForm ("" = %m@%p.<domain>)
  std::string list_proc_names;          // ListProcName
  std::vector<std::string> list_names;  // the lists of the list table
};

struct InternetMailbox {
  std::string name;     // display name, in the post office's characters; "" for none
  std::string address;  // plain local@domain form; "" when the address has no usable Internet form
};

// The forms of the settings and lists of one post office.
AddressForms MakeAddressForms(const Config& server, std::string_view local_form);

// The Internet form of a post-office address (trimmed first). An Internet
// address not of the plain form local@domain (blanks, control bytes, brackets,
// quotes, not one "@") gives an empty address.
InternetMailbox MapAddress(const AddressForms& forms, std::string_view address);

// True for a plain ASCII Internet address: local@domain, both parts non-empty, of
// printable ASCII without blanks, "@" and the special characters
// <>()[],;:\" and at most 254 bytes.
bool IsPlainAsciiAddress(std::string_view address);

// The local form of a post-office user: in form, %m is the mailbox
// (blanks as "."), %p the post office (lower case, blanks as "-") and %%
// a "%"; bytes that cannot stand in an address become "_".
std::string LocalUserAddress(std::string_view form, std::string_view mailbox,
                             std::string_view post_office);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_INTERNET_ADDRESS_H_
