// What gateway-out reads from a queued message before it builds the
// Internet message: the header lines the server wrote (senders, shown
// recipients, subject, date, priority, the lists the copy passed through),
// the embedded Internet header block at the start of the text (the
// Message-ID:, In-Reply-To: and References: an Internet message came in
// with), and what kind of mail it is (a list's, the server's own, other).
#ifndef MAILVANE_TOOLS_PO_OUTBOUND_HEADER_H_
#define MAILVANE_TOOLS_PO_OUTBOUND_HEADER_H_

#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

namespace mailvane::po {

struct ThreadIds {
  std::string message_id;   // "<id>", "" for none
  std::string in_reply_to;  // "<id>" ..., "" for none
  std::string references;   // "<id> <id> ...", "" for none
};

// Takes the embedded Internet header block off the start of text: a first
// line that begins with "Received: ", "Sender: " or one of the three
// carried fields, the lines after it that are header fields or their continuations,
// up to and with the first empty line. Only well-formed message ids are
// kept. Text that does not start with such a block is left as it is.
ThreadIds TakeEmbeddedHeader(std::vector<std::string>& text);

// True for "<id>": printable ASCII without blanks or angle brackets inside,
// at most 250 bytes.
bool IsMessageId(std::string_view id);

struct HeaderFacts {
  std::vector<std::string> from;  // "From: " values in order
  std::vector<std::string> to;    // "To: " and "*To: " values
  std::vector<std::string> cc;    // "cc: " and "*cc: " values
  std::string subject;
  std::string date;                       // as written, mm-dd-yyyy hh:mm:ss
  std::string priority;                   // Low, Normal, Urgent or ""
  std::vector<std::string> passed_lists;  // entries of "X-Mailvane-Lists: "
};

// The facts of the header lines (names in any case).
HeaderFacts ReadHeaderFacts(const std::vector<std::string>& header);

// The list whose mail this is: the last list of this server the copy passed
// through, else the list a "From: " line names (a digest); nullptr for none.
const ListEntry* SendingList(const Config& config, const HeaderFacts& facts);

// True when the first sender is the server itself (one of ListProcName at
// one of its post offices): its replies and notices.
bool IsServerMail(const Config& config, const HeaderFacts& facts);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_OUTBOUND_HEADER_H_
