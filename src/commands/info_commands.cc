#include "commands/info_commands.h"

#include <memory>
#include <vector>

#include "config/list_table.h"
#include "gateway/proxy_file.h"
#include "lists/authority.h"
#include "lists/digest_index.h"
#include "lists/member_file.h"
#include "run/create_header.h"
#include "support/address.h"
#include "support/error_policy.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {
namespace {

bool IsRefused(const Access& level) {
  return level.IsOneOf({AccessLevel::kNone, AccessLevel::kPoster});
}

// An entry as the listing shows it: the address and its suffix.
std::pair<std::string_view, std::string_view> Decoded(std::string_view entry) {
  if (entry.size() >= 2 && entry.front() == '{' && entry.back() == '}') {
    return {entry.substr(1, entry.size() - 2), " (NOMAIL)"};
  }
  if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']') {
    return {entry.substr(1, entry.size() - 2), " (PROXY)"};
  }
  return {entry, ""};
}

// True when the upper-cased name is one of the "*"-separated names of chain.
bool InChain(std::string_view chain, std::string_view name) {
  while (true) {
    const size_t star = chain.find('*');
    if (chain.substr(0, star) == name) return true;
    if (star == std::string_view::npos) return false;
    chain.remove_prefix(star + 1);
  }
}

}  // namespace

void ListLists(Run& run, CommandMail& mail) {
  TraceScope scope(run.trace, "ListLists", "ll_ret");
  Reply(run, mail, "list01");
  if (run.config.lists.empty()) {
    Reply(run, mail, "list02");
    return;
  }
  const std::vector<ListEntry> lists = run.config.lists;
  for (const ListEntry& list : lists) {
    const std::string type = ToUpper(list.type);
    if (type == "H" || type == "A") continue;
    std::string mark = "  ";
    switch (IsMember(run, list.name, mail.sender)) {
      case Membership::kMember:
        mark = " *";
        break;
      case Membership::kDigestMember:
        mark = " +";
        break;
      case Membership::kNotMember:
        break;
    }
    const std::string description = TrimTrailingBlanks(list.description);
    std::string line = list.name + mark;
    if (7 + list.name.size() + description.size() > 74 || list.name.size() > 11) {
      mail.reply.Text(line);
      mail.reply.Text(std::string(14, ' ') + description);
    } else {
      if (line.size() < 14) line.resize(14, ' ');
      mail.reply.Text(line + description);
    }
  }
  mail.reply.Blank();
  Reply(run, mail, "list03");
}

namespace {

// The answer to INFO for a list the sender may not see: none for a hidden
// list, else who to ask.
void RefuseListInfo(Run& run, CommandMail& mail, const ListEntry& list,
                    const std::string& list_name) {
  if (ToUpper(list.type) == "H") {
    Reply(run, mail, "info01", " " + list_name);
  } else {
    Reply(run, mail, "info02");
    Reply(run, mail, "info03", list.owner);
  }
  Reply(run, mail, "info19");
}

// The text key that describes a list type to its reader.
std::string_view TypeTextKey(const std::string& type) {
  if (type == "O") return "info14";
  if (type == "C" || type == "H") return "info15";
  if (type == "M") return "info20";
  if (type == "A") return "info21";
  return "info16";
}

// The list's properties: owner, description, reply type, archive, proxy,
// the sender's access level and the list type.
void ListProperties(Run& run, CommandMail& mail, const ListEntry& list,
                    const std::string& list_name, const Access& level) {
  Reply(run, mail, "info07", " " + list.owner);
  Reply(run, mail, "info08", " " + list.description);
  Reply(run, mail, "info09", " " + list.reply);
  Reply(run, mail, list.archive == "A" ? "info10" : "info11");
  const std::string proxy = GetProxyAddress(run, list_name);
  if (!proxy.empty()) {
    Reply(run, mail, "info12", " " + proxy + " (" + GetProxyType(run, list_name) + ")");
  }
  Reply(run, mail, "info13", " " + level.text());
  mail.reply.Blank();
  Reply(run, mail, TypeTextKey(ToUpper(list.type)));
}

// The list's Internet addresses, for a sender who writes from the
// Internet, and the list's ReadMe.Txt when it fits the reply.
void ListAddressesAndReadMe(Run& run, CommandMail& mail, const ListEntry& list,
                            const std::string& list_name) {
  const Settings& s = run.settings();
  MessageWriter& out = mail.reply;
  if (!s.gateway_domain.empty() && mail.sender.find('@') != std::string::npos) {
    Reply(run, mail, "comm12", list_name + "@" + s.gateway_domain);
    Reply(run, mail, "comm13", s.primary_list_proc_name + "@" + s.gateway_domain);
    out.Blank();
  }
  const std::string readme = list.file + "\\ReadMe.Txt";
  if (IsFile(run, readme) && FitsReply(run, mail, readme)) {
    out.Blank();
    Reply(run, mail, "info17");
    out.Include(readme);
    Reply(run, mail, "info18");
  }
}

}  // namespace

