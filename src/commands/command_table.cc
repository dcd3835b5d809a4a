#include "commands/command_table.h"

#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "commands/access_commands.h"
#include "commands/archive_commands.h"
#include "commands/config_commands.h"
#include "commands/confirm_command.h"
#include "commands/info_commands.h"
#include "commands/language_selection.h"
#include "commands/list_property_commands.h"
#include "commands/list_table_commands.h"
#include "commands/proxy_commands.h"
#include "digest/digest_subscriptions.h"
#include "gateway/proxy_file.h"
#include "lists/access_file.h"
#include "lists/authority.h"
#include "lists/list_creation.h"
#include "lists/membership.h"
#include "run/product.h"
#include "run/progress.h"
#include "support/address.h"
#include "support/text.h"

namespace mailvane {
namespace {

constexpr int kMaxUnknownCommands = 20;

// One command line being carried out.
struct Command {
  Run& run;
  CommandMail& mail;
  std::string p1;
  std::string p2;
  std::string processed;  // for the log line

  void Reply(std::string_view key, std::string_view parameter = "") {
    mailvane::Reply(run, mail, key, parameter);
  }
  void DefaultList() {
    if (p1.empty()) p1 = mail.command_list_name;
  }
  // One parameter names a file or text of the general archive, two a
  // list and a file or text.
  void ArchiveShuffle() {
    if (p1.empty() && !mail.command_list_name.empty()) {
      p2.clear();
      p1 = mail.command_list_name;
    }
    if (p2.empty()) {
      p2 = p1;
      p1.clear();
    }
  }
};

using Handler = void (*)(Command&);

// How often one mail has a command answered: the texts that do not
// depend on the parameters once, the read-only answers once for each set
// of parameters; a repeat is answered by a short note.
enum class Repeat { kAlways, kOnce, kOncePerParameters };

// Whether a command may be done again after a crash over the changes of
// the command mail after it (a run groups the checkpoints of such mail):
// membership and read-only commands may, each finding the state as it is
// then. Changes of access rights, lists, proxies and archives may not:
// done again over later changes, a refused command could succeed.
enum class Grouping { kGrouped, kAlone };

struct Entry {
  std::vector<std::string_view> words;
  Handler handler;
  Repeat repeat = Repeat::kAlways;
  Grouping grouping = Grouping::kGrouped;
};

constexpr Grouping kAlone = Grouping::kAlone;

// The command in flight is not grouped with the command mail around it.
void Ungrouped(Run& run) {
  if (run.progress != nullptr) run.progress->KeepApart();
}

template <typename Words>
bool IsAnyOf(std::string_view upper, const Words& words) {
  for (std::string_view word : words) {
    if (upper == word) return true;
  }
  return false;
}

bool IsAnyOf(std::string_view upper, std::initializer_list<std::string_view> words) {
  return IsAnyOf<std::initializer_list<std::string_view>>(upper, words);
}

// The text after a leading "FOR " (any case); "" stands for the sender.
std::string TargetAddress(const std::string& text, const std::string& sender) {
  std::string target(TrimmedAddress(StartsWithIgnoreCase(text, "FOR ") ? text.substr(4) : text));
  return target.empty() ? sender : target;
}

void Set(Command& c);
void Config(Command& c);

// Checked against the password stored as the mail began; an address that
// stands for others is never accepted.
void Password(Command& c) {
  const std::string& stored = c.mail.stored_password;
  // An Internet address proves nothing: without a stored password it has
  // none to give.
  const bool none_to_give = stored.empty() && IsInternetSender(c.run.settings(), c.mail.sender);
  const bool accepted = !HoldsAddressPattern(c.mail.sender) && !none_to_give &&
                        (stored.empty() ? c.p1.empty() : PasswordMatches(c.p1, stored));
  if (accepted) {
    c.mail.password_state = PasswordState::kAccepted;
    c.Reply("comm10");
    return;
  }
  c.run.log.WriteLog(2, "*** Incorrect password from " + c.mail.sender + " ***");
  c.Reply("comm11");
  if (c.mail.password_state == PasswordState::kNotGiven) c.mail.skip = true;
}

// The address and list of GRANT level [TO] address [FOR list] and REVOKE
// level [FROM] address [FOR list]; the list is "" when none is named.
struct GrantTarget {
  std::string address;
  std::string list;
};
GrantTarget SplitGrant(const Command& c, std::string_view to_word) {
  GrantTarget target{c.p2, ""};
  std::string& address = target.address;
  size_t for_at = ToUpper(address).find(" FOR ");
  if (for_at != std::string::npos) {
    target.list = address.substr(for_at + 5);
    address.resize(for_at);
  }
  if (StartsWithIgnoreCase(address, to_word)) address.erase(0, to_word.size());
  address = TrimmedAddress(address);
  return target;
}

void Help(Command& c) {
  c.Reply("help01");
  const Settings& s = c.run.settings();
  const Access level = PasswordStateSuffices(s, c.mail.sender, c.mail.password_state)
                           ? GetListAccess(c.run, "*", c.mail.sender)
                           : Access();
  if (level.level() == AccessLevel::kSuperUser) c.Reply("help02");
  if (level.IsOneOf({AccessLevel::kPostmaster, AccessLevel::kSuperUser})) c.Reply("help04");
  // Owners writing from the Internet give their password in each mail.
  if (IsInternetSender(s, c.mail.sender)) c.Reply("help05");
  c.mail.reply.Blank();
  c.Reply("help03");
  if (!s.gateway_domain.empty() && c.mail.sender.find('@') != std::string::npos) {
    c.Reply("comm13", s.primary_list_proc_name + "@" + s.gateway_domain);
    c.mail.reply.Blank();
  }
}

void MailSwitch(Command& c, const char* mode_text) {
  if (EqualsIgnoreCase(c.p1, "ALL")) c.p1 = "*";
  SetNoMail(c.run, c.mail, c.p1, mode_text);
}

// A data table, one row per command word: long by nature, and read as rows.
// NOLINTNEXTLINE(readability-function-size)
const std::vector<Entry>& CommandTable() {
  static const std::vector<Entry> table = {
      {{"STOP", "END"}, [](Command& c) { c.mail.skip = true; }},
      {{"RELEASE"},
       [](Command& c) {
         if (c.run.settings().suppress_footer != 1) WriteBanner(c.mail);
       },
       Repeat::kOnce},
      {{"LIST", "LISTS", "WHICH"}, [](Command& c) { ListLists(c.run, c.mail); }, Repeat::kOnce},
      {{"INFO", "MEMBERS", "PARTICIPANTS", "REVIEW", "RECIPIENTS", "INFORMATION", "MEMBERSHIP"},
       [](Command& c) {
         c.DefaultList();
         if (c.p1 == "*" && !c.run.config.lists.empty()) {
           const std::vector<ListEntry> lists = c.run.config.lists;
           for (const ListEntry& list : lists) ListInfo(c.run, c.mail, list.name);
         } else {
           ListInfo(c.run, c.mail, c.p1);
         }
       },
       Repeat::kOncePerParameters},
      {{"SUBSCRIBE", "JOIN", "SUB"},
       [](Command& c) {
         c.DefaultList();
         Subscribe(c.run, c.mail, c.p1);
       }},
      {{"UNSUBSCRIBE", "RESIGN", "UNSUB", "SIGNOFF", "LEAVE", "UNSUBS"},
       [](Command& c) {
         c.DefaultList();
         Unsubscribe(c.run, c.mail, c.p1);
       }},
      {{"CREATE", "OPEN"},
       [](Command& c) {
         std::string description = c.p2;
         if (description.size() >= 2 && description.front() == '"' && description.back() == '"') {
           description = description.substr(1, description.size() - 2);
         }
         AddList(c.run, c.mail, c.p1, description);
       },
       Repeat::kAlways,
       kAlone},
      {{"PASSWORD", "PASS"}, Password},
      {{"CONFIRM"},
       [](Command& c) {
         c.processed += " ********";
         ConfirmRequest(c.run, c.mail, c.p1);
       },
       Repeat::kOncePerParameters},
      {{"SETPASSWORD", "SETPASS"},
       [](Command& c) {
         AccessGrant(c.run, c.mail, "", TargetAddress(c.p2, c.mail.sender), "*", c.p1, true);
       },
       Repeat::kAlways,
       kAlone},
      {{"GRANT"},
       [](Command& c) {
         const GrantTarget target = SplitGrant(c, "TO ");
         AccessGrant(c.run, c.mail, c.p1, target.address, target.list, "", false);
       },
       Repeat::kAlways,
       kAlone},
      {{"REVOKE"},
       [](Command& c) {
         const GrantTarget target = SplitGrant(c, "FROM ");
         AccessRevoke(c.run, c.mail, c.p1, target.address, target.list);
       },
       Repeat::kAlways,
       kAlone},
      {{"LANG", "LANGUAGE", "SPRACHE", "LANGUE"},
       [](Command& c) {
         c.run.language.reply_language = c.p1;
         c.Reply("stlng2", c.p1 + ".");
       }},
      {{"DESTROY", "CLOSE"},
       [](Command& c) { RemoveList(c.run, c.mail, c.p1); },
       Repeat::kAlways,
       kAlone},
      {{"ADD"},
       [](Command& c) { AddName(c.run, c.mail, c.p1, std::string(TrimmedAddress(c.p2))); }},
      {{"REMOVE"},
       [](Command& c) { RemoveName(c.run, c.mail, c.p1, std::string(TrimmedAddress(c.p2))); }},
      {{"DIR", "INDEX"},
       [](Command& c) {
         c.DefaultList();
         ArchiveIndex(c.run, c.mail, c.p1);
       },
       Repeat::kOncePerParameters},
      {{"SEARCH", "GREP", "FIND"},
       [](Command& c) {
         c.ArchiveShuffle();
         ArchiveSearch(c.run, c.mail, c.p1, c.p2);
       },
       Repeat::kOncePerParameters},
      {{"GET", "FETCH", "FTP", "SEND"},
       [](Command& c) {
         c.ArchiveShuffle();
         ArchiveGet(c.run, c.mail, c.p1, c.p2);
       },
       Repeat::kOncePerParameters},
      {{"PUT", "UPLOAD"},
       [](Command& c) { ArchivePut(c.run, c.mail, c.p1); },
       Repeat::kOncePerParameters,
       kAlone},
      {{"KILL", "DEL"},
       [](Command& c) {
         if (c.p2.empty()) {
           c.p2 = c.p1;
           c.p1.clear();
         }
         ArchiveDel(c.run, c.mail, c.p1, c.p2);
       },
       Repeat::kAlways,
       kAlone},
      {{"ADESYNC"}, [](Command& c) { AdeSync(c.run, c.mail, c.p1); }, Repeat::kAlways, kAlone},
      {{"QUIET"}, [](Command& c) { SetNoMail(c.run, c.mail, "*", "NOMAIL"); }},
      {{"SUSPEND"}, [](Command& c) { MailSwitch(c, "NOMAIL"); }},
      {{"RESUME"}, [](Command& c) { MailSwitch(c, "MAIL"); }},
      {{"CONFIG", "SETUP"}, Config, Repeat::kOncePerParameters, kAlone},
      {{"CREATECLIENT"},
       [](Command& c) {
         const Settings& s = c.run.settings();
         if (FindIgnoreCase(c.p2, " AT ") == std::string::npos) {
           c.p2 += " At " + (s.smtp_gateway.empty() ? std::string("Internet") : s.smtp_gateway);
         }
         if (!AddList(c.run, c.mail, c.p1, c.run.language.ResStr("dest11") + " " + c.p2)) {
           return;
         }
         SetProxy(c.run, c.mail, c.p1, c.p2, "");
         SendProxy(c.run, c.mail, c.p1, "");
       },
       Repeat::kAlways,
       kAlone},
      {{"PROXY"},
       [](Command& c) { SendProxy(c.run, c.mail, c.p1, c.p2); },
       Repeat::kAlways,
       kAlone},
      {{"PROXYBBS", "PROXY-BBS", "BBS"},
       [](Command& c) {
         auto [action, board] = SplitAtBlank(c.p2);
         SendProxyBbs(c.run, c.mail, c.p1, action, board);
       },
       Repeat::kAlways,
       kAlone},
      {{"HELP", "?", "COMMANDS"}, Help, Repeat::kOnce},
      {{"SET"}, Set},
  };
  return table;
}

// SET's keyword and value, the value without its surrounding quotes.
struct SetWords {
  std::string keyword;
  std::string value;
};

// "SET MAIL" and "SET NOMAIL" without a keyword stand for every list: the
// word becomes the keyword and the list "*".
void ApplyMailRule(Command& c, std::string& keyword) {
  if ((EqualsIgnoreCase(c.p1, "MAIL") || EqualsIgnoreCase(c.p1, "NOMAIL")) && keyword.empty()) {
    keyword = c.p1;
    c.p1 = "*";
  }
}

// Splits SET's words, "SET MAIL DIGEST" read as "SET DIGEST ON".
SetWords ReadSetWords(Command& c) {
  auto split = SplitAtBlank(c.p2);
  SetWords words{std::move(split.first), std::move(split.second)};
  if (StartsWith(words.value, "\"")) words.value.erase(0, 1);
  if (EndsWith(words.value, "\"")) words.value.pop_back();
  ApplyMailRule(c, words.keyword);
  if (EqualsIgnoreCase(c.p1, "MAIL") && words.keyword == "DIGEST") {
    c.p1 = "DIGEST";
    words.keyword = "ON";
    ApplyMailRule(c, words.keyword);
  }
  return words;
}

// The mail mode SET asks for: NOMAIL and POSTPONE stop the mail, MAIL
// starts it, and a value "OFF" turns either around.
std::string MailMode(const std::string& word, const std::string& value) {
  std::string mode = word == "POSTPONE" ? "NOMAIL" : word;
  if (!EqualsIgnoreCase(value, "OFF")) return mode;
  if (mode == "NOMAIL") return "MAIL";
  if (mode == "MAIL") return "NOMAIL";
  return mode;
}

// SET PROXY-TYPE: a new type for the list's proxy address, which must
// exist.
void SetProxyType(Command& c, const std::string& type) {
  const std::string address = GetProxyAddress(c.run, c.p1);
  if (address.empty()) {
    c.Reply("comm11");
  } else {
    SetProxy(c.run, c.mail, c.p1, address, type);
  }
}

// Carries out SET for every keyword but the password.
void SetProperty(Command& c, const std::string& keyword, const std::string& value) {
  const std::string word = ToUpper(keyword);
  // A member's own settings are grouped; a list's properties are not.
  if (IsAnyOf(word, {"OWNER", "DESCRIPTION", "TITLE", "DESC", "REPLY", "REPLY-TYPE", "OPEN",
                     "CLOSED", "HIDDEN", "MODERATED", "MOD", "APPROVAL", "APPROVE", "PROXY",
                     "PROXY-ADDRESS", "PROXY-TYPE", "ARCHIVED", "UNARCHIVED", "ARCHIVE"})) {
    Ungrouped(c.run);
  }
  if (IsAnyOf(word, {"ACK", "NOACK"})) {
    c.Reply("comm15");
  } else if (IsAnyOf(word, {"CONCEAL", "NOCONCEAL"})) {
    c.Reply("comm14");
  } else if (word == "OWNER") {
    SetOwner(c.run, c.mail, c.p1, std::string(TrimmedAddress(value)));
  } else if (IsAnyOf(word, {"DESCRIPTION", "TITLE", "DESC"})) {
    SetDesc(c.run, c.mail, c.p1, value);
  } else if (IsAnyOf(word, {"REPLY", "REPLY-TYPE"})) {
    SetReplyType(c.run, c.mail, c.p1, value);
  } else if (IsAnyOf(word,
                     {"OPEN", "CLOSED", "HIDDEN", "MODERATED", "MOD", "APPROVAL", "APPROVE"})) {
    SetType(c.run, c.mail, c.p1, keyword);
  } else if (IsAnyOf(word, {"PROXY", "PROXY-ADDRESS"})) {
    SetProxy(c.run, c.mail, c.p1, value, "");
  } else if (word == "PROXY-TYPE") {
    SetProxyType(c, value);
  } else if (IsAnyOf(word, {"DIGEST", "DIGEST-MODE"})) {
    if (EqualsIgnoreCase(value, "OFF")) {
      SetDigestOff(c.run, c.mail, c.p1);
    } else {
      SetDigestOn(c.run, c.mail, c.p1, value);
    }
  } else if (IsAnyOf(word, {"ARCHIVED", "UNARCHIVED", "ARCHIVE"})) {
    SetArchiveType(c.run, c.mail, c.p1, keyword);
  } else if (IsAnyOf(word, {"NOMAIL", "MAIL", "POSTPONE"})) {
    SetNoMail(c.run, c.mail, c.p1, MailMode(word, value));
  } else if (EqualsIgnoreCase(c.p1, "LANG") || EqualsIgnoreCase(c.p1, "LANGUAGE")) {
    SetLang(c.run, c.mail, keyword, TargetAddress(value, c.mail.sender));
  } else {
    c.Reply("comm06");
  }
}

void Set(Command& c) {
  const SetWords words = ReadSetWords(c);
  if (EqualsIgnoreCase(c.p1, "PASS") || EqualsIgnoreCase(c.p1, "PASSWORD")) {
    Ungrouped(c.run);
    c.processed += words.keyword.empty() ? "" : " ********";
    AccessGrant(c.run, c.mail, "", TargetAddress(words.value, c.mail.sender), "*", words.keyword,
                true);
    return;
  }
  c.processed += " " + words.keyword;
  SetProperty(c, words.keyword, words.value);
}

void Config(Command& c) {
  const std::string sub = ToUpper(c.p1);
  if (IsAnyOf(sub, {"GET", "LIST"})) {
    ConfigGet(c.run, c.mail);
  } else if (IsAnyOf(sub, {"OPENCREATION", "CLOSEDCREATION"})) {
    SetCreateType(c.run, c.mail, c.p1);
  } else if (sub == "ANNOUNCE") {
    SetAnnounce(c.run, c.mail, c.p2);
  } else if (IsAnyOf(sub, {"ATTACH", "FTP", "FETCH"})) {
    ConfigAttach(c.run, c.mail, c.p2);
  } else if (IsAnyOf(sub, {"COMMAND", "RSH", "EXEC", "SHELL"})) {
    ConfigCommand(c.run, c.mail, c.p2);
  } else if (IsAnyOf(sub, {"SECURITY", "ACCESS"})) {
    ConfigSecurity(c.run, c.mail);
  } else if (IsAnyOf(sub, {"OPTIMIZE", "OPTIMISE"})) {
    if (c.p2 == "*" && !c.run.config.lists.empty()) {
      const std::vector<ListEntry> lists = c.run.config.lists;
      for (const ListEntry& list : lists) ListOptimize(c.run, c.mail, list.name);
    } else {
      ListOptimize(c.run, c.mail, c.p2);
    }
  } else if (sub == "SORT") {
    SortLists(c.run, c.mail);
    ListLists(c.run, c.mail);
  } else {
    c.Reply("comm05");
  }
}

}  // namespace

void WriteBanner(CommandMail& mail) {
  mail.reply.Text("Mailvane Mailing List Manager for cc:Mail " + std::string(kVersion));
  mail.reply.Text(kCopyrightLine);
}

namespace {

// True the first time one mail gives the entry's command (with these
// parameters, where they matter: the first, a list or a sub-command, in
// any case; the second, a text or command, as written).
bool FirstAnswer(CommandMail& mail, const Entry& entry, const CommandLine& line) {
  if (entry.repeat == Repeat::kAlways) return true;
  std::string key(entry.words.front());
  if (entry.repeat == Repeat::kOncePerParameters) {
    key.append("\n").append(ToUpper(line.parameter1)).append("\n");
    key.append(line.parameter2);
  }
  return mail.answered.insert(std::move(key)).second;
}

}  // namespace

std::string DispatchCommand(Run& run, CommandMail& mail, const CommandLine& line,
                            const CommandLine& shown) {
  Command command{run, mail, line.parameter1, line.parameter2, shown.word};
  const std::string word = ToUpper(line.word);
  for (const Entry& entry : CommandTable()) {
    if (IsAnyOf(word, entry.words)) {
      if (FirstAnswer(mail, entry, line)) {
        if (entry.grouping == Grouping::kAlone) Ungrouped(run);
        entry.handler(command);
      } else {
        command.Reply("lmt002");
      }
      return command.processed;
    }
  }
  command.Reply("comm07");
  if (++mail.error_count > kMaxUnknownCommands) {
    command.Reply("comm08");
    mail.skip = true;
  }
  return command.processed;
}

}  // namespace mailvane
