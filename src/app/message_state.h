// The state of the message being read from the export file, shared by the
// reader, posting distribution and the rejection and filter steps. It is
// two records: what lives for a message over all its passes, and what
// lives for one pass. Each is made anew, never cleared field by field, so
// nothing of one message (its sender above all) reaches the next.
#ifndef MAILVANE_APP_MESSAGE_STATE_H_
#define MAILVANE_APP_MESSAGE_STATE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/header_record.h"
#include "app/list_line_runs.h"
#include "app/passed_lists.h"
#include "app/posting_lists.h"
#include "app/recipient_set.h"
#include "support/entry_cache.h"
#include "support/file_system.h"
#include "support/message_writer.h"

namespace mailvane {

// Why a message is not distributed as it stands.
enum class RejectionReason : uint8_t {
  kNotRejected,
  kNoListOrClosed,
  kSuspectedLoop,
  kKillSubject,
  kAdminSubject,
  kCommandMail,
};

// Further passes over a message copy the same contents: the first pass
// that will be followed by another keeps what it wrote from the
// "Contents:" line to the message's end, and later passes write that
// instead of reading the lines again.
struct ContentsCopy {
  bool recording = false;
  bool valid = false;
  bool too_large = false;  // not kept: read again in every pass
  uint64_t message_start = 0;
  uint64_t contents_start = 0;  // where the "Contents:" line begins
  uint64_t end = 0;             // where the message ends
  int32_t list_number = 0;
  MessageWriter::Copy bytes;
  // The state the contents leave behind.
  bool in_body = false;
  bool in_non_text_item = false;
  bool in_rfc_header = false;
  int64_t line_count = 0;
};

// What lives for one message, over all its passes. A new value at each
// new message's "Message:" line.
struct MessageFields {
  // The envelope read-ahead is still to do.
  bool envelope_pending = true;
  int64_t batch_number = 0;
  uint64_t MessageStart = 0;
  int64_t recipient_count = 0;
  RejectionReason reject_reason = RejectionReason::kNotRejected;
  // Handed to command processing, which may have changed state files.
  bool changed_state = false;
  // Addressed to the server's bounce address: a bounce record of the SMTP
  // gateway, never a posting or command mail.
  bool bounce_record = false;
  bool reply_marker = false;
  uint64_t member_file_position = 0;
  // List recipient lines of a message take their batches one after the
  // other: the line whose member file the pending batch continues in
  // (counted from 1).
  int32_t batch_line = 0;
  // List recipient lines in the message's header: a list line without
  // recipients ends the message only when no other list line follows.
  int32_t header_list_lines = 0;
  // The pass over the message, counted from 1: what is said once per
  // message (log lines, rejections) is said in the first.
  int32_t pass_number = 1;
  bool rejection_sent = false;
  bool receipt_sent = false;
  // Lists this message passed through before it came (its lists header
  // line): they do not distribute it again.
  PassedLists passed_before;
  // The lists this message is distributed to, each with the list line
  // (counted from 1) that distributes it: a list named again adds nobody.
  DistributingLines list_lines;
  // The header's list lines as the first pass met them.
  ListLineRuns list_line_runs;
  // The header lines as the first pass met them, for the further passes.
  HeaderRecord header_record;
  // The message's list lines name more than one list; then, or with lists
  // it passed through before, each address gets one copy.
  bool several_lists = false;
  bool one_copy_each = false;
  // With one_copy_each: the addresses this message has been sent to (the
  // members of the lists it passed through before among them, once
  // read), and whether the set's running full has been logged.
  RecipientSet sent_to;
  bool earlier_recipients_read = false;
  bool sent_to_full_logged = false;
  // The message's lists line, once made (the same in every pass).
  std::string lists_line;
  std::string envelope_list;
  std::string command_list_name;
  std::string subject;
  std::string notice_text;
  // The sender, whose access every list line checks; "" when the message
  // has no From line.
  std::string Sender;
  // The sender of the exported message, for receipts and notices.
  std::string poster;
  std::string notice_recipient;
  std::string recipient_type;

  // The access decisions of the list lines, kept for the message's further
  // passes (the answer cannot change between them, and finding it may
  // mean reading the whole member file).
  PostingDecisions access;

  ContentsCopy contents;
  // The member file of the list being distributed in batches; it stays
  // open over the passes of the message. Or, when the run keeps that
  // file's entries, those (the file is then not opened).
  std::unique_ptr<InputFile> member_file;
  std::shared_ptr<const FileEntries> member_entries;
  std::string member_file_path;
};

// What lives for one pass over a message. A new value at every
// "Message:" line, the first pass's and each further batch's.
struct PassFields {
  bool skip_rest = false;  // ignore lines until the next "Message:" line
  bool in_body = false;
  bool in_non_text_item = false;
  bool in_rfc_header = false;
  bool header_written = false;
  int64_t line_count = 0;
  int64_t header_bytes = 0;
  int32_t list_number = 0;
  // Recipient lines written in this pass.
  int64_t pass_recipients = 0;
  // The list lines met in this pass (those of the header, and those that
  // took part in the batches), the member lines written in this pass, and
  // whether this pass's batch is full.
  int32_t pass_header_list_lines = 0;
  int32_t pass_list_lines = 0;
  int64_t pass_members = 0;
  bool pass_batch_cut = false;
  // The From and Date values still to be written into this pass's copy.
  std::string pending_from;
  std::string pending_date;
  // A copy has one From, one Priority and one Subject line, whatever the
  // order of the header and however many lists it goes to. The list a
  // copy is sent for decides them; header lines met before any list line
  // of the pass was handled wait for it (the whole line is kept).
  int32_t copy_list = 0;  // the first list whose members this copy reaches
  bool list_line_finished = false;
  bool from_written = false;
  bool priority_done = false;  // written, or the list's own replaces any
  bool subject_written = false;
  std::string pending_priority;
  std::string pending_subject;
  // This pass's copy carries its lists header line.
  bool lists_line_written = false;
};

// Both records, with their fields reached directly. Before the first
// "Message:" line everything is ignored.
struct MessageState : MessageFields, PassFields {
  MessageState() { skip_rest = true; }

  // A new message begins at message_start.
  void NewMessage(uint64_t message_start) {
    static_cast<MessageFields&>(*this) = MessageFields{};
    MessageStart = message_start;
  }
  // A pass over the message begins (the first or a further batch).
  void NewPass() { static_cast<PassFields&>(*this) = PassFields{}; }
};

}  // namespace mailvane

#endif  // MAILVANE_APP_MESSAGE_STATE_H_
