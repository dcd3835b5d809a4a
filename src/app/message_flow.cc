// The export-file message reader: message starts and passes, the envelope
// read-ahead, header and body line handling and the output step.
#include "app/message_flow.h"

#include "app/passed_lists.h"
#include "app/subject_prefix.h"
#include "gateway/address_adjust.h"
#include "lists/address_language.h"
#include "lists/bounce_scores.h"
#include "run/create_header.h"
#include "run/item_keyword.h"
#include "support/address.h"
#include "support/line_append.h"
#include "support/text.h"

namespace mailvane {
namespace {

bool IsNonTextItem(std::string_view keyword) {
  return keyword == "FILE ITEM:" || keyword == "FAX ITEM:" || keyword == "GRAPHICS ITEM:";
}

bool IsTextItem(std::string_view keyword) {
  return keyword == "TEXT ITEM:" || keyword == "FORWARD ITEM:";
}

// The largest contents kept in memory for further passes over a message;
// larger ones are kept in the spill file, so memory stays small however
// large a posting is, and the contents are read and marked once.
constexpr size_t kMaxContentsCopy = 1 << 20;
constexpr std::string_view kContentsSpillFileName = "Mailvane.spl";

bool IsRecipientLine(std::string_view line) {
  return StartsWithIgnoreCase(line, "TO: ") || StartsWithIgnoreCase(line, "CC: ") ||
         StartsWithIgnoreCase(line, "BCC: ");
}

// A recipient line addressed to one of the server's own post offices: a
// list, a command mailbox or a list's owner.
bool IsListRecipientLine(const Settings& s, const std::string& upper) {
  return StartsWithAny(upper, {"TO: ", "CC: ", "BCC: "}) &&
         IsGatewayPostOffice(PostOfficeOf(upper, s.primary_gateway_po), s.gateway_po);
}

}  // namespace

MessageWriter& MessageFlow::NewWriter() {
  writer_ = run_.import_file->Branch();
  writer_base_ = run_.import_file.get();
  return *writer_;
}

void MessageFlow::Write(std::string_view line) {
  if (IsRecipientLine(line)) out().Release();
  out().HeaderLine(line);
}

void MessageFlow::Recipient(Field field, std::string_view address) {
  out().Release();
  out().CopiedHeader(field, address);
}

bool MessageFlow::ReplayContents(uint64_t line_start) {
  const ContentsCopy& copy = st_.contents;
  if (!copy.valid || copy.message_start != st_.MessageStart || copy.contents_start != line_start ||
      copy.list_number != st_.list_number || !st_.header_written || !st_.pending_date.empty() ||
      !st_.pending_from.empty() || st_.in_body || st_.in_non_text_item) {
    return false;
  }
  if (!out().Replay(copy.bytes)) {
    // The spill file is gone: this pass and the further ones read the
    // contents again.
    st_.contents = ContentsCopy{};
    st_.contents.too_large = true;
    return false;
  }
  st_.in_body = copy.in_body;
  st_.in_non_text_item = copy.in_non_text_item;
  st_.in_rfc_header = copy.in_rfc_header;
  st_.line_count = copy.line_count;
  run_.export_file->Seek(copy.end);
  run_.log.ShowProgress(copy.end / 128);
  return true;
}

void MessageFlow::StartContentsCopy(uint64_t line_start) {
  // Worth it only when another pass will follow; the line log at level 9
  // wants every line read.
  if (st_.batch_number <= 0 || st_.contents.valid || st_.contents.too_large || run_.log.Wants(9) ||
      !st_.header_written || !st_.pending_date.empty() || !st_.pending_from.empty() ||
      st_.in_body || st_.in_non_text_item) {
    return;
  }
  st_.contents = ContentsCopy{};
  st_.contents.recording = true;
  out().StartCopy(st_.contents.bytes, kMaxContentsCopy, run_.fs, kContentsSpillFileName);
  st_.contents.message_start = st_.MessageStart;
  st_.contents.contents_start = line_start;
  st_.contents.list_number = st_.list_number;
}

void MessageFlow::EndContentsCopy(uint64_t end) {
  if (!st_.contents.recording) return;
  StopContentsCopy();
  if (st_.contents.bytes.overflowed()) {
    // Too large to keep: further passes read the contents again.
    st_.contents.too_large = true;
    return;
  }
  // A cut message sends its notice in the last pass; such contents are
  // read again every time.
  st_.contents.valid = !st_.skip_rest;
  st_.contents.end = end;
  st_.contents.in_body = st_.in_body;
  st_.contents.in_non_text_item = st_.in_non_text_item;
  st_.contents.in_rfc_header = st_.in_rfc_header;
  st_.contents.line_count = st_.line_count;
}

void MessageFlow::StopContentsCopy() {
  st_.contents.recording = false;
  out().StopCopy();
}

void MessageFlow::Dispatch(std::string& line, const std::string& keyword, uint64_t line_start) {
  line_start_ = line_start;
  if (st_.pass_number <= 1 && st_.header_record.recording()) NoteHeaderEnd(keyword);
  if (keyword == "MESSAGE:") {
    MessageStart(line_start);
    return;
  }
  if (st_.skip_rest) return;
  if (keyword == "CONTENTS:") {
    // Recipient lines are header lines: a copy that has none by now
    // reaches nobody.
    if (out().holding()) {
      st_.skip_rest = true;
      return;
    }
    WritePendingHeaderLines();
    WriteListsLine();
    if (ReplayContents(line_start)) return;
    StartContentsCopy(line_start);
    st_.in_body = true;
    st_.in_non_text_item = false;
    st_.in_rfc_header = false;
  } else if (IsNonTextItem(keyword)) {
    if (st_.in_non_text_item) out().ItemSeparator();
    st_.in_body = true;
    st_.in_non_text_item = true;
    st_.in_rfc_header = false;
  } else if (IsTextItem(keyword)) {
    if (st_.in_non_text_item) out().ItemSeparator();
    st_.in_non_text_item = false;
    st_.in_body = true;
    st_.in_rfc_header = false;
  }
  if (st_.in_non_text_item) {
    ++st_.line_count;
    OutputStep(keyword.empty() ? LineKind::kData : LineKind::kItem, line);
  } else if (st_.in_body) {
    BodyLine(line, keyword);
  } else {
    upper_.assign(line);
    for (char& c : upper_) c = ToUpperChar(c);
    HeaderLine(line, upper_);
  }
}

void MessageFlow::WriteListsLine() {
  if (st_.lists_line_written || st_.pass_members == 0) return;
  st_.lists_line_written = true;
  // The first pass has met every list line by now; the line is the same
  // in every further pass.
  if (st_.lists_line.empty()) {
    st_.lists_line = ListsLine(run_.config, st_.passed_before, st_.list_lines.entries());
  }
  Write(st_.lists_line);
}

void MessageFlow::FinishPass() {
  // A copy that ends within its header still gets its lists line.
  if (!Holding() && !st_.in_body && !st_.in_non_text_item) WriteListsLine();
}

void MessageFlow::MessageStart(uint64_t line_start) {
  FinishPass();
  EndContentsCopy(line_start);
  if (st_.in_non_text_item) out().ItemSeparator();
  st_.NewPass();
  out().Hold();
  if (st_.batch_number > 0) {
    // Another batch of the previous message: read it again from its
    // header; the line that led here is read again after this pass.
    st_.list_line_runs.Seal(st_.header_list_lines);
    ++st_.pass_number;
    // The line log wants every line read in every pass.
    if (st_.header_record.complete() && st_.header_record.size() > 0 && !run_.log.Wants(9)) {
      ReplayHeader();
      return;
    }
    InputFile& in = *run_.export_file;
    in.Seek(st_.MessageStart);
    std::string line;
    in.ReadLine(line);
    ItemKeyword(run_.settings(), in, ToUpper(line));
    return;
  }
  // The message before is complete, its output written; its kept contents
  // (a spill file among them) go before a checkpoint flushes what changed.
  st_.contents = ContentsCopy{};
  if (run_.progress != nullptr) {
    run_.progress->MessageBoundary(line_start, st_.changed_state);
  }
  ++run_.stats.messages_received;
  st_.NewMessage(line_start);
}

bool MessageFlow::ContinuePendingBatch() {
  FinishPass();
  if (st_.batch_number <= 0) return false;
  EndContentsCopy(run_.export_file->Tell());
  std::string line = "Message:";
  Dispatch(line, "MESSAGE:", st_.MessageStart);
  return true;
}

void MessageFlow::HeaderLine(std::string& line, std::string& upper) {
  const Settings& s = run_.settings();
  if (IsSmtpRecipientLine(s, upper)) {
    line = SmtpRecipientRewrite(s, line);
    upper = ToUpper(line);
  }
  if (st_.envelope_pending) {
    st_.envelope_pending = false;
    if (!EnvelopeReadAhead(line, upper)) {
      st_.header_record.GiveUp();
      return;
    }
  }
  const HeaderLineKind kind = ClassifyHeaderLine(line, upper);
  record_line_ = st_.pass_number <= 1 ? st_.header_record.Add(line_start_, run_.export_file->Tell(),
                                                              kind, line, upper)
                                      : -1;
  HandleHeaderLine(kind, line, upper);
  record_line_ = -1;
}

HeaderLineKind MessageFlow::ClassifyHeaderLine(const std::string& line,
                                               const std::string& upper) const {
  if (StartsWith(upper, "FROM: ")) return HeaderLineKind::kFrom;
  if (StartsWith(line, "Date: ")) return HeaderLineKind::kDate;
  if (StartsWithAny(upper, {"*TO: ", "*CC: ", "*BCC: "})) return HeaderLineKind::kOwnRecipient;
  if (IsListsLine(line)) return HeaderLineKind::kListsLine;
  if (StartsWithAny(upper, {"TO: ", "CC: ", "BCC: "})) {
    return IsListRecipientLine(run_.settings(), upper) ? HeaderLineKind::kListRecipient
                                                       : HeaderLineKind::kOtherRecipient;
  }
  if (upper == "RECEIPT REQUESTED" || StartsWith(upper, "RRQ")) return HeaderLineKind::kReceipt;
  if (StartsWith(upper, "PRIORITY: ")) return HeaderLineKind::kPriority;
  if (StartsWith(upper, "SUBJECT: ")) return HeaderLineKind::kSubject;
  return HeaderLineKind::kOther;
}

void MessageFlow::HandleHeaderLine(HeaderLineKind kind, const std::string& line,
                                   const std::string& upper) {
  switch (kind) {
    case HeaderLineKind::kFrom:
      FromLine(line);
      return;
    case HeaderLineKind::kDate:
      DateLine(line);
      return;
    case HeaderLineKind::kOwnRecipient:
    case HeaderLineKind::kListsLine:
    case HeaderLineKind::kOtherRecipient:
      return;
    case HeaderLineKind::kListRecipient: {
      std::string copy = ListRecipientLine(line, upper);
      if (!copy.empty()) OutputStep(LineKind::kHeader, copy);
      return;
    }
    case HeaderLineKind::kReceipt:
      ReceiptRequest(line, upper);
      return;
    case HeaderLineKind::kPriority:
      if (CopyUndecided()) {
        st_.pending_priority = line;
      } else {
        PriorityLineOfCopy(line);
      }
      return;
    case HeaderLineKind::kSubject:
      if (CopyUndecided()) {
        st_.pending_subject = line;
      } else {
        SubjectLineOfCopy(line);
      }
      return;
    case HeaderLineKind::kOther:
      OutputStep(LineKind::kHeader, line);
      return;
  }
}

void MessageFlow::NoteHeaderEnd(std::string_view keyword) {
  HeaderRecord& record = st_.header_record;
  if (st_.skip_rest) {
    // The pass skips what follows: what it kept cannot stand for a pass.
    record.GiveUp();
  } else if (keyword == "MESSAGE:" || keyword == "CONTENTS:" || IsNonTextItem(keyword) ||
             IsTextItem(keyword) || st_.in_body || st_.in_non_text_item) {
    record.Complete();
  }
}

HeaderRecord::Line* MessageFlow::RecordLine() {
  if (record_line_ < 0) return nullptr;
  return &st_.header_record.line(static_cast<size_t>(record_line_));
}

void MessageFlow::ReplayHeader() {
  InputFile& in = *run_.export_file;
  HeaderRecord& record = st_.header_record;
  in.Seek(record.line(0).start);
  size_t i = 0;
  while (i < record.size() && !st_.skip_rest && !st_.in_body && !st_.in_non_text_item) {
    // A list line may have stepped over the lines after it.
    if (record.line(i).start != in.Tell()) i = record.LineAt(in.Tell());
    if (i == record.size() || record.line(i).start != in.Tell()) break;
    const HeaderRecord::Line& kept = record.line(i);
    line_start_ = kept.start;
    in.Seek(kept.end);
    run_.log.ShowProgress(kept.end / 128);
    replay_line_.assign(record.text(i));
    upper_.assign(record.upper(i));
    record_line_ = static_cast<int32_t>(i);
    HandleHeaderLine(kept.kind, replay_line_, upper_);
    record_line_ = -1;
    ++i;
  }
}

void MessageFlow::FromLine(const std::string& line) {
  // The adjusted address and its log line are the same in every pass.
  HeaderRecord::Line* kept = RecordLine();
  std::string made;
  std::string& text = kept != nullptr ? kept->found : made;
  if (kept == nullptr || !kept->has_found) {
    const Settings& s = run_.settings();
    std::string from = Tail(line, 6);
    if (s.redirect_cserve == 1) {
      if (has_envelope_from_ && st_.pass_number <= 1 && from == envelope_from_) {
        from.assign(envelope_adjusted_from_);
      } else {
        from = CServeAdjust(run_.trace, s, std::move(from));
      }
    }
    text.assign("source ").append(from);
    if (kept != nullptr) kept->has_found = true;
  }
  const std::string_view from = std::string_view(text).substr(7);
  st_.Sender.assign(TrimmedAddress(from));
  st_.poster = st_.Sender;
  run_.log.WriteLog(4, text);
  // A copy whose From is written already keeps it.
  if (!st_.from_written) st_.pending_from.assign(from);
}

void MessageFlow::DateLine(const std::string& line) {
  // Held for the copy's header; once that is written, the line stands
  // where it came.
  if (st_.header_written) {
    OutputStep(LineKind::kHeader, line);
  } else {
    st_.pending_date = Tail(line, 6);
  }
}

bool MessageFlow::CopyUndecided() const {
  return !st_.list_line_finished && st_.pass_header_list_lines < st_.header_list_lines;
}

void MessageFlow::PriorityLineOfCopy(const std::string& line) {
  if (st_.priority_done) return;
  st_.priority_done = true;
  OutputStep(LineKind::kHeader, line);
}

void MessageFlow::SubjectLineOfCopy(const std::string& line) {
  // A rejection has written its own subject, quoting this one.
  if (st_.subject_written) return;
  st_.subject_written = true;
  std::string prefix;
  if (st_.reject_reason == RejectionReason::kNotRejected) {
    if (st_.copy_list > 0) {
      const ListEntry& list = run_.config.list(st_.copy_list);
      prefix = ExpandPrefix(list.forward_prefix, list.name);
    } else {
      // Mail forwarded to a list's owner.
      int32_t n = GetListNum(run_.trace, run_.config, st_.envelope_list);
      prefix =
          ExpandPrefix(n > 0 ? run_.config.list(n).forward_prefix : run_.settings().forward_prefix,
                       st_.envelope_list);
    }
  }
  if (prefix.empty()) {
    OutputStep(LineKind::kHeader, line);
  } else {
    OutputStep(LineKind::kHeader, "Subject: " + PrefixedSubject(Tail(line, 9), prefix));
  }
}

void MessageFlow::WritePendingHeaderLines() {
  if (!st_.pending_priority.empty()) {
    PriorityLineOfCopy(st_.pending_priority);
    st_.pending_priority.clear();
  }
  if (!st_.pending_subject.empty()) {
    SubjectLineOfCopy(st_.pending_subject);
    st_.pending_subject.clear();
  }
}

bool MessageFlow::EnvelopeReadAhead(const std::string& line, const std::string& upper) {
  InputFile& in = *run_.export_file;
  // The message's fields are fresh: the read-ahead runs on a new
  // message's first header line only.
  const uint64_t resume = in.Tell();
  envelope_targets_.clear();
  envelope_target_next_ = 0;
  envelope_bytes_ = 0;
  has_envelope_from_ = false;
  int32_t first_named = 0;  // the first list a list line names
  ExamineEnvelopeLine(line, upper, first_named);
  EnvelopeStop stop = ReadEnvelope(first_named);
  st_.one_copy_each = st_.several_lists || !st_.passed_before.ours.empty();
  switch (EnvelopeFilters()) {
    case FilterOutcome::kContinue:
      in.Seek(resume);
      return true;
    case FilterOutcome::kRejected:
      // The refused message's text follows the notice's header.
      if (stop.stopped) Dispatch(stop.line, stop.keyword, stop.start);
      return false;
    case FilterOutcome::kStopped:
      // The rest of the message is skipped from where the read-ahead
      // stopped: a next message's "Message:" line is read again.
      if (stop.stopped) in.Seek(stop.start);
      return false;
  }
  return false;
}

MessageFlow::EnvelopeStop MessageFlow::ReadEnvelope(int32_t& first_named) {
  const Settings& s = run_.settings();
  InputFile& in = *run_.export_file;
  EnvelopeStop stop;
  std::string next, next_upper;
  while (true) {
    const uint64_t position = in.Tell();
    if (!in.ReadLine(next)) break;
    next_upper = ToUpper(next);
    std::string next_keyword = ItemKeyword(s, in, next_upper);
    if (next_keyword == "MESSAGE:" || next_keyword == "CONTENTS:") {
      stop = {true, position, std::move(next), std::move(next_keyword)};
      break;
    }
    ExamineEnvelopeLine(next, next_upper, first_named);
  }
  return stop;
}

void MessageFlow::ExamineEnvelopeLine(const std::string& l, const std::string& u,
                                      int32_t& first_named) {
  const Settings& s = run_.settings();
  if (StartsWith(u, "SUBJECT:")) {
    st_.subject = Tail(l, 9);
  } else if (StartsWith(u, "FROM:")) {
    st_.pending_from = Tail(l, 6);
    if (s.redirect_cserve == 1) {
      // The first pass's From line takes the adjusted address from here
      // (the call trace at level 9 wants both adjustments; a line beyond
      // the bound of a kept header is not kept).
      has_envelope_from_ =
          !run_.log.Wants(9) && st_.pending_from.size() <= HeaderRecord::kMaxBytes / 2;
      if (has_envelope_from_) envelope_from_.assign(st_.pending_from);
      st_.pending_from = CServeAdjust(run_.trace, s, std::move(st_.pending_from));
      if (has_envelope_from_) envelope_adjusted_from_.assign(st_.pending_from);
    }
    st_.Sender = st_.poster = std::string(TrimmedAddress(st_.pending_from));
  } else if (IsListsLine(l)) {
    ReadListsLine(run_.trace, run_.config, l, st_.passed_before);
  } else {
    ExamineEnvelopeRecipient(l, u, first_named);
  }
}

void MessageFlow::ExamineEnvelopeRecipient(const std::string& l, const std::string& u,
                                           int32_t& first_named) {
  const Settings& s = run_.settings();
  const bool list_line =
      IsListRecipientLine(s, u) ||
      (IsSmtpRecipientLine(s, u) && IsListRecipientLine(s, ToUpper(SmtpRecipientRewrite(s, l))));
  if (list_line) ++st_.header_list_lines;
  size_t skip = StartsWith(u, "TO:") ? 4 : StartsWith(u, "BCC:") ? 5 : StartsWith(u, "CC:") ? 4 : 0;
  if (skip == 0 || !IsGatewayPostOffice(PostOfficeOf(u, s.primary_gateway_po), s.gateway_po)) {
    return;
  }
  st_.notice_recipient = Tail(l, skip);
  st_.envelope_list = AddressMailbox(st_.notice_recipient);
  AdminAddress kind;
  std::string adjusted = AdjustMajorDomo(run_.trace, run_.config, st_.envelope_list, &kind);
  // Only a "-REQUEST" address is command mail; "-OWNER" mail is
  // forwarded to the owner by the distribution.
  if (kind == AdminAddress::kRequest) {
    st_.command_list_name = adjusted;
    st_.reject_reason = RejectionReason::kCommandMail;
  }
  if (list_line && !adjusted.empty()) KeepEnvelopeTarget(st_.envelope_list, adjusted, 0);
  if (list_line && kind == AdminAddress::kNone) {
    const int32_t n = GetListNum(run_.trace, run_.config, st_.envelope_list);
    if (adjusted.empty()) KeepEnvelopeTarget(st_.envelope_list, adjusted, n);
    if (first_named == 0) {
      first_named = n;
    } else if (n > 0 && n != first_named) {
      st_.several_lists = true;
    }
  }
  if (IsListedName(st_.envelope_list, s.list_proc_name)) {
    st_.reject_reason = RejectionReason::kCommandMail;
  }
  if (IsBounceAddress(s, st_.envelope_list)) st_.bounce_record = true;
}

void MessageFlow::KeepEnvelopeTarget(const std::string& mailbox, const std::string& owner,
                                     int32_t list) {
  // The call trace at level 9 wants every look-up made where it was.
  if (run_.log.Wants(9)) return;
  envelope_bytes_ += sizeof(ListLineTarget) + mailbox.size() + owner.size();
  if (envelope_bytes_ > HeaderRecord::kMaxBytes) return;
  ListLineTarget& kept = envelope_targets_.emplace_back();
  kept.mailbox = mailbox;
  kept.owner = owner;
  kept.list = list;
}

bool MessageFlow::TakeEnvelopeTarget(ListLineTarget& target) {
  // The pass meets the list lines in the read-ahead's order; a line met
  // otherwise is looked up again.
  if (st_.pass_number > 1 || envelope_target_next_ >= envelope_targets_.size()) return false;
  const ListLineTarget& kept = envelope_targets_[envelope_target_next_++];
  if (kept.mailbox != target.mailbox) return false;
  target.owner = kept.owner;
  target.list = kept.list;
  return true;
}

void MessageFlow::BodyLine(std::string& line, const std::string& keyword) {
  const Settings& s = run_.settings();
  if (IsTextItem(keyword)) {
    OutputStep(LineKind::kItem, line);
    return;
  }
  if (keyword == "CONTENTS:") {
    // The program's own line: the import takes nothing else for the start
    // of the contents.
    OutputStep(LineKind::kContents);
    return;
  }
  // A text line that looks like a keyword must not become one in the
  // import file.
  const bool colour = StartsWithIgnoreCase(line, "^B");
  const bool sender = StartsWithIgnoreCase(line, "SENDER: ");
  // Nor may it become a directive that makes the import utility read a
  // file of the post office into the copies ("Include: access.ini").
  const MarkedText text = MarkText(line);
  if (colour) {
    OutputStep(LineKind::kColour);
    return;
  }
  if (sender) {
    st_.in_rfc_header = true;
  } else if (line.empty()) {
    st_.in_rfc_header = false;
  }
  if (st_.in_rfc_header) {
    if (s.rfc_min == 0 || StartsWithAny(line, {"Subject:", "Organization:", "Message-ID:", "From:",
                                               "Newsgroups:", "In-Reply-To:", "References:"})) {
      EnsureHeader();
      out().Highlighted(s.rfc_highlight, text, s.normal_highlight);
    }
    OutputStep(LineKind::kWritten);
    return;
  }
  EnsureHeader();
  if (!line.empty() && s.quote_chars.find(line[0]) != std::string::npos) {
    out().Highlighted(s.quote_highlight, text, s.normal_highlight);
  } else {
    out().Text(text);
  }
  ++st_.line_count;
  OutputStep(LineKind::kWritten);
}

void MessageFlow::PosterNotice(std::string_view subject_key, const std::string& subject_suffix,
                               std::string_view body_key) {
  LanguageResources& texts = run_.language;
  ReplyLanguageScope language(texts, GetCurrLang(run_, st_.poster));
  const std::string subject = texts.ResStr(subject_key) + subject_suffix;
  auto adm = MessageWriter::Append(run_.fs, kAdminFileName);
  CreateHeader(run_, *adm, "", st_.poster, subject);
  texts.ResOut(*adm, "greet3");
  adm->Blank();
  adm->Text(st_.subject);
  adm->Text(std::string(st_.subject.size(), '-'));
  adm->Blank();
  texts.ResOut(*adm, body_key);
  adm->Blank();
  texts.ResOut(*adm, "greet2");
  adm->Close();
}

std::string MessageFlow::NoticeString(std::string_view key, const std::string& addressee) {
  std::string language = GetCurrLang(run_, addressee);
  return run_.language.ResStr(key, language);
}

void MessageFlow::StartHeader() {
  if (st_.header_written) return;
  out().StartMessage();
  if (!st_.pending_date.empty()) {
    out().CopiedHeader(Field::kDate, st_.pending_date);
    st_.pending_date.clear();
  }
  st_.header_written = true;
}

void MessageFlow::EnsureHeader() {
  StartHeader();
  // The From of a copy waits for the list that decides it.
  if (!st_.pending_from.empty() && !CopyUndecided()) WriteCopyFrom();
}

void MessageFlow::WriteCopyFrom() {
  if (!st_.from_written && !st_.pending_from.empty()) {
    out().CopiedHeader(Field::kFrom, st_.pending_from);
    st_.from_written = true;
  }
  st_.pending_from.clear();
}

void MessageFlow::OutputStep(LineKind kind, std::string_view line) {
  EnsureHeader();
  if (st_.in_body || st_.in_non_text_item) LineLimitCheck();
  switch (kind) {
    case LineKind::kContents:
      out().Contents();
      return;
    case LineKind::kColour:
      out().ColourReset(run_.settings().norm_color);
      return;
    case LineKind::kWritten:
      return;
    default:
      break;
  }
  if (line.empty()) return;
  if (kind == LineKind::kHeader) {
    Write(line);
  } else if (kind == LineKind::kItem) {
    out().ItemLine(line);
  } else {
    out().DataLine(line);
  }
}

}  // namespace mailvane
