// The message flow: every export line passes through Dispatch, which keeps
// the MessageState, runs the envelope read-ahead and filters on a new
// message's first header line, distributes postings to list members in
// batches, and copies the rest of each message into the import file.
#ifndef MAILVANE_APP_MESSAGE_FLOW_H_
#define MAILVANE_APP_MESSAGE_FLOW_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/message_state.h"
#include "run/run.h"

namespace mailvane {

class MessageFlow {
 public:
  explicit MessageFlow(Run& run) : run_(run) {}

  // Handles one export line that began at line_start. May read further
  // lines and move the export file's read position.
  // line may be changed (a rewritten recipient line).
  void Dispatch(std::string& line, const std::string& keyword, uint64_t line_start);
  // At the end of the export file: starts the next pass when a batch is
  // still pending. False when nothing is pending.
  bool ContinuePendingBatch();

  const MessageState& state() const { return st_; }

 private:
  // Reader (message_flow.cc).
  void MessageStart(uint64_t line_start);
  void HeaderLine(std::string& line, std::string& upper);
  // What the header line (upper: its upper-case form) is to the flow.
  HeaderLineKind ClassifyHeaderLine(const std::string& line, const std::string& upper) const;
  // Handles a header line of the kind given, in any pass.
  void HandleHeaderLine(HeaderLineKind kind, const std::string& line, const std::string& upper);
  // In the first pass: a line that is no header line ends the kept header
  // (a line the pass skips gives it up).
  void NoteHeaderEnd(std::string_view keyword);
  // In a further pass: handles the kept header lines from the first, and
  // leaves the export file at the line to read next.
  void ReplayHeader();
  // The kept header line being handled, or nothing (not kept).
  HeaderRecord::Line* RecordLine();
  void BodyLine(std::string& line, const std::string& keyword);
  // Reads ahead over the envelope; returns true when the message continues
  // with the current line.
  bool EnvelopeReadAhead(const std::string& line, const std::string& upper);
  // Where the read-ahead stopped: at the next message's "Message:" line
  // or the "Contents:" line (line, its keyword, where it began), or not
  // at all (the export file ended).
  struct EnvelopeStop {
    bool stopped = false;
    uint64_t start = 0;
    std::string line;
    std::string keyword;
  };
  // Examines the envelope's further lines up to its stop.
  EnvelopeStop ReadEnvelope(int32_t& first_named);
  // Takes from an envelope line what the filters and the distribution
  // need: subject, sender, the lists passed before, the recipients.
  // first_named is the first list a list line named so far.
  void ExamineEnvelopeLine(const std::string& l, const std::string& u, int32_t& first_named);
  // An envelope recipient line: counts list lines, and notes command
  // mail and a posting to several lists.
  void ExamineEnvelopeRecipient(const std::string& l, const std::string& u, int32_t& first_named);
  // Keeps what the read-ahead looked up for a list line's mailbox, for
  // the first pass (within the bound of a kept header).
  void KeepEnvelopeTarget(const std::string& mailbox, const std::string& owner, int32_t list);
  // In the first pass: fills target (its mailbox set) from what the
  // read-ahead looked up for the same list line; false when it has not.
  bool TakeEnvelopeTarget(ListLineTarget& target);
  // The poster's From line: the sender, and the copy's From unless it has
  // one.
  void FromLine(const std::string& line);
  // The Date line, held until the copy's header is written.
  void DateLine(const std::string& line);
  // True while the list that decides this copy's From, Priority and
  // Subject is still to come in the header.
  bool CopyUndecided() const;
  // The poster's Priority line, unless the copy has its priority.
  void PriorityLineOfCopy(const std::string& line);
  // The Subject line, with the prefix of the list the copy is sent for,
  // unless the copy has its subject.
  void SubjectLineOfCopy(const std::string& line);
  // The Priority and Subject lines that waited for the copy's list.
  void WritePendingHeaderLines();
  // "Message:" and the Date, when the copy has no header yet.
  void StartHeader();
  // StartHeader, and the From once it is decided.
  void EnsureHeader();
  // The copy's one From line, when it has none yet.
  void WriteCopyFrom();
  // A notice to the poster in Mailvane.adm, in the poster's language:
  // the text of subject_key followed by subject_suffix as its subject,
  // quoting the posting's subject, with the text of body_key.
  void PosterNotice(std::string_view subject_key, const std::string& subject_suffix,
                    std::string_view body_key);
  // The one-line text of key in the language of addressee.
  std::string NoticeString(std::string_view key, const std::string& addressee);
  // True when a refusal goes to the superuser: the refused mail came from
  // the server itself.
  bool RefusalToSuperUser() const;
  // What the output step writes of its line: nothing (written already),
  // a header line, an item line, a line inside a non-text item, the
  // contents start, the colour reset.
  enum class LineKind { kWritten, kHeader, kItem, kData, kContents, kColour };
  void OutputStep(LineKind kind, std::string_view line = {});
  // The copies' writer into the run's import file. Until a copy has a
  // recipient line its lines are held back: a copy that ends without one
  // is dropped whole rather than left in the import file without an
  // addressee. What other writers put there meanwhile is not held back.
  MessageWriter& out() {
    if (writer_ != nullptr && writer_base_ == run_.import_file.get()) return *writer_;
    return NewWriter();
  }
  MessageWriter& NewWriter();
  // True while this pass's copy is held back (before the first copy too).
  bool Holding() const { return writer_ == nullptr || writer_->holding(); }
  // A header line of the copy, as the export had it or built with a fixed
  // prefix: marked when it reads as a keyword; a recipient line ends the
  // holding back.
  void Write(std::string_view line);
  // Writes the copy's lists header line, once per pass, when the copy goes
  // to members of a list.
  void WriteListsLine();
  // The end of a pass over a message (or of the export file).
  void FinishPass();
  // A recipient line of the copy, which ends the holding back.
  void Recipient(Field field, std::string_view address);

