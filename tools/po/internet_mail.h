// An Internet message (RFC 5322 and MIME, parsed with GMime) turned into
// what the post office's SMTP gateway hands to the server: the sender and
// the lists' domain recipients in the gateway's address form, the subject
// decoded, the date in the post office's form, the priority, the text in
// the post office's character set with the threading fields at its start,
// and every other part as an attachment. Mail that must not be answered
// (auto-replies, bounces, lists' mail, the server's own) is told apart.
#ifndef MAILVANE_TOOLS_PO_INTERNET_MAIL_H_
#define MAILVANE_TOOLS_PO_INTERNET_MAIL_H_

#include <string>
#include <string_view>
#include <vector>

namespace mailvane::po {

// What the conversion needs of the settings.
struct GatewayContext {
  std::string smtp_gateway;        // SMTPGateWay: the gateway's post office
  std::string domain;              // GateWayDomain: the lists' domain
  std::string list_proc_name;      // ListProcName: the server's command mailboxes
  std::vector<std::string> lists;  // the names of the server's lists
  std::string charset = "UTF-8";
};

struct AttachmentData {
  std::string name;   // as the mail names it, or made from the part's type
  std::string bytes;  // decoded
};

struct InternetMail {
  std::string sender;                   // plain address (local@domain) of From:
  std::vector<std::string> recipients;  // plain addresses in the lists' domain
  std::string subject;                  // decoded, one line, post office charset
  std::string date;                     // "mm-dd-yyyy hh:mm:ss" local time, "" none
  std::string priority;                 // "Low", "Normal", "Urgent", "" none
  // The threading block: "Received: ..." then Message-ID:, In-Reply-To:,
  // References: where the mail has them.
  std::vector<std::string> thread_block;
  std::vector<std::string> text;  // lines, post office charset
  std::vector<AttachmentData> attachments;
  // Characters of subject and text that could not be carried over as
  // they were (transliterated or replaced).
  size_t changed_characters = 0;
  // Why the mail must not be answered, "" when it may be; automatic for
  // automatic mail (RFC 3834), mail servers' reports and the server's own
  // mail, false for bulk and list mail (Precedence:, List-Id:).
  std::string not_answered;
  bool automatic = false;
};

// Parses and converts bytes, a whole message as the mail server delivered
// it. Returns "" or the reason it cannot be converted (not a message, no
// usable From: address, no recipient of the lists' domain, an unknown
// post office charset).
std::string ConvertInternetMail(std::string_view bytes, const GatewayContext& context,
                                InternetMail& mail);

// Why mail must be kept aside rather than handed to the server, "" when
// it goes to the server: automatic mail always; bulk and list mail unless
// every recipient is a list (a list's posting from another list server).
// Nothing the server would answer is ever handed over.
std::string KeptAsideReason(const InternetMail& mail, const GatewayContext& context);

// True when the local part of address names one of context's lists.
bool IsListAddress(std::string_view address, const GatewayContext& context);

// True for an address the post office can carry: a local part and a
// domain of printable characters without blanks, quotes, commas, angle
// brackets or backslashes (so it never holds " at " or splits a line).
// Bytes above ASCII pass, as mail from such addresses is taken in; the
// outbound side sends only to IsPlainAsciiAddress (internet_address.h).
bool IsPlainAddress(std::string_view address);

// True when mail to address (a plain address in the lists' domain) is
// command mail for the server: a list's "-request" address or one of the
// command mailboxes; such mail goes to the server as a message of its own.
bool IsCommandAddress(std::string_view address, const GatewayContext& context);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_INTERNET_MAIL_H_
