// Posting distribution: a list recipient line of a posting becomes one
// batch of member recipient lines, with the list's reply address, forced
// priority and archive copy; receipt requests are answered.
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/message_flow.h"
#include "config/list_table.h"
#include "digest/archive_writer.h"
#include "gateway/address_adjust.h"
#include "lists/authority.h"
#include "lists/member_file.h"
#include "run/create_header.h"
#include "support/address.h"
#include "support/error_policy.h"
#include "support/file_error.h"
#include "support/text.h"

namespace mailvane {
namespace {

constexpr int64_t kBatchByteEstimate = 3790;

bool MayNotPost(const Access& access) {
  return access.IsOneOf({AccessLevel::kNone, AccessLevel::kRecipient});
}

// The recipients of batch number `batch` (from 0): a batch is cut once the
// recipients so far reach the limit times the batches so far plus one, so
// a fractional limit gives batches of alternating sizes (2.5: 3, 2, 3, 2).
// Never below one, so every batch sends to someone.
int64_t BatchAllowance(float address_limit, int64_t batch) {
  const double limit = address_limit > 0 ? address_limit : 1;
  const double before = std::ceil(limit * static_cast<double>(batch));
  const double until = std::ceil(limit * static_cast<double>(batch + 1));
  // A limit beyond any member file is no limit (and stays in range).
  const double allowance = until - before;
  if (!(allowance < 1e18)) return int64_t{1} << 60;
  return std::max<int64_t>(1, static_cast<int64_t>(allowance));
}

}  // namespace

std::string MessageFlow::ListRecipientLine(const std::string& line, const std::string& upper) {
  if (StepOverListLines()) return "";
  const bool first_pass = st_.pass_number <= 1;
  const uint64_t end = run_.export_file->Tell();
  list_line_kind_ = ListLineRuns::kActsInEveryPass;
  std::string copy = JudgeListLine(line, upper);
  if (first_pass) st_.list_line_runs.Add(line_start_, end, list_line_kind_);
  return copy;
}

bool MessageFlow::StepOverListLines() {
  // The line log wants every line of every pass read.
  if (st_.pass_number <= 1 || st_.batch_number <= 0 || run_.log.Wants(9)) return false;
  const std::optional<ListLineRuns::Skip> skip = st_.list_line_runs.From(
      st_.pass_header_list_lines + 1, line_start_, st_.batch_line, st_.pass_batch_cut);
  if (!skip) return false;
  // Each line stepped over would have left the pass as it found it, but
  // for its counts; the line read next sets what a list line sets.
  st_.pass_header_list_lines += skip->list_lines;
  st_.pass_list_lines += skip->member_lines;
  run_.export_file->Seek(skip->resume);
  return true;
}

std::string MessageFlow::JudgeListLine(const std::string& line, const std::string& upper) {
  // The list of this pass's batch, kept when this line is not its business.
  const int32_t pass_list = st_.list_number;
  st_.list_number = 0;
  // Each list line is judged on its own.
  st_.reject_reason = RejectionReason::kNotRejected;
  const int32_t list_line = ++st_.pass_header_list_lines;
  const bool first_pass = st_.pass_number <= 1;
  const std::string_view address = TakeRecipientType(line, upper);
  st_.notice_recipient.assign(address);
  ListLineTarget made;
  const ListLineTarget& target = TargetOf(address, made);
  std::string copy;
  if (!target.owner.empty()) {
    copy = ForwardToOwner(target.owner);
  } else if (target.list == 0) {
    RefuseUnknownList(target.mailbox, first_pass);
  } else {
    std::optional<std::string> list_copy =
        PostToList(target.list, list_line, pass_list, first_pass);
    if (!list_copy) return "";
    copy = std::move(*list_copy);
  }
  return FinishListLine(std::move(copy));
}

std::string_view MessageFlow::TakeRecipientType(const std::string& line, const std::string& upper) {
  const size_t type_size = StartsWith(upper, "BCC: ") ? 5 : 4;
  if (type_size == 5) {
    st_.recipient_type = "bcc: ";
  } else {
    st_.recipient_type.assign(line, 0, 4);
  }
  return type_size < line.size() ? std::string_view(line).substr(type_size) : std::string_view();
}

const ListLineTarget& MessageFlow::TargetOf(std::string_view address, ListLineTarget& made) {
  // The look-ups are the same in every pass: a kept line makes them once.
  HeaderRecord::Line* kept = RecordLine();
  if (kept != nullptr && kept->target.list != HeaderRecord::kNotLookedUp) return kept->target;
  ListLineTarget& target = kept != nullptr ? kept->target : made;
  target.mailbox = AddressMailbox(address);
  // The envelope read-ahead looked most list lines up already.
  if (TakeEnvelopeTarget(target)) return target;
  target.owner = AdjustMajorDomo(run_.trace, run_.config, target.mailbox);
  target.list = target.owner.empty() ? GetListNum(run_.trace, run_.config, target.mailbox) : 0;
  return target;
}

std::string MessageFlow::ForwardToOwner(const std::string& owner) {
  ++st_.recipient_count;
  ++st_.pass_recipients;
  ++run_.stats.recipients_written;
  return "To: " + owner;
}

void MessageFlow::RefuseUnknownList(const std::string& list_name, bool first_pass) {
  const Settings& s = run_.settings();
  if (first_pass) run_.log.WriteLog(3, "unknown mailbox - " + list_name);
  st_.notice_text = NoticeString("clrej3", RefusalToSuperUser() ? s.super_user : st_.Sender);
  st_.reject_reason = RejectionReason::kNoListOrClosed;
}

std::optional<std::string> MessageFlow::PostToList(int32_t n, int32_t list_line, int32_t pass_list,
                                                   bool first_pass) {
  std::string list_name = run_.config.list(n).name;
  st_.list_number = n;
  if (!DistributesList(n, list_line, list_name)) {
    ListLineWithoutMembers(pass_list);
    return std::nullopt;
  }
  run_.trace.SetBreakPoint("msgpropagate");
  const bool allowed = DecidePostingList(n);
  list_name = run_.config.list(st_.list_number).name;
  if (!allowed) {
    RefuseClosedList(list_name, first_pass);
    return std::string();
  }
  if (st_.list_number != n && !DistributesList(st_.list_number, list_line, list_name)) {
    ListLineWithoutMembers(pass_list);
    return std::nullopt;
  }
  return DistributeToList(list_line, pass_list, list_name);
}

bool MessageFlow::DecidePostingList(int32_t n) {
  const PostingDecisions::Decision* kept = st_.access.Find(n, st_.Sender);
  PostingDecisions::Decision decision;
  if (kept != nullptr) {
    decision = *kept;
  } else {
    decision.posting_list = n;
    const std::string& list_name = run_.config.list(n).name;
    Access access = PostingAccess(run_, list_name, st_.Sender);
    if (MayNotPost(access)) {
      if (int32_t m = GetListNum(run_.trace, run_.config, ApprovalListName(list_name))) {
        access = PostingAccess(run_, run_.config.list(m).name, st_.Sender);
        if (!MayNotPost(access)) decision.posting_list = m;
      }
    }
    decision.allowed = !MayNotPost(access);
    st_.access.Keep(n, st_.Sender, decision);
  }
  st_.list_number = decision.posting_list;
  return decision.allowed;
}

void MessageFlow::RefuseClosedList(const std::string& list_name, bool first_pass) {
  const Settings& s = run_.settings();
  st_.notice_text = NoticeString("clrej1", RefusalToSuperUser() ? s.super_user : st_.Sender);
  if (first_pass) {
    run_.log.WriteLog(2, "bad send to closed list - " + list_name);
    run_.log.WriteLog(2, "by user " + st_.Sender);
  }
  st_.reject_reason = RejectionReason::kNoListOrClosed;
}

std::optional<std::string> MessageFlow::DistributeToList(int32_t list_line, int32_t pass_list,
                                                         const std::string& list_name) {
  const Settings& s = run_.settings();
  RecordListLine(st_.list_number, list_line);
  const ListEntry& list = run_.config.list(st_.list_number);
  const int64_t members_before = st_.pass_members;
  if (!MemberBatch(list)) {
    st_.list_number = pass_list;
    return std::nullopt;
  }
  if (st_.recipient_count > 0) SetReplyAddress(list, list_name);
  run_.trace.SetBreakPoint("setsenderaddress");
  // The copy names each list whose members it reaches, in a recipient
  // line that delivers nothing.
  std::string copy;
  if (st_.pass_members > members_before) {
    const bool blind = EqualsIgnoreCase(st_.recipient_type, "BCC: ");
    const std::string_view type = blind ? std::string_view("To: ") : st_.recipient_type;
    copy.append("*").append(type).append(list_name).append(" At ").append(s.primary_gateway_po);
  }
  log_text_.assign("destination ").append(list_name);
  run_.log.WriteLog(4, log_text_);
  std::string envelope_list = std::move(st_.envelope_list);
  st_.envelope_list = list_name;
  if (list.archive == "A" && st_.batch_number == 0) ArchivePosting(list);
  if (st_.pass_recipients == 0) {
    EndPassWithoutRecipients(pass_list, std::move(envelope_list));
    return std::nullopt;
  }
  return copy;
}

void MessageFlow::EndPassWithoutRecipients(int32_t pass_list, std::string envelope_list) {
  // Nothing of a pass without recipients is written; when earlier passes
  // sent the posting, it still counts as distributed. A list line that
  // follows may still bring recipients: until then the message goes on as
  // if this line were not there.
  if (st_.pass_header_list_lines < st_.header_list_lines) {
    st_.list_number = pass_list;
    st_.envelope_list = std::move(envelope_list);
    return;
  }
  if (st_.recipient_count > 0 && st_.batch_number == 0 &&
      st_.reject_reason == RejectionReason::kNotRejected) {
    ++run_.stats.messages_distributed;
  }
  st_.skip_rest = true;
}

std::string MessageFlow::FinishListLine(std::string copy) {
  Trace& trace = run_.trace;
  trace.SetBreakPoint("out_defer_header");
  st_.list_line_finished = true;
  StartHeader();
  if (st_.reject_reason != RejectionReason::kNotRejected) {
    // One rejection per message, however many lines or passes refuse it.
    if (!st_.rejection_sent) {
      st_.rejection_sent = true;
      copy = RejectionWriter();
    }
  } else if (st_.batch_number == 0) {
    ++run_.stats.messages_distributed;
  }

  trace.SetBreakPoint("headerdeferproc");
  // Access to further lists and who gets a refusal stay the poster's.
  WriteCopyFrom();
  // The list's priority replaces the poster's.
  if (st_.list_number > 0 && !st_.priority_done) {
    const std::string& force = run_.config.list(st_.list_number).force_priority;
    std::string priority = PriorityLine(force);
    if (!priority.empty()) Write(priority);
    st_.priority_done = !force.empty();
  }
  WritePendingHeaderLines();
  return copy;
}

bool MessageFlow::DistributesList(int32_t list, int32_t list_line, const std::string& name) {
  if (st_.passed_before.Has(list)) {
    if (st_.pass_number <= 1) {
      run_.log.WriteLog(2,
                        "posting has passed through the list before, not "
                        "distributed again - " +
                            name);
    }
    return false;
  }
  const int32_t known_line = st_.list_lines.LineOf(list);
  return known_line == 0 || known_line == list_line;
}

void MessageFlow::RecordListLine(int32_t list, int32_t list_line) {
  st_.list_lines.Add(list, list_line);
}

std::string MessageFlow::ListLineWithoutMembers(int32_t pass_list) {
  list_line_kind_ = ListLineRuns::kAddsNobody;
  st_.list_number = pass_list;
  // Like a list without recipients: the message ends here when no list
  // line follows and nobody is addressed.
  if (st_.pass_recipients == 0 && st_.pass_header_list_lines >= st_.header_list_lines) {
    if (st_.recipient_count > 0 && st_.batch_number == 0) ++run_.stats.messages_distributed;
    if (Holding()) st_.skip_rest = true;
  }
  return "";
}

void MessageFlow::RememberEarlierRecipients() {
  st_.earlier_recipients_read = true;
  for (int32_t n : st_.passed_before.ours) {
    // A list without a member file has had nobody.
    const std::string path = run_.config.list(n).file + ".INI";
    std::unique_ptr<InputFile> members;
    if (!IgnoreAndFlag(run_, [&] { members = run_.fs.OpenRead(path); })) continue;
    if (st_.sent_to.full()) continue;
    ForEachMemberEntry(run_, *members, [&](const ItemView& entry, uint64_t) {
      if (!entry.text.empty() && !entry.line_break && entry.text.front() != '{') {
        std::string_view address = Unwrapped(entry.text);
        RememberRecipient(address, RecipientSet::Hash(address));
      }
      return !st_.sent_to.full();
    });
  }
}

void MessageFlow::RememberRecipient(std::string_view address, uint64_t hash) {
  st_.sent_to.Insert(address, hash);
  if (st_.sent_to.full() && !st_.sent_to_full_logged) {
    st_.sent_to_full_logged = true;
    run_.log.WriteLog(2,
                      "too many recipients to keep apart, some may get two "
                      "copies - " +
                          SignedText(static_cast<int64_t>(st_.sent_to.size())));
  }
}

bool MessageFlow::MemberBatch(const ListEntry& list) {
  const int32_t line = ++st_.pass_list_lines;
  list_line_kind_ = line;
  const bool continuing = st_.batch_number > 0;
  // Sent to in earlier passes, or waiting until this pass's batch is sent.
  if ((continuing && line < st_.batch_line) || st_.pass_batch_cut) return false;
  const uint64_t start = continuing && line == st_.batch_line ? st_.member_file_position : 0;
  if (!OpenMembers(list)) {
    if (continuing && line == st_.batch_line) st_.batch_number = 0;
    return true;
  }
  if (st_.one_copy_each && !st_.earlier_recipients_read) RememberEarlierRecipients();
  const int64_t written = SendToMembers(list, start, line);
  // Without a cut this line's members have all had the posting.
  if (!st_.pass_batch_cut) st_.batch_number = 0;
  if (written > 0) ++run_.stats.batches_written;
  if (st_.batch_number == 0) {
    st_.member_file.reset();
    st_.member_entries.reset();
  }
  return written > 0 || !st_.pass_batch_cut;
}

bool MessageFlow::OpenMembers(const ListEntry& list) {
  // The member file stays open over the passes of one message: nothing
  // changes it meanwhile, and a large list takes many passes.
  const std::string& open = st_.member_file_path;
  if ((st_.member_entries != nullptr || st_.member_file != nullptr) &&
      open.size() == list.file.size() + 4 && open.compare(0, list.file.size(), list.file) == 0 &&
      open.compare(list.file.size(), 4, ".INI") == 0) {
    return true;
  }
  const std::string path = list.file + ".INI";
  st_.member_file.reset();
  st_.member_entries = run_.member_entries.Entries(run_.fs, path);
  if (st_.member_entries == nullptr) {
    // A list without a member file has no recipients.
    if (!IgnoreAndFlag(run_, [&] { st_.member_file = run_.fs.OpenRead(path); })) {
      run_.log.WriteLog(
          2, "no member file " + path + " for list " + list.name + " - not distributed to it");
      return false;
    }
  }
  st_.member_file_path = path;
  return true;
}

namespace {

// Which member entries of a list receive a posting, and as what address.
class MemberRecipients {
 public:
  MemberRecipients(const std::string& sender, const std::string& gateway_post_office,
                   bool acknowledge)
      : sender_(sender), gateway_post_office_(gateway_post_office), acknowledge_(acknowledge) {}

