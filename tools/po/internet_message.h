// The Internet message gateway-out submits for one queued message, built
// with GMime: text/plain in the post office's character set, each
// attachment base64 with a content type from its name, RFC 2047 for
// non-ASCII header text, Message-ID (the one the message came in with, else
// one made from its content, the same each time it is built), Date; on a
// list's mail the list header fields and a bounce address of the list as
// envelope sender; on the server's replies and notices "Auto-Submitted:
// auto-replied".
#ifndef MAILVANE_TOOLS_PO_INTERNET_MESSAGE_H_
#define MAILVANE_TOOLS_PO_INTERNET_MESSAGE_H_

#include <string>
#include <string_view>

#include "config/settings.h"
#include "po/gateway_settings.h"
#include "po/internet_address.h"
#include "po/outbound_queue.h"
#include "support/clock.h"
#include "support/file_system.h"

namespace mailvane::po {

// The placeholder for a list's name in BounceAddress.
inline constexpr std::string_view kListPlaceholder = "<list>";

struct InternetMessage {
  std::string sender;  // the envelope sender
  std::string bytes;   // the message, lines ended by LF
};

// What a message is built from beyond the message itself.
struct MessageContext {
  const Config& config;
  const GatewaySettings& gateway;
  const AddressForms& forms;
  DateTime now;  // dates a message without a Date: line
};

// Builds the message of a queued entry; its attachments are read from fs.
// Throws FileError when one cannot be read.
InternetMessage BuildInternetMessage(FileSystem& fs, const QueuedMessage& queued,
                                     const MessageContext& context);

// The bounce address of a list (BounceAddress, "<list>" standing for the
// list's name in lower case; default "<list>-bounces@<GateWayDomain>").
std::string BounceAddress(const GatewaySettings& gateway, std::string_view domain,
                          std::string_view list);

// The content type of an attachment by its name's extension (any case);
// "application/octet-stream" for one not known.
std::string ContentTypeForName(std::string_view name);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_INTERNET_MESSAGE_H_
