// The outbound queue of the SMTP gateway: a folder of the post office
// ("outbound/") into which the import hands every copy addressed to the
// gateway's post office, and from which gateway-out sends them. One entry
// per message: "<n>.msg" and its attachments in "<n>.att/", numbered as the
// mailbox folders are. The message file is the message's Internet
// recipients (one "Envelope-To: " line each, as the import file names
// them), an empty line, the header lines as the import file has them (blind
// copies left out), an empty line and the text.
#ifndef MAILVANE_TOOLS_PO_OUTBOUND_QUEUE_H_
#define MAILVANE_TOOLS_PO_OUTBOUND_QUEUE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"

namespace mailvane::po {

inline constexpr std::string_view kOutboundFolder = "outbound";
inline constexpr std::string_view kEnvelopePrefix = "Envelope-To: ";

// True when address ("x@y at PO") belongs to the post office gateway_po
// (the text after its first " at ", any case, trimmed, compared in any
// case); never for an empty gateway_po.
bool IsGatewayAddress(std::string_view address, std::string_view gateway_po);

// Numbers the entries an import adds to the queue: the first after the
// highest numbered entry, looked up once.
class OutboundStems {
 public:
  explicit OutboundStems(FileSystem& fs) : fs_(fs) {}
  // "outbound/0007" for the next entry; makes the folder when missing.
  // Throws FileError when it cannot be made or read.
  std::string Next();
  // Keeps the number of stem ("outbound/<number>") and every lower one
  // from being given out: a number an interrupted import chose for an
  // entry it may not have put in place.
  void Reserve(const std::string& stem);

 private:
  FileSystem& fs_;
  uint64_t next_ = 0;      // 0 until the folder was listed
  uint64_t reserved_ = 0;  // the highest number Reserve kept
};

// True for a stem of the outbound queue ("outbound/<number>").
bool IsQueueStem(std::string_view stem);

struct QueuedMessage {
  std::string stem;                      // "outbound/0007"
  std::vector<std::string> envelope;     // addresses as the import file names them
  std::vector<std::string> header;       // header lines
  std::vector<std::string> text;         // text lines
  std::vector<std::string> attachments;  // paths, in name order
};

// The stems of the queue's complete entries (a "<n>.msg" file), lowest
// number first.
std::vector<std::string> QueuedStems(FileSystem& fs);

// Reads one entry. Throws FileError when it cannot be read.
QueuedMessage ReadQueued(FileSystem& fs, const std::string& stem);

// Puts the entry back with only the recipients in envelope (written whole
// to a temporary file, flushed, renamed into place).
void RewriteEnvelope(FileSystem& fs, const QueuedMessage& message,
                     const std::vector<std::string>& envelope);

// Takes the entry out of the queue: the message file first, then its
// attachments, each removal flushed.
void RemoveQueued(FileSystem& fs, const QueuedMessage& message);

// Removes attachment folders left without their message file (by a stop
// between the two steps of RemoveQueued). Only while no import runs.
void RemoveOrphans(FileSystem& fs);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_OUTBOUND_QUEUE_H_
