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

// Only the subject is put in upper case here, so a pattern with lower-case letters cannot match.
// The marks around it let a pattern tie itself to an end: "#{TEST" matches subjects that begin
// with "test", and "TEST}#" those that end with it.
bool MessageFlow::SubjectMatches(const std::vector<std::string>& patterns) const {
  const std::string text = "#{" + ToUpper(st_.subject) + "}#";
  for (const std::string& pattern : patterns) {
    if (!pattern.empty() && text.find(pattern) != std::string::npos) return true;
  }
  return false;
}

// Runs the filters in a fixed order, each able to settle the message for those after it. kStopped
// means the message has been dealt with and the rest of its lines are skipped. kRejected means a
// notice header has been written and skip_rest is left as it was. kContinue means an ordinary
// posting.
MessageFlow::FilterOutcome MessageFlow::EnvelopeFilters() {
  // Bounce records go first, so that no subject or loop filter can answer one with a notice.
  if (st_.bounce_record) {
    HandToBounces();
    st_.skip_rest = true;
    st_.reject_reason = RejectionReason::kNotRejected;
    return FilterOutcome::kStopped;
  }
  run_.trace.SetBreakPoint("subjfilt");
  if (KillSubjectFilter()) return FilterOutcome::kStopped;
  run_.trace.SetBreakPoint("mailloopdetect");
  LoopFilter();
  // Tested after LoopFilter, which may have replaced this reason with kSuspectedLoop; such mail
  // gets a notice instead of being run as commands.
  if (st_.reject_reason == RejectionReason::kCommandMail) {
    HandToCommands();
    st_.skip_rest = true;
    st_.reject_reason = RejectionReason::kNotRejected;
    return FilterOutcome::kStopped;
  }
  // This comes before the rejection is written, and DivertAdminMail resets the reason, so an
  // administrative subject takes precedence over a rejection found above.
  if (!run_.config.admin_subjects.empty() && SubjectMatches(run_.config.admin_subjects)) {
    DivertAdminMail();
    return FilterOutcome::kStopped;
  }
  // A posting or a rejection: its output follows from the state files.
  if (run_.progress != nullptr) run_.progress->StateReadAhead(st_.MessageStart);
  // Reached only when no filter has taken the message, so a reason still set here is one that
  // needs a notice.
  if (st_.reject_reason != RejectionReason::kNotRejected) {
    WriteEnvelopeRejection();
    return FilterOutcome::kRejected;
  }
  return FilterOutcome::kContinue;
}

// True means the message was dropped silently. False means either that no kill subject applies or
// that the reason and the notice are set for WriteEnvelopeRejection; the caller tells these apart
// by reject_reason. The reason may also be set before the call, and then the patterns need not
// match.
bool MessageFlow::KillSubjectFilter() {
  const Settings& s = run_.settings();
  const Config& config = run_.config;
  if (!config.kill_subjects.empty() && !st_.subject.empty() &&
      SubjectMatches(config.kill_subjects)) {
    st_.reject_reason = RejectionReason::kKillSubject;
  }
  if (st_.reject_reason != RejectionReason::kKillSubject) return false;
  ++run_.stats.messages_filtered;
  // Mail from the remote list server a list is fed from is dropped
  // without a notice.
  const std::string proxy = GetProxyAddress(run_, st_.envelope_list);
  // pending_from still holds the sender at this point; WriteEnvelopeRejection clears it later.
  // Only the post offices are compared, so any mailbox at the remote server's post office counts.
  if (!proxy.empty() && EqualsIgnoreCase(AddressPostOffice(st_.pending_from, s.primary_gateway_po),
                                         AddressPostOffice(proxy, s.primary_gateway_po))) {
    st_.skip_rest = true;
    st_.reject_reason = RejectionReason::kNotRejected;
    return true;
  }
  st_.notice_recipient = st_.pending_from;
  st_.notice_text = NoticeString("clrej4", st_.notice_recipient);
  return false;
}

// Mail whose sender is at one of the gateway's own post offices is taken as having come round
// again. The announce list is exempt, as is mail without a sender. Except for a kill subject, a
// reason set before is replaced.
void MessageFlow::LoopFilter() {
  const Settings& s = run_.settings();
  if (s.break_loop == 1 && st_.reject_reason != RejectionReason::kKillSubject &&
      !EqualsIgnoreCase(st_.envelope_list, s.announce_list) && !st_.pending_from.empty() &&
      IsGatewayPostOffice(AddressPostOffice(st_.pending_from, s.primary_gateway_po),
                          s.gateway_po)) {
    // The notice goes to the super user, since an answer to the sender would return to the
    // gateway's own post office.
    st_.notice_recipient = s.super_user;
    st_.notice_text = NoticeString("clrej5", st_.notice_recipient);
    ++run_.stats.loops_returned;
    st_.reject_reason = RejectionReason::kSuspectedLoop;
  }
}