  // Distribution (distribution.cc).
  // Returns the line to copy ("" for none).
  std::string ListRecipientLine(const std::string& line, const std::string& upper);
  // In a further pass: steps over the list lines from this one that are
  // none of the pass's business (true), up to the next it must read.
  bool StepOverListLines();
  // The list line judged and, for this pass, acted on; returns the line
  // to copy.
  std::string JudgeListLine(const std::string& line, const std::string& upper);
  // Notes the line's recipient type ("bcc: " for any Bcc) and returns its
  // address (a part of line).
  std::string_view TakeRecipientType(const std::string& line, const std::string& upper);
  // What the list line addressed to address names; made (into made, or
  // the kept line's) in the first pass that needs it.
  const ListLineTarget& TargetOf(std::string_view address, ListLineTarget& made);
  // Mail for a list's owner: counted as a recipient; returns the line.
  std::string ForwardToOwner(const std::string& owner);
  // Refuses a line naming no list (logged on the first pass only).
  void RefuseUnknownList(const std::string& list_name, bool first_pass);
  // The line of list number n: decides who may post and sends this pass's
  // batch. Returns the line to copy, or nothing when the line ends here
  // (no header step follows).
  std::optional<std::string> PostToList(int32_t n, int32_t list_line, int32_t pass_list,
                                        bool first_pass);
  // Whether the sender may post to list n or, failing that, to its
  // approval list; the list that takes the posting becomes the pass's
  // list. Decided once per message, list and sender.
  bool DecidePostingList(int32_t n);
  // Refuses a posting to a list the sender may not post to.
  void RefuseClosedList(const std::string& list_name, bool first_pass);
  // Sends the pass's batch of the pass's list, names the list in the copy
  // and archives the posting. Returns the line to copy, or nothing when
  // the line ends here.
  std::optional<std::string> DistributeToList(int32_t list_line, int32_t pass_list,
                                              const std::string& list_name);
  // A list line whose pass has no recipients: the message goes on when a
  // list line follows, else the rest is skipped.
  void EndPassWithoutRecipients(int32_t pass_list, std::string envelope_list);
  // The header step after a list line: the rejection or the count of a
  // distributed message, the copy's From, priority and waiting lines.
  // Returns the line to copy.
  std::string FinishListLine(std::string copy);
  // False when the line's members are not this pass's business: sent in
  // earlier passes, or waiting for a batch of their own.
  bool MemberBatch(const ListEntry& list);
  // Makes the list's member entries ready for this pass: the run's kept
  // entries of the file, or the file, kept open over the passes of a
  // message. False (logged) when the list has no member file.
  bool OpenMembers(const ListEntry& list);
  // Writes a recipient line for each member from the entry at the file
  // position start on until the batch is full (then cut); returns how
  // many were written.
  int64_t SendToMembers(const ListEntry& list, uint64_t start, int32_t line);
  // Ends this pass's batch before the member entry at entry_start of the
  // pass's list line number line; the next pass goes on from there.
  void CutBatch(uint64_t entry_start, int32_t line);
  // Before the copy's first member: the list decides the copy's From, and
  // the header is started.
  void StartCopyForList(const ListEntry& list);
  // A list line that adds nobody to the copy: its list has distributed the
  // message already, or is named again. Returns the line to copy ("").
  std::string ListLineWithoutMembers(int32_t pass_list);
  // Whether this list line may distribute its list: not when the message
  // has passed through the list before (logged) or an earlier line
  // distributes it.
  bool DistributesList(int32_t list, int32_t list_line, const std::string& name);
  // Notes that this list line distributes the list (the first to do so).
  void RecordListLine(int32_t list, int32_t list_line);
  // The addresses of the lists the message passed through before, as
  // having had it.
  void RememberEarlierRecipients();
  // Remembers an address the message has been sent to (logs once when
  // no more can be remembered).
  void RememberRecipient(std::string_view address, uint64_t hash);
  // The From the list's Reply type gives its copies; "" keeps the poster's.
  std::string ReplyAddress(const ListEntry& list) const;
  // The reply marker, and the "Forwarded by:" line of a forwarding list.
  void SetReplyAddress(const ListEntry& list, const std::string& list_name);
  void ArchivePosting(const ListEntry& list);
  void ReceiptRequest(const std::string& line, const std::string& upper);

