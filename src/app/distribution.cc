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
  // The list of this pass's batch, kept when this line is not its business.
  const int32_t pass_list = st_.ListNumber;
  st_.ListNumber = 0;
  // Each list line is judged on its own.
  st_.RejectReason = RejectionReason::kNotRejected;
  const int32_t list_line = ++st_.PassHeaderListLines;
  const bool first_pass = st_.PassNumber <= 1;
  const std::string address = TakeRecipientType(line, upper);
  st_.NoticeRecipient = address;
  const std::string list_name = AddressMailbox(address);
  std::string copy;
  std::string adjusted = AdjustMajorDomo(run_.trace, run_.config, list_name);
  if (!adjusted.empty()) {
    copy = ForwardToOwner(adjusted);
  } else if (int32_t n = GetListNum(run_.trace, run_.config, list_name); n == 0) {
    RefuseUnknownList(list_name, first_pass);
  } else {
    std::optional<std::string> list_copy = PostToList(n, list_line, pass_list, first_pass);
    if (!list_copy) return "";
    copy = std::move(*list_copy);
  }
  return FinishListLine(std::move(copy));
}

std::string MessageFlow::TakeRecipientType(const std::string& line, const std::string& upper) {
  if (StartsWith(upper, "BCC: ")) {
    st_.RecipientType = "bcc: ";
    return Tail(line, 5);
  }
  st_.RecipientType = line.substr(0, 4);
  return Tail(line, 4);
}

std::string MessageFlow::ForwardToOwner(const std::string& owner) {
  ++st_.RecipientCount;
  ++st_.PassRecipients;
  ++run_.stats.RecipientsWritten;
  return "To: " + owner;
}

void MessageFlow::RefuseUnknownList(const std::string& list_name, bool first_pass) {
  const Settings& s = run_.settings();
  if (first_pass) run_.log.WriteLog(3, "unknown mailbox - " + list_name);
  st_.NoticeText = NoticeString("clrej3", RefusalToSuperUser() ? s.SuperUser : st_.Sender);
  st_.RejectReason = RejectionReason::kNoListOrClosed;
}

std::optional<std::string> MessageFlow::PostToList(int32_t n, int32_t list_line, int32_t pass_list,
                                                   bool first_pass) {
  std::string list_name = run_.config.list(n).Name;
  st_.ListNumber = n;
  if (!DistributesList(n, list_line, list_name)) {
    ListLineWithoutMembers(pass_list);
    return std::nullopt;
  }
  run_.trace.SetBreakPoint("msgpropagate");
  const bool allowed = DecidePostingList(n);
  list_name = run_.config.list(st_.ListNumber).Name;
  if (!allowed) {
    RefuseClosedList(list_name, first_pass);
    return std::string();
  }
  if (st_.ListNumber != n && !DistributesList(st_.ListNumber, list_line, list_name)) {
    ListLineWithoutMembers(pass_list);
    return std::nullopt;
  }
  return DistributeToList(list_line, pass_list, list_name);
}

bool MessageFlow::DecidePostingList(int32_t n) {
  Trace& trace = run_.trace;
  MessageState::AccessDecision& decision = st_.access;
  if (st_.BatchNumber == 0 || decision.list != n || decision.sender != st_.Sender) {
    decision = {n, st_.Sender, n, false};
    const std::string& list_name = run_.config.list(n).Name;
    Access access = PostingAccess(run_, list_name, st_.Sender);
    if (MayNotPost(access)) {
      if (int32_t m = GetListNum(trace, run_.config, ApprovalListName(list_name))) {
        access = PostingAccess(run_, run_.config.list(m).Name, st_.Sender);
        if (!MayNotPost(access)) decision.posting_list = m;
      }
    }
    decision.allowed = !MayNotPost(access);
  }
  st_.ListNumber = decision.posting_list;
  return decision.allowed;
}

void MessageFlow::RefuseClosedList(const std::string& list_name, bool first_pass) {
  const Settings& s = run_.settings();
  st_.NoticeText = NoticeString("clrej1", RefusalToSuperUser() ? s.SuperUser : st_.Sender);
  if (first_pass) {
    run_.log.WriteLog(2, "bad send to closed list - " + list_name);
    run_.log.WriteLog(2, "by user " + st_.Sender);
  }
  st_.RejectReason = RejectionReason::kNoListOrClosed;
}