  // The address the entry sends the posting to, or nothing: not to a
  // damaged entry running over several lines, a suspended member, a list
  // server relaying the list from the sender's own post office, nor the
  // sender when the list does not acknowledge. A relay's address lives
  // here until the next entry.
  // one_line is the entry's one-line text, when it is one.
  std::optional<OneLineText> Of(std::string_view entry, std::optional<OneLineText> one_line) {
    if (entry.empty() || !one_line) return std::nullopt;
    if (entry.size() >= 2 && entry.front() == '{' && entry.back() == '}') {
      return std::nullopt;  // a suspended member
    }
    if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']') {
      // Another list server relaying the list: not back to where it came from.
      relay_ = TrimTrailingBlanks(entry.substr(1, entry.size() - 2));
      if (EqualsIgnoreCase(PostOfficeOf(relay_, gateway_post_office_), SenderPostOffice())) {
        return std::nullopt;
      }
      return OneLine(relay_);  // part of a one-line entry
    }
    if (entry == sender_ && !acknowledge_) return std::nullopt;
    return one_line;
  }

 private:
  // Found at the first relay entry: most lists have none.
  std::string_view SenderPostOffice() {
    if (!sender_post_office_) sender_post_office_ = PostOfficeOf(sender_, gateway_post_office_);
    return *sender_post_office_;
  }

