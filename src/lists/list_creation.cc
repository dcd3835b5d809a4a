#include "lists/list_creation.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "config/list_table.h"
#include "config/mailvane_ini.h"
#include "gateway/directory_exchange.h"
#include "gateway/proxy_file.h"
#include "lists/authority.h"
#include "lists/digest_index.h"
#include "lists/digest_records.h"
#include "lists/member_file.h"
#include "run/create_header.h"
#include "support/backup_rewrite.h"
#include "support/error_policy.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {
namespace {

std::string FileBase(float number) {
  std::string digits = PlainNumber(number);
  if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
  return digits;
}

void InternetAddresses(Run& run, MessageWriter& out, const std::string& list_name) {
  const Settings& s = run.settings();
  if (s.gateway_domain.empty()) return;
  run.language.ResOut(out, "comm12", list_name + "@" + s.gateway_domain);
  run.language.ResOut(out, "comm13", s.primary_list_proc_name + "@" + s.gateway_domain);
  out.Blank();
}

void Announce(Run& run, const std::string& list_name, const std::string& requester,
              const std::string& description) {
  const Settings& s = run.settings();
  LanguageResources& texts = run.language;
  // A message for many people is in the default language.
  ReplyLanguageScope language(texts, s.default_language);
  MessageWriter& out = *run.import_file;
  CreateHeader(run, out, "", s.announce_list + " At " + s.primary_gateway_po,
               texts.ResStr("addan1"));
  texts.ResOut(out, "greet3");
  out.Blank();
  out.Blank();
  texts.ResOut(out, "addan2");
  texts.ResOut(out, "addan3", " " + s.primary_gateway_po + ".");
  out.Blank();
  texts.ResOut(out, "addan4", " " + list_name + ".");
  texts.ResOut(out, "addan5", " " + requester + ".");
  texts.ResOut(out, "addan6", " " + description + ".");
  texts.ResOut(out, "addan8");
  InternetAddresses(run, out, list_name);
  const bool blank = list_name.find(' ') != std::string::npos;
  out.Text("Subscribe " + (blank ? "\"" + list_name + "\"" : list_name));
  out.Blank();
  InternetAddresses(run, out, list_name);
  texts.ResOut(out, "greet2");
  ++run.stats.admin_messages_written;
}

std::string_view Unbraced(std::string_view entry) {
  if (entry.size() >= 2 && entry.front() == '{' && entry.back() == '}') {
    return entry.substr(1, entry.size() - 2);
  }
  return entry;
}

// True when a list of this name would receive mail meant for another
// list: the command mail of a list (name + "-Request") or its owner's mail
// (name + "-Owner"), always; or, for a name ending in "-approval", the
// postings another list refuses and its moderators' membership, unless
// the requester manages every list that name belongs to. Whatever the
// type of that list: its owner may close it later.
bool CapturesOthersMail(Run& run, const CommandMail& mail, const std::string& name) {
  const std::string upper = ToUpper(name);
  if (EndsWith(upper, "-REQUEST") || EndsWith(upper, "-OWNER")) return true;
  constexpr std::string_view kApproval = "-APPROVAL";
  if (!EndsWith(upper, kApproval)) return false;
  const std::string base = name.substr(0, name.size() - kApproval.size());
  for (const std::string& list : {base, base + "-L"}) {
    const int32_t n = GetListNum(run.trace, run.config, list);
    if (n != 0 && !HasListManagementAuthority(run, run.config.list(n).name, mail.sender,
                                              mail.password_state)) {
      return true;
    }
  }
  return false;
}

}  // namespace

namespace {

// The reply key that refuses a new list's name and description, or ""
// when the list may be created: the creator's authority, a name of the
// server itself, an unsafe or taken name, one that takes another list's
// mail (logged).
std::string_view CreationRefusal(Run& run, CommandMail& mail, const std::string& list_name,
                                 const std::string& description) {
  const Settings& s = run.settings();
  if (s.open_creation == 0 &&
      !HasListManagementAuthority(run, list_name, mail.sender, mail.password_state)) {
    return "chksu1";
  }
  // The test is on the comma-separated text: a name that ends an entry
  // is refused too.
  if (list_name.empty() ||
      (ToUpper(s.list_proc_name) + ",").find(ToUpper(list_name) + ",") != std::string::npos) {
    return "add001";
  }
  if (list_name.find_first_of(",\"") != std::string::npos || !IsPlainListName(list_name) ||
      !IsItemSafe(description) || !IsMemberEntrySafe(mail.sender)) {
    return "add002";
  }
  if (CapturesOthersMail(run, mail, list_name)) {
    run.log.WriteLog(2, "list name refused, it takes mail of another list - " + list_name);
    run.log.WriteLog(2, "by user " + mail.sender);
    return "add005";
  }
  if (GetListNum(run.trace, run.config, list_name) != 0) return "add003";
  return "";
}

// The file base of a new list: the next list number whose member file
// does not exist; the counter moves past it.
std::string NewFileBase(Run& run) {
  Settings& s = run.settings();
  std::string file = FileBase(s.next_list_no);
  while (run.fs.Exists(file + ".INI")) {
    s.next_list_no += 1;
    file = FileBase(s.next_list_no);
  }
  s.next_list_no += 1;
  return file;
}

}  // namespace

