#include "lists/membership.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "config/list_table.h"
#include "config/member_batch.h"
#include "lists/address_language.h"
#include "lists/authority.h"
#include "lists/bounce_scores.h"
#include "lists/confirmations.h"
#include "lists/digest_index.h"
#include "lists/digest_records.h"
#include "lists/member_file.h"
#include "lists/member_line_pass.h"
#include "run/create_header.h"
#include "support/address.h"
#include "support/backup_rewrite.h"
#include "support/error_policy.h"
#include "support/text.h"

namespace mailvane {
namespace {

bool IsProxyEntry(std::string_view entry) {
  return entry.size() >= 2 && entry.front() == '[' && entry.back() == ']';
}

// True when a trimmed entry is the NOMAIL form "{...}" of address.
bool IsNoMailEntryOf(std::string_view entry, std::string_view address) {
  return entry.size() >= 2 && entry.front() == '{' && entry.back() == '}' &&
         SameAddress(entry.substr(1, entry.size() - 2), address);
}

// The membership of address in the list, tested in one pass over its
// member file that writes the file anew with change: the new content is
// put in place only when the address is in the member file (kMember).
// Answers as IsMember does; only a file with a quoted entry, which must be
// read as entries, is read a second time. change sees only the lines that
// hold the address, a double quote or a byte of also
// (RewriteMemberLines).
Membership RewriteIfMember(Run& run, const std::string& list_name, const std::string& address,
                           const std::function<bool(std::string& line)>& change,
                           std::string_view also = "") {
  const std::string file = GetListFile(run.trace, run.config, list_name);
  if (file.empty()) return Membership::kNotMember;
  std::unique_ptr<StagedRewrite> rewrite;
  try {
    rewrite = std::make_unique<StagedRewrite>(run.fs, file + ".INI", file + ".BAK");
  } catch (const FileError& error) {
    if (!IsProbeFailure(error)) throw;
    return Membership::kNotMember;
  }
  const std::string_view trimmed = TrimmedAddress(address);
  const LinePassResult pass =
      RewriteMemberLines(rewrite->old_content(), rewrite->out(), trimmed, also, change);
  Membership status = Membership::kMember;
  if (!pass.member) {
    status = !pass.exact                                ? IsMember(run, list_name, address)
             : HasDigestRecord(run, list_name, trimmed) ? Membership::kDigestMember
                                                        : Membership::kNotMember;
  }
  if (status == Membership::kMember) rewrite->Commit();
  return status;
}

// The change that drops every line whose unwrapped entry is address, and
// sets dropped when it drops one.
std::function<bool(std::string&)> DropLinesOf(const std::string& address, bool& dropped) {
  return [trimmed = std::string(TrimmedAddress(address)), &dropped](std::string& line) {
    if (EqualsIgnoreCase(EntryAddress(line), trimmed)) {
      dropped = true;
      return false;
    }
    return true;
  };
}

// The lines that bring a list's own text file into a reply or message.
void IncludeText(Run& run, MessageWriter& out, const std::string& path, std::string_view before,
                 std::string_view after, bool blank_before) {
  if (blank_before) out.Blank();
  run.language.ResOut(out, before);
  out.Include(path);
  run.language.ResOut(out, after);
}

// The file base of a list named in ADD or SUBSCRIBE, "" (after the
// answer "sub007") when there is none or the name is empty. A list without
// a file base cannot take members: that is answered and logged too.
std::string ListToJoin(Run& run, CommandMail& mail, const std::string& list_name) {
  if (list_name.empty()) {
    Reply(run, mail, "sub007");
    return "";
  }
  std::string file = GetListFile(run.trace, run.config, list_name);
  if (!file.empty()) return file;
  if (GetListNum(run.trace, run.config, list_name) != 0) {
    NoMemberFile(run, mail, list_name);
  } else {
    Reply(run, mail, "sub007");
  }
  return "";
}

}  // namespace

std::string CanonicalName(Run& run, std::string_view list_name) {
  const int32_t n = GetListNum(run.trace, run.config, list_name);
  return n > 0 ? run.config.list(n).name : std::string(list_name);
}

void NoMemberFile(Run& run, CommandMail& mail, std::string_view list_name) {
  run.log.WriteLog(2, "list " + std::string(list_name) +
                          " has no member file (no File= in Mailvane.ini) - nothing added");
  Reply(run, mail, "sub010");
}

void AddName(Run& run, CommandMail& mail, const std::string& list_name,
             const std::string& address) {
  TraceScope scope(run.trace, "AddName", "an_ret");
  const std::string file = ListToJoin(run, mail, list_name);
  if (file.empty()) return;
  if (!HasListManagementAuthority(run, list_name, mail.sender, mail.password_state)) {
    Reply(run, mail, "chksu9");
    return;
  }
  // An empty address would be an empty entry, and one with a double quote
  // or a comma would read as other entries.
  if (address.empty() || !IsMemberEntrySafe(address)) {
    Reply(run, mail, "comm11");
    return;
  }
  PendingMembers& pending = mail.pending_members;
  if (!pending.active || !EqualsIgnoreCase(pending.list_name, list_name)) {
    WritePendingMembers(run, mail);
    pending.active = true;
    pending.list_name = list_name;
    MemberSet members = MemberAddresses(run, list_name);
    pending.known = std::move(members.addresses);
    pending.file_exists = members.file_exists;
  }
  if (pending.known.count(ToUpper(address)) != 0) {
    Reply(run, mail, "sub001");
    return;
  }
  if (!pending.file_exists) {
    // The first ADD makes the missing member file; the run goes on from
    // the file it made.
    if (!ListNameAdd(run, run.config, run.placement, list_name, address)) {
      NoMemberFile(run, mail, list_name);
      return;
    }
    pending.active = false;
  } else {
    pending.known.insert(ToUpper(Unwrapped(address)));
    pending.entries.push_back(address);
  }
  Reply(run, mail, "sub002");
  mail.reply.Blank();
  if (IsProxyEntry(address)) return;

  LanguageResources& texts = run.language;
  ReplyLanguageScope language(texts, GetCurrLang(run, address));
  MessageWriter& out = *run.import_file;
  CreateHeader(run, out, mail.sender, address, texts.ResStr("sub003") + " " + list_name);
  texts.ResOut(out, "greet3");
  out.Blank();
  out.Blank();
  texts.ResOut(out, "sub004");
  const std::string welcome = file + "\\Welcome.Txt";
  if (IsFile(run, welcome)) IncludeText(run, out, welcome, "sub005", "sub006", false);
  texts.ResOut(out, "greet2");
}

void WritePendingMembers(Run& run, CommandMail& mail) {
  PendingMembers pending = std::move(mail.pending_members);
  mail.pending_members = PendingMembers();
  if (!pending.active || pending.entries.empty()) return;
  ListNamesAdd(run, run.config, run.placement, pending.list_name, pending.entries);
}

void WritePendingRemovals(Run& run, CommandMail& mail) {
  PendingRemovals pending = std::move(mail.pending_removals);
  mail.pending_removals = PendingRemovals();
  if (!pending.active || pending.dropped.empty()) return;
  RewriteMemberFile(run, pending.file_base, [&](std::string& line) {
    return pending.dropped.count(ToUpper(Unwrapped(line))) == 0;
  });
}

namespace {

// REMOVE within a run of REMOVE lines to one list of plain lines: the
// membership as read at the run's start, less what the run removed.
// nullopt when the list's member file is not one of plain lines.
std::optional<bool> RemoveFromRun(Run& run, CommandMail& mail, const std::string& list_name,
                                  const std::string& file, const std::string& address) {
  PendingRemovals& pending = mail.pending_removals;
  if (!pending.active || !EqualsIgnoreCase(pending.list_name, list_name)) {
    WritePendingRemovals(run, mail);
    pending.active = true;
    pending.list_name = list_name;
    pending.file_base = file;
    pending.batched = ReadPlainMembers(run, file, pending.members);
    ForEachDigestRecordOf(run, list_name, [&](std::vector<std::string>& record) {
      pending.digest.insert(ToUpper(Unwrapped(record[1])));
      return true;
    });
  }
  if (!pending.batched || address.empty()) return std::nullopt;
  const std::string key = ToUpper(address);
  if (pending.members.erase(key) != 0) {
    pending.dropped.insert(key);
    return true;
  }
  if (pending.digest.erase(key) != 0) return DigestDeleteUser(run, list_name, address);
  return false;
}

}  // namespace

void RemoveName(Run& run, CommandMail& mail, const std::string& list_name,
                const std::string& address) {
  TraceScope scope(run.trace, "RemoveName", "rn_ret");
  const std::string file = GetListFile(run.trace, run.config, list_name);
  if (run.config.lists.empty() || file.empty()) {
    Reply(run, mail, "unsub6", " " + list_name);
    return;
  }
  if (address != mail.sender &&
      !HasListManagementAuthority(run, list_name, mail.sender, mail.password_state)) {
    Reply(run, mail, "unsub7");
    return;
  }
  if (std::optional<bool> removed = RemoveFromRun(run, mail, list_name, file, address)) {
    if (!*removed) {
      mail.reply.Text(address + " " + run.language.ResStr("unsub8") + " " + list_name);
    } else {
      Reply(run, mail, "unsub3", " " + list_name + ".");
    }
    return;
  }
  bool removed = false;
  switch (RewriteIfMember(run, list_name, address, DropLinesOf(address, removed))) {
    case Membership::kMember:
      break;
    case Membership::kDigestMember:
      removed = DigestDeleteUser(run, list_name, address);
      break;
    case Membership::kNotMember:
      removed = false;
      break;
  }
  if (!removed) {
    mail.reply.Text(address + " " + run.language.ResStr("unsub8") + " " + list_name);
  } else {
    Reply(run, mail, "unsub3", " " + list_name + ".");
  }
}

namespace {

// Asks the list's owner to subscribe the sender, once per list and mail.
void RequestSubscription(Run& run, CommandMail& mail, const std::string& list_name) {
  const std::string& owner = run.config.list(GetListNum(run.trace, run.config, list_name)).owner;
  if (owner.empty() || !mail.answered.insert("sub request\n" + ToUpper(list_name)).second) return;
  LanguageResources& texts = run.language;
  ReplyLanguageScope language(texts, GetCurrLang(run, owner));
  MessageWriter& out = *run.import_file;
  CreateHeader(run, out, mail.sender, owner, "Sub Request For " + list_name);
  texts.ResOut(out, "greet3");
  out.Blank();
  out.Blank();
  texts.ResOut(out, "sub009");
  out.Blank();
  out.Text(mail.sender);
  out.Blank();
  texts.ResOut(out, "greet2");
  ++run.stats.admin_messages_written;
}

enum class Joined : uint8_t { kAdded, kMember, kUnsafe, kNoMemberFile };

// Adds the sender to the member file of the list (file_base) unless the
// sender is a member already; membership, when known, is the sender's.
// The membership test of the member file is made on the way of the
// addition; only a file with a quoted entry is read as entries first.
Joined JoinUnlessMember(Run& run, CommandMail& mail, const std::string& list_name,
                        const std::string& file_base, std::optional<Membership> membership) {
  const std::string& sender = mail.sender;
  // As IsMember: the digest records count where the member file is there.
  if (!membership && IsFile(run, file_base + ".INI") && HasDigestRecord(run, list_name, sender)) {
    membership = Membership::kDigestMember;
  }
  if (!membership && IsMemberEntrySafe(sender)) {
    const std::string_view address = TrimmedAddress(sender);
    bool unsure = false;
    bool member = false;
    const AddOutcome outcome = ListNameAddUnless(
        run, run.config, run.placement, list_name, sender, [&](std::string_view line) {
          const std::optional<bool> holds = LineHoldsAddress(line, address);
          unsure = !holds.has_value();
          member = holds.value_or(false);
          return unsure || member;
        });
    if (outcome == AddOutcome::kAdded) return Joined::kAdded;
    if (outcome == AddOutcome::kNoMemberFile) return Joined::kNoMemberFile;
    if (member) return Joined::kMember;
  }
  if (!membership) membership = IsMember(run, list_name, sender);
  if (*membership != Membership::kNotMember) return Joined::kMember;
  if (!IsMemberEntrySafe(sender)) return Joined::kUnsafe;
  return ListNameAdd(run, run.config, run.placement, list_name, sender) ? Joined::kAdded
                                                                        : Joined::kNoMemberFile;
}

}  // namespace

void Subscribe(Run& run, CommandMail& mail, const std::string& list_name) {
  TraceScope scope(run.trace, "subscribe", "sub_ret");
  const std::string file = ListToJoin(run, mail, list_name);
  if (file.empty()) return;
  if (NeedsConfirmation(run, mail, kConfirmSubscribe, list_name)) {
    if (IsMember(run, list_name, mail.sender) != Membership::kNotMember) {
      Reply(run, mail, "sub001");
    } else {
      AskConfirmation(run, mail, kConfirmSubscribe, CanonicalName(run, list_name));
    }
    return;
  }
  // The access level often comes from the membership test itself.
  std::optional<Membership> membership;
  if (JoiningAccess(run, list_name, mail.sender, membership)
          .IsOneOf({AccessLevel::kNone, AccessLevel::kPoster})) {
    Reply(run, mail, "sub008");
    RequestSubscription(run, mail, list_name);
    return;
  }
  switch (JoinUnlessMember(run, mail, list_name, file, membership)) {
    case Joined::kMember:
      Reply(run, mail, "sub001");
      return;
    case Joined::kUnsafe:
      Reply(run, mail, "comm11");
      return;
    case Joined::kNoMemberFile:
      NoMemberFile(run, mail, list_name);
      return;
    case Joined::kAdded:
      break;
  }
  Reply(run, mail, "sub004");
  const std::string welcome = file + "\\Welcome.Txt";
  if (IsFile(run, welcome) && FitsReply(run, mail, welcome)) {
    mail.reply.Blank();
    run.language.ResOut(mail.reply, "sub005");
    mail.reply.Include(welcome);
    mail.reply.Blank();
    run.language.ResOut(mail.reply, "sub006");
  }
}

void Unsubscribe(Run& run, CommandMail& mail, const std::string& list_name) {
  TraceScope scope(run.trace, "unsubscribe", "us_return");
  Reply(run, mail, "unsub1");
  const std::string file = list_name.empty() ? "" : GetListFile(run.trace, run.config, list_name);
  if (file.empty() || !IsFile(run, file + ".INI")) {
    Reply(run, mail, "unsub6", " " + (list_name.empty() ? std::string(kBlankListName) : list_name));
    return;
  }
  bool removed = false;
  if (NeedsConfirmation(run, mail, kConfirmUnsubscribe, list_name)) {
    if (IsMember(run, list_name, mail.sender) != Membership::kNotMember) {
      AskConfirmation(run, mail, kConfirmUnsubscribe, CanonicalName(run, list_name));
      return;
    }
  } else {
    // The membership test and the removal in one pass.
    switch (RewriteIfMember(run, list_name, mail.sender, DropLinesOf(mail.sender, removed))) {
      case Membership::kMember:
        break;
      case Membership::kDigestMember:
        removed = DigestDeleteUser(run, list_name, mail.sender);
        break;
      case Membership::kNotMember:
        removed = false;
        break;
    }
  }
  if (!removed) {
    Reply(run, mail, "unsub2", " " + list_name);
    return;
  }
  Reply(run, mail, "unsub3", " " + list_name + ".");
  const std::string goodbye = file + "\\GoodBye.Txt";
  if (IsFile(run, goodbye) && FitsReply(run, mail, goodbye)) {
    IncludeText(run, mail.reply, goodbye, "unsub4", "unsub5", true);
    mail.reply.Blank();
  }
}

namespace {

// An answer of the mail switch: a text key and its parameter.
using Answer = std::pair<std::string_view, std::string>;

// The mail switch of one member line: switches the address's entry to
// mode, setting changed, and adds the answers it gives to answers. Relay
// entries are answered once, while proxy_told is false.
void SwitchLine(std::string& line, const std::string& list_name, const std::string& mode,
                std::string_view address, bool& proxy_told, bool& changed,
                std::vector<Answer>& answers) {
  const std::string_view entry = TrimmedAddress(line);
  if (IsProxyEntry(entry)) {
    if (!proxy_told) answers.emplace_back("stnml2", "");
    proxy_told = true;
  } else if (IsNoMailEntryOf(entry, address)) {
    if (mode == "NOMAIL") {
      answers.emplace_back("stnml3", list_name);
    } else {
      changed = true;
      line = std::string(TrimmedAddress(entry.substr(1, entry.size() - 2)));
    }
  } else if (EqualsIgnoreCase(entry, address)) {
    if (mode == "NOMAIL") {
      changed = true;
      line = "{" + std::string(entry) + "}";
    } else {
      answers.emplace_back("stnml4", list_name);
    }
  }
}

void Tell(Run& run, CommandMail& mail, std::vector<Answer>& answers) {
  for (const auto& [key, parameter] : answers) Reply(run, mail, key, parameter);
  answers.clear();
}

// The mail switch on one list whose membership is not known yet: the test
// and the rewrite in one pass (RewriteIfMember); the answers of the lines
// count only for a member. Sets changed when an entry switched.
Membership SwitchIfMember(Run& run, CommandMail& mail, const std::string& list_name,
                          const std::string& mode, const std::string& address, bool& proxy_told,
                          bool& changed) {
  TraceScope scope(run.trace, "SetMemberMail", "snml_ret");
  const std::string_view trimmed = TrimmedAddress(address);
  std::vector<Answer> answers;
  bool told = proxy_told;
  // Relay entries ("[...]") are answered too.
  const Membership status = RewriteIfMember(
      run, list_name, address,
      [&](std::string& line) {
        SwitchLine(line, list_name, mode, trimmed, told, changed, answers);
        return true;
      },
      "[");
  if (status == Membership::kMember) {
    proxy_told = told;
    Tell(run, mail, answers);
  } else {
    changed = false;
  }
  return status;
}

// The answer to a setting asked for a list its sender is no member of.
// Done again after a crash over a later subscription, it would pass: its
// mail is kept apart from the command mail after it.
void RefuseNonMember(Run& run, CommandMail& mail) {
  Reply(run, mail, "stnml1");
  if (run.progress != nullptr) run.progress->KeepApart();
}

// The mail switch of the sender's digest records of list_name (of every
// list with every_list); the number of records switched.
int SwitchDigestMail(Run& run, CommandMail& mail, const std::string& list_name, bool every_list,
                     const std::string& mode, const std::string& address, bool& proxy_told) {
  int count = 0;
  RewriteDigestFile(run, [&](std::vector<std::string>& record) {
    if (!every_list && !EqualsIgnoreCase(record[0], list_name)) return true;
    std::string& entry = record[1];
    if (IsProxyEntry(entry)) {
      if (!proxy_told) Reply(run, mail, "stnml2");
      proxy_told = true;
    } else if (IsNoMailEntryOf(TrimmedAddress(entry), address)) {
      if (mode == "NOMAIL") {
        Reply(run, mail, "stnml3", record[0]);
      } else {
        const std::string_view braced = TrimmedAddress(entry);
        entry = std::string(TrimmedAddress(braced.substr(1, braced.size() - 2)));
        ++count;
      }
    } else if (SameAddress(entry, address)) {
      if (mode == "NOMAIL") {
        entry = "{" + std::string(TrimmedAddress(entry)) + "}";
        ++count;
      } else {
        Reply(run, mail, "stnml4", record[0]);
      }
    }
    return true;
  });
  return count;
}

}  // namespace

void SetNoMail(Run& run, CommandMail& mail, const std::string& list_name,
               std::string_view mode_word) {
  TraceScope scope(run.trace, "SetNoMail", "snm_ret");
  const std::string& address = mail.sender;
  const bool every_list = list_name == "*" && !run.config.lists.empty();
  const std::string mode = EqualsIgnoreCase(mode_word, "NOMAIL") ? "NOMAIL" : "MAIL";
  // Rewritten records must not receive a double quote in an item.
  if (!IsItemSafe(address)) {
    Reply(run, mail, "stnml6");
    return;
  }
  int count = 0;
  // The relay entries left alone are told once per command.
  bool proxy_told = false;
  // Switching every list asks no membership of one.
  std::optional<Membership> status;
  if (!every_list) {
    bool changed = false;
    status = SwitchIfMember(run, mail, list_name, mode, address, proxy_told, changed);
    if (changed) count = 1;
  }
  if (status == Membership::kNotMember) RefuseNonMember(run, mail);
  if (every_list) {
    // A copy: the table does not change, but the replies come per list.
    const std::vector<ListEntry> lists = run.config.lists;
    for (const ListEntry& list : lists) {
      // The membership test and the switch in one pass over the file.
      bool changed = false;
      if (SwitchIfMember(run, mail, list.name, mode, address, proxy_told, changed) ==
              Membership::kMember &&
          changed) {
        ++count;
      }
    }
  }
  if (status == Membership::kDigestMember || every_list) {
    count += SwitchDigestMail(run, mail, list_name, every_list, mode, address, proxy_told);
  }
  // A member who takes mail again starts with a clean bounce score.
  if (mode == "MAIL" && count > 0) ClearBounceScore(run, every_list ? "*" : list_name, address);
  Reply(run, mail, count > 0 ? "stnml5" : "stnml6");
}

}  // namespace mailvane