void ListInfo(Run& run, CommandMail& mail, const std::string& list_name) {
  TraceScope scope(run.trace, "ListInfo", "li_ret");
  if (run.config.lists.empty()) {
    Reply(run, mail, "info19");
    return;
  }
  const int32_t n = GetListNum(run.trace, run.config, list_name);
  if (n == 0 || run.config.list(n).file.empty()) {
    Reply(run, mail, "info01", " " + list_name);
    Reply(run, mail, "info19");
    return;
  }
  const ListEntry list = run.config.list(n);
  const Access level = GetListAccess(run, list_name, mail.sender);
  if (IsRefused(level)) {
    RefuseListInfo(run, mail, list, list_name);
    return;
  }
  MessageWriter& out = mail.reply;
  Reply(run, mail, "info05");
  out.Blank();
  out.Text(std::string(list_name.size(), '='));
  out.Text(list_name);
  out.Text(std::string(list_name.size(), '='));
  out.Blank();
  ListMembers(run, mail, list_name);
  out.Blank();
  ListProperties(run, mail, list, list_name, level);
  ListAddressesAndReadMe(run, mail, list, list_name);
}

namespace {

// Under a member that is a list of this post office: the list's members,
// one level deeper, or the picture of a mail loop when the list contains
// itself by way of chain.
void ListNestedList(Run& run, CommandMail& mail, std::string_view address, const std::string& chain,
                    const std::string& list, const std::string& indent) {
  const Settings& s = run.settings();
  MessageWriter& out = mail.reply;
  if (!EqualsIgnoreCase(PostOfficeOf(address, s.primary_gateway_po), s.primary_gateway_po) ||
      FindIgnoreCase(address, "AT") == std::string_view::npos) {
    return;
  }
  const std::string name = AddressMailbox(address);
  if (InChain(chain, ToUpper(name))) {
    out.Text(indent + "      -->>>-- ");
    out.Text(indent + "     /       \\");
    out.Text(indent + "     \\       /");
    out.Text(indent + "      --<<<-- ");
    run.log.WriteLog(2, "Warning! Mail Loop Discovered in " + name + " via " + list);
  } else if (!name.empty()) {
    ++run.list_depth;
    ListMembers(run, mail, name + "*" + chain);
  }
}

// The list's digest subscribers, each with the day of the last digest.
void ListDigestSubscribers(Run& run, CommandMail& mail, const std::string& list,
                           const std::string& indent) {
  const std::string since = run.language.ResStr("info06");
  ForEachDigestRecordOf(run, list, [&](std::vector<std::string>& record) {
    auto [address, suffix] = Decoded(record[1]);
    mail.reply.Text(indent + std::string(address) + std::string(suffix) + "   [" + since + " " +
                    record[3] + "]");
    return true;
  });
}

}  // namespace

void ListMembers(Run& run, CommandMail& mail, const std::string& argument) {
  TraceScope scope(run.trace, "ListMembers", "lm_ret");
  const Settings& s = run.settings();
  if (run.list_depth < 0) run.list_depth = 0;
  // Every way out of here leaves one level of nesting.
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{run.list_depth};
  MessageWriter& out = mail.reply;
  if (run.list_depth >= s.max_list_depth) {
    out.Text(std::string(5 * run.list_depth, ' ') + "...");
    return;
  }
  // The argument is the list's name followed by the names of the lists
  // that contain it, each after a "*".
  const std::string chain = ToUpper(argument);
  const std::string list = argument.substr(0, argument.find('*'));
  const std::string file = GetListFile(run.trace, run.config, list);
  if (file.empty() || IsRefused(GetListAccess(run, list, mail.sender))) return;
  const std::string indent(5 * run.list_depth, ' ');
  // However the lists contain each other, a reply lists each one once.
  if (!mail.listed_lists.insert(ToUpper(list)).second) {
    out.Text(indent + list + " " + run.language.ResStr("lmt003"));
    return;
  }

  std::unique_ptr<InputFile> members;
  if (IsFile(run, file + ".INI") &&
      IgnoreAndFlag(run, [&] { members = run.fs.OpenRead(file + ".INI"); })) {
    std::string line;
    std::string text;
    while (members->ReadLine(line)) {
      auto [address, suffix] = Decoded(line);
      if (address.empty()) continue;
      text.assign(indent).append(address).append(suffix);
      out.Text(text);
      ListNestedList(run, mail, address, chain, list, indent);
    }
  }
  ListDigestSubscribers(run, mail, list, indent);
}

}  // namespace mailvane