// Settles mail with an administrative subject in one of two ways: it is passed to command
// processing under the name of the list it was sent to, or, when it comes from the post office of
// the list's remote server, only logged and counted. Either way the remaining lines are skipped.
void MessageFlow::DivertAdminMail() {
  const Settings& s = run_.settings();
  // Administrative mail sent to a list instead of the server.
  st_.reject_reason = RejectionReason::kNotRejected;
  Log& log = run_.log;
  const std::string proxy = GetProxyAddress(run_, st_.envelope_list);
  if (proxy.empty() || AddressPostOffice(proxy, s.primary_gateway_po) !=
                           AddressPostOffice(st_.pending_from, s.primary_gateway_po)) {
    log.WriteLog(3, "Diverting Missent Admin Mail to Admin Mailbox");
    log.WriteLog(3, "  list        - " + st_.envelope_list);
    log.WriteLog(3, "  sender      - " + st_.pending_from);
    log.WriteLog(3, "  subject     - " + st_.subject);
    // Must be set before HandToCommands, which passes this name on to AdminResponse.
    st_.command_list_name = st_.envelope_list;
    HandToCommands();
  } else {
    // It came from the remote list server itself.
    log.WriteLog(3, "Filtering out missent Admin Mail for client list");
    log.WriteLog(3, "list        - " + st_.envelope_list);
    log.WriteLog(3, "sender      - " + st_.pending_from);
    log.WriteLog(3, "subject     - " + st_.subject);
    ++run_.stats.messages_filtered;
  }
  st_.skip_rest = true;
}

// The state change is noted before anything is run, so it stands even when AllowAutoReply refuses
// and no command is carried out. Setting the flag without a change is the cautious side: command
// processing may alter state files that later output depends on.
void MessageFlow::HandToCommands() {
  st_.changed_state = true;
  if (run_.progress != nullptr) run_.progress->StateChangeAhead(st_.MessageStart);
  if (!AllowAutoReply(run_, st_.MessageStart, st_.Sender)) return;
  AdminResponse(run_, st_.MessageStart, st_.command_list_name);
}

// Starts a new outgoing message that carries the notice in its header. notice_text and
// notice_recipient must have been set by the filter that gave the reason.
void MessageFlow::WriteEnvelopeRejection() {
  const Settings& s = run_.settings();
  Log& log = run_.log;
  log.WriteLog(2, st_.notice_text);
  log.WriteLog(2, "destination - " + st_.envelope_list);
  log.WriteLog(2, "source - " + st_.pending_from);
  log.WriteLog(2, "subject - " + st_.subject);
  out().StartMessage();
  out().Header(Field::kFrom, ServerAddress(s));
  Recipient(Field::kTo, st_.notice_recipient);
  out().Header(Field::kPriority, "Low");
  // Added after the log line above, so the log shows the notice alone and the subject separately.
  // A notice "Refused" for the subject "Hello" goes out as "Refused [Hello]".
  if (!st_.subject.empty()) st_.notice_text += " [" + st_.subject + "]";
  out().CopiedHeader(Field::kSubject, st_.notice_text);
  st_.notice_text.clear();
  ++run_.stats.messages_returned;
  // These flags mark the header lines as done, so that the message's own From, Priority and
  // Subject do not follow the notice's. Clearing pending_from keeps the original sender from being
  // written as well.
  st_.header_written = true;
  st_.from_written = st_.priority_done = st_.subject_written = true;
  st_.pending_from.clear();
}

// Compares with the primary gateway post office alone, where LoopFilter accepts any of the
// gateway's.
bool MessageFlow::RefusalToSuperUser() const {
  const Settings& s = run_.settings();
  return EqualsIgnoreCase(AddressPostOffice(st_.Sender, s.primary_gateway_po),
                          s.primary_gateway_po);
}

// Writes the noted-to and subject lines but returns the "To:" line for the caller to handle. The
// From line is not written here either: the server's address is left in pending_from in place of
// the sender's.
std::string MessageFlow::RejectionWriter() {
  const Settings& s = run_.settings();
  run_.trace.SetBreakPoint("rejectproc");
  // The addressee is the sender unless the mail came from the server's own post office; a refusal
  // sent there could come back and be refused again.
  std::string addressee = st_.Sender;
  if (RefusalToSuperUser()) {
    // Refused mail that came from the server itself.
    run_.log.WriteLog(2, "looping returned mail rediverted to superuser");
    addressee = s.super_user;
  }
  out().CopiedHeader(Field::kNotedTo, st_.notice_recipient);
  st_.pending_from = ServerAddress(s);
  ++run_.stats.messages_returned;
  out().CopiedHeader(Field::kSubject, st_.notice_text + " " + st_.subject);
  st_.subject_written = true;
  return "To: " + addressee;
}

void MessageFlow::LineLimitCheck() {
  const Settings& s = run_.settings();
  // A list's own limit replaces the general one entirely: a list with 0 has no limit even when the
  // general setting has one.
  const double limit =
      st_.list_number > 0 ? run_.config.list(st_.list_number).max_lines : s.max_lines;
  if (limit <= 0 || static_cast<double>(st_.line_count) <= limit) return;
  LanguageResources& texts = run_.language;
  StopContentsCopy();
  // After a non-text item the warning needs a text item of its own, or its lines would be read as
  // part of that item.
  if (st_.in_non_text_item) out().ItemLine("Text item: Warning from Mailvane");
  out().Text(std::string(70, '='));
  texts.ResOut(out(), "clrej2");
  out().Text(std::string(70, '='));
  // Further batches of the same message reach the limit again and each copy gets the warning text,
  // but the poster's notice, the count and the log line belong to the first batch.
  if (st_.batch_number == 0) {
    PosterNotice("clrej6", "", "clrej2");
    ++run_.stats.messages_truncated;
    run_.log.WriteLog(3, "Truncated overlong message");
  }
  // Skipping the remaining lines ends this copy's contents here; NewPass clears the flag for the
  // next pass.
  st_.skip_rest = true;
}

}  // namespace mailvane