std::optional<std::string> MessageFlow::DistributeToList(int32_t list_line, int32_t pass_list,
                                                         const std::string& list_name) {
  const Settings& s = run_.settings();
  RecordListLine(st_.ListNumber, list_line);
  const ListEntry list = run_.config.list(st_.ListNumber);
  const int64_t members_before = st_.PassMembers;
  if (!MemberBatch(list)) {
    st_.ListNumber = pass_list;
    return std::nullopt;
  }
  if (st_.RecipientCount > 0) SetReplyAddress(list, list_name);
  run_.trace.SetBreakPoint("setsenderaddress");
  // The copy names each list whose members it reaches, in a recipient
  // line that delivers nothing.
  std::string copy;
  if (st_.PassMembers > members_before) {
    const bool blind = ToUpper(st_.RecipientType) == "BCC: ";
    copy = "*" + (blind ? std::string("To: ") : st_.RecipientType) + list_name + " At " +
           s.PrimaryGateWayPO;
  }
  run_.log.WriteLog(4, "destination " + list_name);
  std::string envelope_list = std::move(st_.EnvelopeList);
  st_.EnvelopeList = list_name;
  if (list.Archive == "A" && st_.BatchNumber == 0) ArchivePosting(list);
  if (st_.PassRecipients == 0) {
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
  if (st_.PassHeaderListLines < st_.HeaderListLines) {
    st_.ListNumber = pass_list;
    st_.EnvelopeList = std::move(envelope_list);
    return;
  }
  if (st_.RecipientCount > 0 && st_.BatchNumber == 0 &&
      st_.RejectReason == RejectionReason::kNotRejected) {
    ++run_.stats.MessagesDistributed;
  }
  st_.SkipRest = true;
}

std::string MessageFlow::FinishListLine(std::string copy) {
  Trace& trace = run_.trace;
  trace.SetBreakPoint("out_defer_header");
  st_.ListLineFinished = true;
  StartHeader();
  if (st_.RejectReason != RejectionReason::kNotRejected) {
    // One rejection per message, however many lines or passes refuse it.
    if (!st_.RejectionSent) {
      st_.RejectionSent = true;
      copy = RejectionWriter();
    }
  } else if (st_.BatchNumber == 0) {
    ++run_.stats.MessagesDistributed;
  }

  trace.SetBreakPoint("headerdeferproc");
  // Access to further lists and who gets a refusal stay the poster's.
  WriteCopyFrom();
  // The list's priority replaces the poster's.
  if (st_.ListNumber > 0 && !st_.PriorityDone) {
    const std::string& force = run_.config.list(st_.ListNumber).ForcePriority;
    std::string priority = PriorityLine(force);
    if (!priority.empty()) Write(priority);
    st_.PriorityDone = !force.empty();
  }
  WritePendingHeaderLines();
  return copy;
}

bool MessageFlow::DistributesList(int32_t list, int32_t list_line, const std::string& name) {
  if (st_.PassedBefore.Has(list)) {
    if (st_.PassNumber <= 1) {
      run_.log.WriteLog(2,
                        "posting has passed through the list before, not "
                        "distributed again - " +
                            name);
    }
    return false;
  }
  for (const auto& [known, known_line] : st_.ListLines) {
    if (known == list) return known_line == list_line;
  }
  return true;
}

void MessageFlow::RecordListLine(int32_t list, int32_t list_line) {
  for (const auto& [known, known_line] : st_.ListLines) {
    if (known == list) return;
  }
  st_.ListLines.emplace_back(list, list_line);
}

std::string MessageFlow::ListLineWithoutMembers(int32_t pass_list) {
  st_.ListNumber = pass_list;
  // Like a list without recipients: the message ends here when no list
  // line follows and nobody is addressed.
  if (st_.PassRecipients == 0 && st_.PassHeaderListLines >= st_.HeaderListLines) {
    if (st_.RecipientCount > 0 && st_.BatchNumber == 0) ++run_.stats.MessagesDistributed;
    if (Holding()) st_.SkipRest = true;
  }
  return "";
}

void MessageFlow::RememberEarlierRecipients() {
  st_.EarlierRecipientsRead = true;
  for (int32_t n : st_.PassedBefore.ours) {
    // A list without a member file has had nobody.
    const std::string path = run_.config.list(n).File + ".INI";
    std::unique_ptr<InputFile> members;
    if (!IgnoreAndFlag(run_, [&] { members = run_.fs.OpenRead(path); })) continue;
    if (st_.SentTo.full()) continue;
    ForEachMemberEntry(run_, *members, [&](const std::string& entry, uint64_t) {
      if (!entry.empty() && !HasLineBreak(entry) && entry.front() != '{') {
        std::string_view address = Unwrapped(entry);
        RememberRecipient(address, RecipientSet::Hash(address));
      }
      return !st_.SentTo.full();
    });
  }
}

void MessageFlow::RememberRecipient(std::string_view address, uint64_t hash) {
  st_.SentTo.Insert(address, hash);
  if (st_.SentTo.full() && !st_.SentToFullLogged) {
    st_.SentToFullLogged = true;
    run_.log.WriteLog(2,
                      "too many recipients to keep apart, some may get two "
                      "copies - " +
                          SignedText(static_cast<int64_t>(st_.SentTo.size())));
  }
}

bool MessageFlow::MemberBatch(const ListEntry& list) {
  const int32_t line = ++st_.PassListLines;
  const bool continuing = st_.BatchNumber > 0;
  // Sent to in earlier passes, or waiting until this pass's batch is sent.
  if ((continuing && line < st_.BatchLine) || st_.PassBatchCut) return false;
  const uint64_t start = continuing && line == st_.BatchLine ? st_.MemberFilePosition : 0;
  InputFile* members = OpenMemberFile(list);
  if (members == nullptr) {
    if (continuing && line == st_.BatchLine) st_.BatchNumber = 0;
    return true;
  }
  if (st_.OneCopyEach && !st_.EarlierRecipientsRead) RememberEarlierRecipients();
  members->Seek(start);
  const int64_t written = SendToMembers(list, *members, line);
  // Without a cut this line's members have all had the posting.
  if (!st_.PassBatchCut) st_.BatchNumber = 0;
  if (written > 0) ++run_.stats.BatchesWritten;
  if (st_.BatchNumber == 0) st_.MemberFile.reset();
  return written > 0 || !st_.PassBatchCut;
}

InputFile* MessageFlow::OpenMemberFile(const ListEntry& list) {
  // The member file stays open over the passes of one message: nothing
  // changes it meanwhile, and a large list takes many passes.
  const std::string path = list.File + ".INI";
  if (st_.MemberFile == nullptr || st_.MemberFilePath != path) {
    st_.MemberFile.reset();
    // A list without a member file has no recipients.
    if (!IgnoreAndFlag(run_, [&] { st_.MemberFile = run_.fs.OpenRead(path); })) {
      run_.log.WriteLog(
          2, "no member file " + path + " for list " + list.Name + " - not distributed to it");
      return nullptr;
    }
    st_.MemberFilePath = path;
  }
  return st_.MemberFile.get();
}

namespace {

// Which member entries of a list receive a posting, and as what address.
class MemberRecipients {
 public:
  MemberRecipients(const std::string& sender, const std::string& gateway_post_office,
                   bool acknowledge)
      : sender_(sender),
        gateway_post_office_(gateway_post_office),
        sender_post_office_(ToUpper(AddressPostOffice(sender, gateway_post_office))),
        acknowledge_(acknowledge) {}

  // The address the entry sends the posting to, or nothing: not to a
  // damaged entry running over several lines, a suspended member, a list
  // server relaying the list from the sender's own post office, nor the
  // sender when the list does not acknowledge. A relay's address lives
  // here until the next entry.
  std::optional<OneLineText> Of(const std::string& entry) {
    const std::optional<OneLineText> one_line = OneLine(entry);
    if (entry.empty() || !one_line) return std::nullopt;
    if (entry.size() >= 2 && entry.front() == '{' && entry.back() == '}') {
      return std::nullopt;  // a suspended member
    }
    if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']') {
      // Another list server relaying the list: not back to where it came from.
      relay_ = TrimTrailingBlanks(std::string_view(entry).substr(1, entry.size() - 2));
      if (ToUpper(AddressPostOffice(relay_, gateway_post_office_)) == sender_post_office_) {
        return std::nullopt;
      }
      return OneLine(relay_);  // part of a one-line entry
    }
    if (entry == sender_ && !acknowledge_) return std::nullopt;
    return one_line;
  }

 private:
  const std::string& sender_;
  const std::string& gateway_post_office_;
  const std::string sender_post_office_;
  const bool acknowledge_;
  std::string relay_;  // kept over the entries: its memory is reused
};

}  // namespace

