#include "commands/admin_response.h"

#include <algorithm>
#include <memory>

#include "commands/command_line.h"
#include "commands/command_table.h"
#include "commands/language_selection.h"
#include "config/mailvane_ini.h"
#include "gateway/address_adjust.h"
#include "lists/access_file.h"
#include "lists/authority.h"
#include "lists/confirmations.h"
#include "lists/membership.h"
#include "run/command_mail.h"
#include "run/create_header.h"
#include "run/export_reader.h"
#include "run/item_keyword.h"
#include "support/address.h"
#include "support/line_append.h"
#include "support/text.h"

namespace mailvane {
namespace {

enum class Stop { kNone, kContents, kNextMessage };

constexpr size_t kFirstReplyItems = 21;
constexpr size_t kContinuationItems = 20;
// No command is longer; a longer line is answered without being split.
constexpr size_t kMaxCommandLength = 4096;
constexpr size_t kShownWordLength = 40;

bool IsListCreation(std::string_view word) {
  return EqualsIgnoreCase(word, "CREATE") || EqualsIgnoreCase(word, "OPEN");
}

// Writes what a run of CREATE, ADD or REMOVE lines changed, once for the
// whole run of them, before a command of another kind.
void FinishRunOfCommands(Run& run, CommandMail& mail, std::string_view next_word) {
  if (!EqualsIgnoreCase(next_word, "ADD")) WritePendingMembers(run, mail);
  if (!EqualsIgnoreCase(next_word, "REMOVE")) WritePendingRemovals(run, mail);
  if (IsListCreation(next_word) || !mail.list_table_unsaved) return;
  mail.list_table_unsaved = false;
  RewriteIni(run, run.config);
}

// The answer to a command line longer than any command: its command
// word (cut short) is echoed, and nothing is carried out.
void RefuseLongLine(Run& run, CommandMail& mail, std::string_view text) {
  const std::string word(text.substr(0, std::min(text.find_first_of(" \t"), kShownWordLength)));
  run.log.WriteLog(
      4, "     - Command     : " + word + " ... (" + std::to_string(text.size()) + " characters)");
  Reply(run, mail, "comm04");
  mail.reply.Text(std::string(14, ' ') + word + " ...");
  mail.reply.Blank();
  Reply(run, mail, "lmt008", " " + std::to_string(kMaxCommandLength));
}

// Echoes one command line (its passwords masked) and carries it out.
void CarryOut(Run& run, CommandMail& mail, TraceScope& scope, const std::string& text) {
  scope.Label("parse");
  CommandLine split = SplitCommandLine(text);
  CommandLine shown = split;
  const std::string shown_line = MaskPasswords(text, shown);
  if (!shown.word.empty()) run.log.WriteLog(4, "     - Command     : " + shown.word);
  if (!shown.parameter1.empty()) {
    run.log.WriteLog(4, "     - Parameter 1 : " + shown.parameter1);
  }
  if (!shown.parameter2.empty()) {
    run.log.WriteLog(4, "     - Parameter 2 : " + shown.parameter2);
  }
  Reply(run, mail, "comm04");
  std::string echo = std::string(14, ' ') + shown_line;
  if (!mail.command_list_name.empty()) echo += "  (" + mail.command_list_name + ")";
  mail.reply.Text(echo);
  mail.reply.Blank();
  FinishRunOfCommands(run, mail, split.word);
  const std::string processed = DispatchCommand(run, mail, split, shown);
  run.log.WriteLog(4, "Postmaster command processed (" + processed + ")");
}

// Carries out the command lines of the mail's text, from in's position
// up to the next message or the end of the file. Lines are looked at in
// place, so that a long line is held no more than twice.
void ReadCommandLines(Run& run, CommandMail& mail, TraceScope& scope, InputFile& in) {
  const Settings& s = run.settings();
  std::string line;
  bool header_block = false;
  while (true) {
    if (!in.ReadLine(line)) return;
    const std::string keyword = ItemKeyword(s, in, line);
    if (keyword == "MESSAGE:") return;
    if (keyword == "FORWARD ITEM:" || keyword == "FAX ITEM:" || keyword == "FILE ITEM:" ||
        keyword == "GRAPHICS ITEM:") {
      mail.skip = true;
      continue;
    }
    if (keyword == "TEXT ITEM:") mail.skip = false;
    if (mail.skip) continue;
    if (StartsWith(line, "Received: ") || StartsWithIgnoreCase(line, "SENDER: ")) {
      header_block = true;
      continue;
    }
    if (line.empty()) {
      header_block = false;
      continue;
    }
    if (header_block) continue;
    std::optional<std::string> text = CommandText(line);
    if (!text) {
      header_block = false;
    } else if (text->size() > kMaxCommandLength) {
      RefuseLongLine(run, mail, *text);
    } else {
      CarryOut(run, mail, scope, *text);
    }
  }
}

}  // namespace

void FinishReply(Run& run, CommandMail& mail) {
  MessageWriter& out = mail.reply;
  // The reply's end is written whatever its size: past the limit, the
  // note that the reply has been cut stands first.
  out.Lift();
  if (out.over_limit()) {
    out.Blank();
    Reply(run, mail, "lmt001");
  }
  out.Blank();
  Reply(run, mail, "greet2");
  out.Text(std::string(60, '-'));
  if (run.settings().suppress_footer != 1) WriteBanner(mail);
  size_t in_message = 0;
  size_t limit = kFirstReplyItems;
  for (const std::string& path : mail.attachments) {
    if (in_message == limit) {
      CreateHeader(run, out, "", mail.sender, mail.reply_subject + " (cont.)");
      in_message = 0;
      limit = kContinuationItems;
    }
    out.FileItem(path);
    ++in_message;
  }
}

namespace {

// What the envelope of a command mail gave: its subject, and whether its
// text follows (the "Contents:" line) or the next message begins.
struct Envelope {
  Stop stop = Stop::kNone;
  std::string subject;
};

// Reads the envelope after the message's first line, noting the sender
// and the greeting name in mail.
Envelope ReadEnvelope(Run& run, CommandMail& mail, InputFile& in) {
  const Settings& s = run.settings();
  Envelope envelope;
  std::string line;
  while (envelope.stop == Stop::kNone) {
    if (!in.ReadLine(line)) break;
    const std::string upper = ToUpper(line);
    const std::string keyword = ItemKeyword(s, in, upper);
    if (StartsWith(upper, "FROM: ")) {
      mail.sender = TrimmedAddress(Tail(line, 6));
      if (s.redirect_cserve == 1) mail.sender = CServeAdjust(run.trace, s, mail.sender);
      mail.greeting_name = AddressMailbox(mail.sender);
    } else if (StartsWith(upper, "SUBJECT: ")) {
      envelope.subject = Tail(line, 9);
    } else if (keyword == "CONTENTS:") {
      envelope.stop = Stop::kContents;
    } else if (keyword == "MESSAGE:") {
      envelope.stop = Stop::kNextMessage;
    }
  }
  return envelope;
}

// The greeting line: the greeting word of the reply's language, where it
// has one, else of the default language, and the sender's name.
std::string Greeting(Run& run, const CommandMail& mail) {
  const Settings& s = run.settings();
  std::string greeting_word = run.language.ResStr("greet1", run.language.reply_language);
  if (greeting_word.empty()) greeting_word = run.language.ResStr("greet1", s.default_language);
  return greeting_word + " " + mail.greeting_name;
}

// The reply's start: its subject and language, the sender's password
// state, the header and greeting; from here on the reply's size limit
// holds.
void StartReply(Run& run, CommandMail& mail, const std::string& subject) {
  const Settings& s = run.settings();
  mail.reply_subject =
      subject.empty() ? run.language.ResStr("comm01", s.default_language) : "Re: " + subject;
  if (mail.sender.empty()) mail.sender = mail.greeting_name = "Anonymous";
  run.language.reply_language = GetCurrLang(run, mail.sender);
  const std::string greeting = Greeting(run, mail);
  // An address that stands for others gets no password state at all.
  mail.stored_password = CheckPassword(run, mail.sender);
  if (mail.stored_password.empty() && !HoldsAddressPattern(mail.sender)) {
    mail.password_state = PasswordState::kNotNeeded;
  }
  ++run.stats.automatic_replies;
  run.log.WriteLog(4, "Generating Auto Reply For " + mail.sender);
  MessageWriter& adm = mail.reply;
  CreateHeader(run, adm, "", mail.sender, mail.reply_subject);
  adm.Text(greeting);
  adm.Blank();
  adm.Blank();
  Reply(run, mail, "comm03");
  adm.Limit(LimitOf(s.max_reply_size));
}

// Answers the mail's command lines. The lists and members a run of
// CREATE or ADD lines made stay even when a failure ends the mail: the
// run is finished and the security report sent before the failure goes
// on. token: the one a reply to a confirmation request holds in its
// subject, carried out first ("" for none); with_text: the mail has
// command lines.
void AnswerCommandLines(Run& run, CommandMail& mail, TraceScope& scope, InputFile& in,
                        const std::string& token, bool with_text) {
  try {
    if (!token.empty()) CarryOut(run, mail, scope, "CONFIRM " + token);
    if (with_text) ReadCommandLines(run, mail, scope, in);
  } catch (...) {
    try {
      FinishRunOfCommands(run, mail, "");
      SendSecurityReport(run, mail);
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
}

}  // namespace

void AdminResponse(Run& run, uint64_t message_start, const std::string& command_list_name) {
  TraceScope scope(run.trace, "AdminResponse", "ar_ret");
  const Settings& s = run.settings();
  ExportReader reader(run);
  InputFile& in = reader.file();
  auto adm = MessageWriter::Append(run.fs, kAdminFileName);
  CommandMail mail(*adm);
  mail.message_start = message_start;
  mail.command_list_name = command_list_name;
  // The sender's language lasts for this mail only.
  ReplyLanguageScope language(run.language, s.default_language);

  in.Seek(message_start);
  std::string line;
  in.ReadLine(line);
  ItemKeyword(s, in, ToUpper(line));
  const Envelope envelope = ReadEnvelope(run, mail, in);
  StartReply(run, mail, envelope.subject);
  // The command lines; a message without text holds none. A reply to a
  // confirmation request confirms by the token in its subject.
  const std::string token = TokenOfSubject(envelope.subject);
  const bool with_text = envelope.stop == Stop::kContents;
  if (with_text || !token.empty()) AnswerCommandLines(run, mail, scope, in, token, with_text);
  FinishRunOfCommands(run, mail, "");
  SendSecurityReport(run, mail);
  FinishReply(run, mail);
  adm->Close();
}

}  // namespace mailvane
