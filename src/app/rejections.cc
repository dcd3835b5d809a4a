// Rejections, filters and loop detection: the envelope filters that run
// after the read-ahead, the rejection notices, and the line limit.
#include <memory>

#include "app/message_flow.h"
#include "commands/admin_response.h"
#include "commands/reply_cap.h"
#include "config/list_table.h"
#include "gateway/proxy_file.h"
#include "run/create_header.h"
#include "support/address.h"
#include "support/text.h"

namespace mailvane {

bool MessageFlow::SubjectMatches(const std::vector<std::string>& patterns) const {
  const std::string text = "#{" + ToUpper(st_.Subject) + "}#";
  for (const std::string& pattern : patterns) {
    if (!pattern.empty() && text.find(pattern) != std::string::npos) return true;
  }
  return false;
}

MessageFlow::FilterOutcome MessageFlow::EnvelopeFilters() {
  if (st_.BounceRecord) {
    HandToBounces();
    st_.SkipRest = true;
    st_.RejectReason = RejectionReason::kNotRejected;
    return FilterOutcome::kStopped;
  }
  run_.trace.SetBreakPoint("subjfilt");
  if (KillSubjectFilter()) return FilterOutcome::kStopped;
  run_.trace.SetBreakPoint("mailloopdetect");
  LoopFilter();
  if (st_.RejectReason == RejectionReason::kCommandMail) {
    HandToCommands();
    st_.SkipRest = true;
    st_.RejectReason = RejectionReason::kNotRejected;
    return FilterOutcome::kStopped;
  }
  if (!run_.config.admin_subjects.empty() && SubjectMatches(run_.config.admin_subjects)) {
    DivertAdminMail();
    return FilterOutcome::kStopped;
  }
  if (st_.RejectReason != RejectionReason::kNotRejected) {
    WriteEnvelopeRejection();
    return FilterOutcome::kRejected;
  }
  return FilterOutcome::kContinue;
}

bool MessageFlow::KillSubjectFilter() {
  const Settings& s = run_.settings();
  const Config& config = run_.config;
  if (!config.kill_subjects.empty() && !st_.Subject.empty() &&
      SubjectMatches(config.kill_subjects)) {
    st_.RejectReason = RejectionReason::kKillSubject;
  }
  if (st_.RejectReason != RejectionReason::kKillSubject) return false;
  ++run_.stats.MessagesFiltered;
  // Mail from the remote list server a list is fed from is dropped
  // without a notice.
  const std::string proxy = GetProxyAddress(run_, st_.EnvelopeList);
  if (!proxy.empty() && EqualsIgnoreCase(AddressPostOffice(st_.PendingFrom, s.PrimaryGateWayPO),
                                         AddressPostOffice(proxy, s.PrimaryGateWayPO))) {
    st_.SkipRest = true;
    st_.RejectReason = RejectionReason::kNotRejected;
    return true;
  }
  st_.NoticeRecipient = st_.PendingFrom;
  st_.NoticeText = NoticeString("clrej4", st_.NoticeRecipient);
  return false;
}

void MessageFlow::LoopFilter() {
  const Settings& s = run_.settings();
  if (s.BreakLoop == 1 && st_.RejectReason != RejectionReason::kKillSubject &&
      !EqualsIgnoreCase(st_.EnvelopeList, s.AnnounceList) && !st_.PendingFrom.empty() &&
      IsGatewayPostOffice(AddressPostOffice(st_.PendingFrom, s.PrimaryGateWayPO), s.GateWayPO)) {
    st_.NoticeRecipient = s.SuperUser;
    st_.NoticeText = NoticeString("clrej5", st_.NoticeRecipient);
    ++run_.stats.LoopsReturned;
    st_.RejectReason = RejectionReason::kSuspectedLoop;
  }
}

void MessageFlow::DivertAdminMail() {
  const Settings& s = run_.settings();
  // Administrative mail sent to a list instead of the server.
  st_.RejectReason = RejectionReason::kNotRejected;
  Log& log = run_.log;
  const std::string proxy = GetProxyAddress(run_, st_.EnvelopeList);
  if (proxy.empty() || AddressPostOffice(proxy, s.PrimaryGateWayPO) !=
                           AddressPostOffice(st_.PendingFrom, s.PrimaryGateWayPO)) {
    log.WriteLog(3, "Diverting Missent Admin Mail to Admin Mailbox");
    log.WriteLog(3, "  list        - " + st_.EnvelopeList);
    log.WriteLog(3, "  sender      - " + st_.PendingFrom);
    log.WriteLog(3, "  subject     - " + st_.Subject);
    st_.CommandListName = st_.EnvelopeList;
    HandToCommands();
  } else {
    // It came from the remote list server itself.
    log.WriteLog(3, "Filtering out missent Admin Mail for client list");
    log.WriteLog(3, "list        - " + st_.EnvelopeList);
    log.WriteLog(3, "sender      - " + st_.PendingFrom);
    log.WriteLog(3, "subject     - " + st_.Subject);
    ++run_.stats.MessagesFiltered;
  }
  st_.SkipRest = true;
}

void MessageFlow::HandToCommands() {
  st_.ChangedState = true;
  if (run_.progress != nullptr) run_.progress->StateChangeAhead(st_.MessageStart);
  if (!AllowAutoReply(run_, st_.MessageStart, st_.Sender)) return;
  AdminResponse(run_, st_.MessageStart, st_.CommandListName);
}

void MessageFlow::WriteEnvelopeRejection() {
  const Settings& s = run_.settings();
  Log& log = run_.log;
  log.WriteLog(2, st_.NoticeText);
  log.WriteLog(2, "destination - " + st_.EnvelopeList);
  log.WriteLog(2, "source - " + st_.PendingFrom);
  log.WriteLog(2, "subject - " + st_.Subject);
  out().StartMessage();
  out().Header(Field::kFrom, ServerAddress(s));
  Recipient(Field::kTo, st_.NoticeRecipient);
  out().Header(Field::kPriority, "Low");
  if (!st_.Subject.empty()) st_.NoticeText += " [" + st_.Subject + "]";
  out().CopiedHeader(Field::kSubject, st_.NoticeText);
  st_.NoticeText.clear();
  ++run_.stats.MessagesReturned;
  st_.HeaderWritten = true;
  st_.FromWritten = st_.PriorityDone = st_.SubjectWritten = true;
  st_.PendingFrom.clear();
}

bool MessageFlow::RefusalToSuperUser() const {
  const Settings& s = run_.settings();
  return EqualsIgnoreCase(AddressPostOffice(st_.Sender, s.PrimaryGateWayPO), s.PrimaryGateWayPO);
}

std::string MessageFlow::RejectionWriter() {
  const Settings& s = run_.settings();
  run_.trace.SetBreakPoint("rejectproc");
  std::string addressee = st_.Sender;
  if (RefusalToSuperUser()) {
    // Refused mail that came from the server itself.
    run_.log.WriteLog(2, "looping returned mail rediverted to superuser");
    addressee = s.SuperUser;
  }
  out().CopiedHeader(Field::kNotedTo, st_.NoticeRecipient);
  st_.PendingFrom = ServerAddress(s);
  ++run_.stats.MessagesReturned;
  out().CopiedHeader(Field::kSubject, st_.NoticeText + " " + st_.Subject);
  st_.SubjectWritten = true;
  return "To: " + addressee;
}

void MessageFlow::LineLimitCheck() {
  const Settings& s = run_.settings();
  const double limit = st_.ListNumber > 0 ? run_.config.list(st_.ListNumber).MaxLines : s.MaxLines;
  if (limit <= 0 || static_cast<double>(st_.LineCount) <= limit) return;
  LanguageResources& texts = run_.language;
  StopContentsCopy();
  if (st_.InNonTextItem) out().ItemLine("Text item: Warning from Mailvane");
  out().Text(std::string(70, '='));
  texts.ResOut(out(), "clrej2");
  out().Text(std::string(70, '='));
  if (st_.BatchNumber == 0) {
    PosterNotice("clrej6", "", "clrej2");
    ++run_.stats.MessagesTruncated;
    run_.log.WriteLog(3, "Truncated overlong message");
  }
  st_.SkipRest = true;
}

}  // namespace mailvane
