// Delivery status notifications (RFC 3464 multipart/report with a
// message/delivery-status part) that come back to a list's bounce
// address, turned into the server's bounce record: one text line per
// failed delivery naming the list, the member, permanent or temporary and
// the day. The member is taken from the variable envelope return path the
// gateway sends list mail with ("<bounce>+user=host@domain"), else from
// the report's Final-Recipient or Original-Recipient field. A mail
// server's notice in a form of its own (no delivery-status part, sent with
// an empty return path or by a mail daemon, not an automatic reply) to a
// variable envelope return path counts as a permanent failure of the
// member it names.
#ifndef MAILVANE_TOOLS_PO_DELIVERY_REPORT_H_
#define MAILVANE_TOOLS_PO_DELIVERY_REPORT_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mailvane::po {

// What the conversion needs of the settings.
struct BounceContext {
  std::string smtp_gateway;  // SMTPGateWay: the gateway's post office
  // Each list's name with its bounce address (BounceAddress for the list).
  std::vector<std::pair<std::string, std::string>> lists;
  std::string day;  // the day of the hand-over, "mm-dd-yyyy"
  // The server's bounce address in the post office form:
  // "<PrimaryListProcName>-BOUNCES at <PrimaryGateWayPO>".
  std::string server_address;
};

// One failed delivery a report names.
struct FailedDelivery {
  std::string list;    // the list's name as the settings spell it
  std::string member;  // the Internet address that failed
  bool permanent = false;
};

// The failed deliveries of bytes (a whole message as the mail server
// delivered it) for recipients (its envelope recipients). Empty when the
// mail is no delivery status notification, is for no list's bounce
// address, or names no failed or delayed delivery.
std::vector<FailedDelivery> ReadDeliveryReport(std::string_view bytes,
                                               const std::vector<std::string>& recipients,
                                               const BounceContext& context);

// The text line of the bounce record for failure:
// "List","member at SMTPGateWay","permanent"|"temporary","mm-dd-yyyy".
std::string BounceRecordLine(const FailedDelivery& failure, const BounceContext& context);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_DELIVERY_REPORT_H_