  const std::string& sender_;
  const std::string& gateway_post_office_;
  const bool acknowledge_;
  std::optional<std::string_view> sender_post_office_;  // of sender_ or the gateway's
  std::string relay_;  // kept over the entries: its memory is reused
};

}  // namespace

int64_t MessageFlow::SendToMembers(const ListEntry& list, uint64_t start, int32_t line) {
  const Settings& s = run_.settings();
  MemberRecipients recipients(st_.Sender, s.primary_gateway_po, list.acknowledge != 0);
  const int64_t limit = BatchAllowance(s.address_limit, st_.batch_number);
  const Field field = list.copy_method == "B"   ? Field::kBcc
                      : list.copy_method == "C" ? Field::kCc
                                                : Field::kTo;
  const bool one_copy_each = st_.one_copy_each;
  const int64_t members_before = st_.pass_members;
  MessageWriter& writer = out();
  auto each = [&, limit, field, one_copy_each](std::optional<OneLineText> recipient,
                                               uint64_t entry_start) {
    if (!recipient) return true;
    // Only a posting that reaches several lists pays for the check.
    uint64_t hash = 0;
    if (one_copy_each) {
      hash = RecipientSet::Hash(recipient->text());
      if (st_.sent_to.Contains(recipient->text(), hash)) return true;
    }
    // A full batch is cut before the next member who gets the posting, so
    // a further pass always has someone to send to. Every batch holds a
    // member, so the passes come to an end.
    if (st_.pass_members > 0 &&
        (st_.pass_recipients >= limit || st_.header_bytes > kBatchByteEstimate)) {
      CutBatch(entry_start, line);
      return false;
    }
    if (st_.pass_members == 0) StartCopyForList(list);
    writer.Release();
    writer.Header(field, *recipient);
    ++st_.recipient_count;
    ++st_.pass_recipients;
    ++st_.pass_members;
    ++run_.stats.recipients_written;
    st_.header_bytes += static_cast<int64_t>(recipient->text().size()) + 5;
    if (one_copy_each) RememberRecipient(recipient->text(), hash);
    return true;
  };
  if (st_.member_entries != nullptr) {
    const FileEntries& entries = *st_.member_entries;
    const size_t stop =
        entries.ForEachFrom(entries.From(start), [&](const ItemView& entry, uint64_t entry_start) {
          return each(recipients.Of(entry.text, OneLine(entry)), entry_start);
        });
    if (stop == entries.size() && entries.unterminated()) ReportBadRead(run_);
  } else {
    st_.member_file->Seek(start);
    ForEachMemberEntry(run_, *st_.member_file, [&](const ItemView& entry, uint64_t entry_start) {
      return each(recipients.Of(entry.text, OneLine(entry)), entry_start);
    });
  }
  return st_.pass_members - members_before;
}