  // Rejections and filters (rejections.cc). EnvelopeFilters returns true
  // when the message continues normally; stop_line is the line at which
  // the read-ahead stopped, to be dispatched again after a rejection.
  enum class FilterOutcome { kContinue, kStopped, kRejected };
  FilterOutcome EnvelopeFilters();
  // A subject the list kills: counted and refused, or dropped without a
  // notice (true) when it came from the list's remote list server.
  bool KillSubjectFilter();
  // Refuses, with a notice to the superuser, mail from the server's own
  // gateway post office that may be looping back.
  void LoopFilter();
  // Administrative mail sent to a list: answered as command mail, or
  // dropped when the list's remote list server sent it.
  void DivertAdminMail();
  void WriteEnvelopeRejection();
  // Command mail: the checkpoint is told, then AdminResponse answers it.
  void HandToCommands();
  // Hands a bounce record to the bounce scores (bounce_mail.cc).
  void HandToBounces();
  std::string RejectionWriter();
  void LineLimitCheck();
  bool SubjectMatches(const std::vector<std::string>& patterns) const;

  // True when the contents were written from the copy.
  bool ReplayContents(uint64_t line_start);
  void StartContentsCopy(uint64_t line_start);
  // Cut contents are not copied.
  void StopContentsCopy();
  void EndContentsCopy(uint64_t end);

  Run& run_;
  MessageState st_;
  std::string upper_;        // the upper-case copy of a header line
  uint64_t line_start_ = 0;  // where the line being dispatched began
  // The index of the kept header line being handled, or -1.
  int32_t record_line_ = -1;
  std::string replay_line_;  // a kept header line being handled again
  std::string log_text_;     // a log line being made (its memory reused)
  // What the envelope read-ahead looked up, in the order of its list
  // lines, and the next for the first pass to take; the From address it
  // adjusted and what that became.
  std::vector<ListLineTarget> envelope_targets_;
  size_t envelope_target_next_ = 0;
  size_t envelope_bytes_ = 0;
  std::string envelope_from_, envelope_adjusted_from_;
  bool has_envelope_from_ = false;
  // What the list line being judged did (ListLineRuns' kinds).
  int32_t list_line_kind_ = 0;
  std::unique_ptr<MessageWriter> writer_;
  const MessageWriter* writer_base_ = nullptr;
};

}  // namespace mailvane

#endif  // MAILVANE_APP_MESSAGE_FLOW_H_