bool AddList(Run& run, CommandMail& mail, const std::string& list_name,
             const std::string& description_text) {
  TraceScope scope(run.trace, "AddList", "al_return");
  Settings& s = run.settings();
  const std::string description = TrimLeadingBlanks(description_text);
  if (std::string_view refusal = CreationRefusal(run, mail, list_name, description);
      !refusal.empty()) {
    Reply(run, mail, refusal);
    return false;
  }
  const std::string file = NewFileBase(run);
  ListEntry entry;
  entry.name = list_name;
  entry.description = description;
  entry.owner = mail.sender;
  entry.file = file;
  entry.type = EndsWith(ToUpper(list_name), "-APPROVAL") ? "A" : "O";
  entry.archive = "U";
  entry.reply = "Poster";
  entry.TakeGlobalDefaults(s);
  // The directory usually does not exist yet; when it does, it is used.
  (void)IgnoreAndFlag(run, [&] { run.fs.MakeDirectory(file); });
  if (!s.announce_list.empty()) Announce(run, list_name, mail.sender, description);
  // On the disk before Mailvane.ini names the list, so that no failure
  // leaves the list without its creator.
  AtomicFile members(run.fs, file + ".INI");
  members.out().WriteLine(mail.sender);
  members.Commit();
  run.config.lists.push_back(entry);
  run.config.ListAppended();
  // Mailvane.ini is written once after the mail's run of CREATE lines.
  mail.list_table_unsaved = true;
  AdeAdd(run, list_name, description);
  Reply(run, mail, "add004");
  return true;
}

namespace {

// The farewell's blind copies: every member and digest subscriber of the
// list but relay forms and damaged entries, suspended members included.
void WriteFarewellRecipients(Run& run, const ListEntry& list, const std::string& list_name) {
  MessageWriter& out = *run.import_file;
  std::unique_ptr<InputFile> members;
  if (IgnoreAndFlag(run, [&] { members = run.fs.OpenRead(list.file + ".INI"); })) {
    ForEachMemberEntry(run, *members, [&](const ItemView& entry, uint64_t) {
      if (!entry.text.empty() && !StartsWith(entry.text, "[") && !entry.line_break) {
        out.Header(Field::kBcc, Unbraced(entry.text));
      }
      return true;
    });
    members.reset();
  }
  ForEachDigestRecordOf(run, list_name, [&](std::vector<std::string>& record) {
    if (!StartsWith(record[1], "[") && !HasLineBreak(record[1])) {
      out.Header(Field::kBcc, Unbraced(record[1]));
    }
    return true;
  });
}

// The farewell to a removed list's members and digest subscribers, in
// blind copies, with copies to the announcement list and the superuser.
void SendFarewell(Run& run, const ListEntry& list, const std::string& list_name,
                  const std::string& proxy) {
  const Settings& s = run.settings();
  LanguageResources& texts = run.language;
  MessageWriter& out = *run.import_file;
  const DateTime now = run.clock.Now();
  out.StartMessage();
  out.Header(Field::kFrom, s.primary_list_proc_name + " At " + s.primary_gateway_po);
  out.Header(Field::kDate, now.date + " " + now.time);
  out.Header(Field::kSubject, texts.ResStr("dest05"));
  WriteFarewellRecipients(run, list, list_name);
  out.Header(Field::kNotedTo, list_name + " At " + s.primary_gateway_po);
  if (!s.announce_list.empty()) {
    out.Header(Field::kCc, s.announce_list + " at " + s.primary_gateway_po);
  }
  out.Header(Field::kCc, s.super_user);
  out.Contents();
  if (!s.norm_color.empty()) out.ColourReset(s.norm_color);
  texts.ResOut(out, "greet3");
  out.Blank();
  texts.ResOut(out, "dest06", list_name);
  out.Blank();
  texts.ResOut(out, "dest07", s.primary_gateway_po);
  out.Blank();
  texts.ResOut(out, "dest08", list_name);
  texts.ResOut(out, "dest09", list.owner);
  texts.ResOut(out, "dest10", list.description);
  if (!proxy.empty()) texts.ResOut(out, "dest11", proxy);
  out.Blank();
  texts.ResOut(out, "dest12");
  out.Blank();
  texts.ResOut(out, "greet2");
  ++run.stats.admin_messages_written;
}

}  // namespace

void RemoveList(Run& run, CommandMail& mail, const std::string& list_name) {
  TraceScope scope(run.trace, "RemoveList", "rl_ret");
  Settings& s = run.settings();
  const int32_t n = GetListNum(run.trace, run.config, list_name);
  if (n == 0) {
    Reply(run, mail, "dest01");
    Reply(run, mail, "dest14", " " + list_name);
    return;
  }
  if (!HasListManagementAuthority(run, list_name, mail.sender, mail.password_state)) {
    Reply(run, mail, "dest02");
    Reply(run, mail, "dest14", " " + list_name);
    return;
  }
  if (list_name == s.announce_list) {
    Reply(run, mail, "dest03");
    s.announce_list.clear();
  }
  const std::string proxy = GetProxyAddress(run, list_name);
  if (!proxy.empty()) Reply(run, mail, "dest04");

  // The farewell reads the member file and Digest.ini as they stand, so
  // every member and digest subscriber gets it before the records move.
  const ListEntry list = run.config.list(n);
  // A message for many people is in the default language; so is the
  // rest of this reply.
  ReplyLanguageScope language(run.language, s.default_language);
  SendFarewell(run, list, list_name, proxy);

  RemoveListDigest(run, &mail, list_name, false);
  // The list leaves the table whether or not its member file could go.
  (void)IgnoreAndFlag(run, [&] { run.fs.Remove(list.file + ".INI"); });
  RemoveListDigest(run, &mail, list_name, false);
  run.config.RemoveListEntry(n);
  RewriteIni(run, run.config);
  AdeDelete(run, list_name);
  Reply(run, mail, "dest13", " " + list_name);
}

}  // namespace mailvane