int64_t MessageFlow::SendToMembers(const ListEntry& list, InputFile& members, int32_t line) {
  const Settings& s = run_.settings();
  MemberRecipients recipients(st_.Sender, s.PrimaryGateWayPO, list.Acknowledge != 0);
  const int64_t limit = BatchAllowance(s.AddressLimit, st_.BatchNumber);
  const Field field = list.CopyMethod == "B"   ? Field::kBcc
                      : list.CopyMethod == "C" ? Field::kCc
                                               : Field::kTo;
  const bool one_copy_each = st_.OneCopyEach;
  const int64_t members_before = st_.PassMembers;
  MessageWriter& writer = out();
  ForEachMemberEntry(
      run_, members,
      [&, limit, field, one_copy_each](const std::string& entry, uint64_t entry_start) {
        const std::optional<OneLineText> recipient = recipients.Of(entry);
        if (!recipient) return true;
        // Only a posting that reaches several lists pays for the check.
        uint64_t hash = 0;
        if (one_copy_each) {
          hash = RecipientSet::Hash(recipient->text());
          if (st_.SentTo.Contains(recipient->text(), hash)) return true;
        }
        // A full batch is cut before the next member who gets the posting, so
        // a further pass always has someone to send to. Every batch holds a
        // member, so the passes come to an end.
        if (st_.PassMembers > 0 &&
            (st_.PassRecipients >= limit || st_.HeaderBytes > kBatchByteEstimate)) {
          CutBatch(entry_start, line);
          return false;
        }
        if (st_.PassMembers == 0) StartCopyForList(list);
        writer.Release();
        writer.Header(field, *recipient);
        ++st_.RecipientCount;
        ++st_.PassRecipients;
        ++st_.PassMembers;
        ++run_.stats.RecipientsWritten;
        st_.HeaderBytes += static_cast<int64_t>(recipient->text().size()) + 5;
        if (one_copy_each) RememberRecipient(recipient->text(), hash);
        return true;
      });
  return st_.PassMembers - members_before;
}

