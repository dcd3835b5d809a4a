// The state of the message being read from the export file, reused for
// every message. Shared by the reader, posting distribution and the
// rejection and filter steps.
#ifndef MAILVANE_APP_MESSAGE_STATE_H_
#define MAILVANE_APP_MESSAGE_STATE_H_

#include <cstdint>
#include <string>

namespace mailvane {

// Why a message is not distributed as it stands.
enum RejectReason : int {
  kNotRejected = 0,
  kNoListOrClosed = 1,
  kSuspectedLoop = 3,
  kKillSubject = 4,
  kAdminSubject = 5,
  kCommandMail = 9,
};

struct MessageState {
  bool SkipRest = true;  // ignore lines until the next "Message:" line
  bool InBody = false;
  bool InNonTextItem = false;
  bool InRfcHeader = false;
  bool HeaderWritten = false;
  int64_t LineCount = 0;
  int64_t HeaderBytes = 0;
  int32_t ListNumber = 0;
  bool EnvelopePending = false;
  int64_t BatchNumber = 0;
  uint64_t MessageStart = 0;
  int64_t RecipientCount = 0;
  // Recipient lines written in the current pass over the message.
  int64_t PassRecipients = 0;
  int RejectReason = kNotRejected;
  bool ReplyMarker = false;
  uint64_t MemberFilePosition = 0;
  // List recipient lines of a message take their batches one after the
  // other: the line whose member file the pending batch continues in
  // (counted from 1), the list lines met in this pass, the member lines
  // written in this pass, and whether this pass's batch is full.
  int32_t BatchLine = 0;
  // List recipient lines in the message's header, and those met in this
  // pass: a list line without recipients ends the message only when no
  // other list line follows.
  int32_t HeaderListLines = 0;
  int32_t PassHeaderListLines = 0;
  int32_t PassListLines = 0;
  int64_t PassMembers = 0;
  bool PassBatchCut = false;
  std::string EnvelopeList;
  std::string CommandListName;
  std::string Subject;
  std::string NoticeText;
  std::string PendingFrom;
  // The sender, whose access every list line checks.
  std::string Sender;
  // The sender of the exported message, for receipts and notices.
  std::string Poster;
  std::string PendingDate;
  std::string NoticeRecipient;
  std::string RecipientType;

  // The access decision of a list line, kept for the message's further
  // passes (the answer cannot change between them, and finding it may
  // mean reading the whole member file).
  struct AccessDecision {
    int32_t list = 0;  // 0: nothing kept
    std::string sender;
    int32_t posting_list = 0;  // the list or its moderation list
    bool allowed = false;
  } access;
};

}  // namespace mailvane

#endif  // MAILVANE_APP_MESSAGE_STATE_H_