void MessageFlow::CutBatch(uint64_t entry_start, int32_t line) {
  ++st_.batch_number;
  st_.member_file_position = entry_start;
  st_.batch_line = line;
  st_.pass_batch_cut = true;
}

void MessageFlow::StartCopyForList(const ListEntry& list) {
  // The first list whose members the copy reaches decides its From.
  st_.copy_list = st_.list_number;
  std::string reply = ReplyAddress(list);
  if (!reply.empty() && !st_.from_written) st_.pending_from = std::move(reply);
  if (!st_.header_written) {
    run_.trace.SetBreakPoint("out_deferred_header");
    EnsureHeader();
  }
  WriteCopyFrom();
}

std::string MessageFlow::ReplyAddress(const ListEntry& list) const {
  const Settings& s = run_.settings();
  std::string_view reply = list.reply;
  if (EndsWith(reply, "*")) reply.remove_suffix(1);
  if (EqualsIgnoreCase(reply, "LIST")) return list.name + " At " + s.primary_gateway_po;
  // The poster's own From stands.
  if (EqualsIgnoreCase(reply, "POSTER") || EqualsIgnoreCase(reply, "FORWARDED")) return "";
  if (EqualsIgnoreCase(reply, "MAILVANE")) return ServerAddress(s);
  if (EqualsIgnoreCase(reply, "OWNER")) return list.owner;
  return std::string(reply);
}