void MessageFlow::CutBatch(uint64_t entry_start, int32_t line) {
  ++st_.BatchNumber;
  st_.MemberFilePosition = entry_start;
  st_.BatchLine = line;
  st_.PassBatchCut = true;
}

void MessageFlow::StartCopyForList(const ListEntry& list) {
  // The first list whose members the copy reaches decides its From.
  st_.CopyList = st_.ListNumber;
  std::string reply = ReplyAddress(list);
  if (!reply.empty() && !st_.FromWritten) st_.PendingFrom = std::move(reply);
  if (!st_.HeaderWritten) {
    run_.trace.SetBreakPoint("out_deferred_header");
    EnsureHeader();
  }
  WriteCopyFrom();
}

std::string MessageFlow::ReplyAddress(const ListEntry& list) const {
  const Settings& s = run_.settings();
  std::string reply = list.Reply;
  if (EndsWith(reply, "*")) reply.pop_back();
  const std::string type = ToUpper(reply);
  if (type == "LIST") return list.Name + " At " + s.PrimaryGateWayPO;
  // The poster's own From stands.
  if (type == "POSTER" || type == "FORWARDED") return "";
  if (type == "MAILVANE") return ServerAddress(s);
  if (type == "OWNER") return list.Owner;
  return reply;
}

void MessageFlow::SetReplyAddress(const ListEntry& list, const std::string& list_name) {
  const Settings& s = run_.settings();
  run_.trace.SetBreakPoint("setreplyaddress");
  st_.ReplyMarker = EndsWith(list.Reply, "*");
  if (EqualsIgnoreCase(
          std::string_view(list.Reply).substr(0, list.Reply.size() - (st_.ReplyMarker ? 1 : 0)),
          "FORWARDED")) {
    Write("Forwarded by: " + list_name + " At " + s.PrimaryGateWayPO);
  }
}

void MessageFlow::ArchivePosting(const ListEntry& list) {
  run_.trace.SetBreakPoint("archiveproc");
  std::unique_ptr<OutputFile> archive =
      OpenArchiveFile(run_, list.Name, list.File, run_.clock.Now().date);
  if (archive) {
    ArchiveMessage(run_, *archive, st_.MessageStart);
    archive->Close();
  }
}

void MessageFlow::ReceiptRequest(const std::string& line, const std::string& upper) {
  (void)upper;
  const Settings& s = run_.settings();
  const bool deny =
      st_.ListNumber == 0 ? s.DenyReceipt == 1 : run_.config.list(st_.ListNumber).DenyReceipt == 1;
  if (!deny) OutputStep(LineKind::kHeader, line);
  // One receipt per message, however often it asks.
  if (st_.RejectReason != RejectionReason::kNotRejected || st_.BatchNumber != 0 ||
      st_.ReceiptSent) {
    return;
  }
  st_.ReceiptSent = true;
  PosterNotice("recpt1", " " + st_.EnvelopeList, "recpt2");
  ++run_.stats.MessagesReceipted;
}

}  // namespace mailvane