void MessageFlow::SetReplyAddress(const ListEntry& list, const std::string& list_name) {
  const Settings& s = run_.settings();
  run_.trace.SetBreakPoint("setreplyaddress");
  st_.reply_marker = EndsWith(list.reply, "*");
  if (EqualsIgnoreCase(
          std::string_view(list.reply).substr(0, list.reply.size() - (st_.reply_marker ? 1 : 0)),
          "FORWARDED")) {
    Write("Forwarded by: " + list_name + " At " + s.primary_gateway_po);
  }
}

void MessageFlow::ArchivePosting(const ListEntry& list) {
  run_.trace.SetBreakPoint("archiveproc");
  std::unique_ptr<OutputFile> archive =
      OpenArchiveFile(run_, list.name, list.file, run_.clock.Now().date);
  if (archive) {
    ArchiveMessage(run_, *archive, st_.MessageStart);
    archive->Close();
  }
}

void MessageFlow::ReceiptRequest(const std::string& line, const std::string& upper) {
  (void)upper;
  const Settings& s = run_.settings();
  const bool deny = st_.list_number == 0 ? s.deny_receipt == 1
                                         : run_.config.list(st_.list_number).deny_receipt == 1;
  if (!deny) OutputStep(LineKind::kHeader, line);
  // One receipt per message, however often it asks.
  if (st_.reject_reason != RejectionReason::kNotRejected || st_.batch_number != 0 ||
      st_.receipt_sent) {
    return;
  }
  st_.receipt_sent = true;
  PosterNotice("recpt1", " " + st_.envelope_list, "recpt2");
  ++run_.stats.messages_receipted;
}

}  // namespace mailvane
