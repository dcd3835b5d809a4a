/*
 * Keeps the proxy address of a list, sends commands to that address and writes directory records
 * for bulletin boards and list descriptions. Setting a proxy stores an address and a type in the
 * proxy file; sending reads both back and uses the type to choose the wording of a subscription
 * request. Each command checks authority before it writes anything, and a refused one ends with a
 * reply and no change.
 */
#include "commands/proxy_commands.h"

#include "config/list_table.h"
#include "gateway/directory_exchange.h"
#include "gateway/proxy_file.h"
#include "lists/address_language.h"
#include "lists/authority.h"
#include "run/create_header.h"
#include "support/text.h"

namespace mailvane {
namespace {

// Compares the whole part before the first "@", without regard to case. "listserv@host" gives
// "ListServ", but "listserv-request@host" gives "Unknown", as does an address without an "@".
std::string DerivedType(const std::string& address) {
  const size_t at_sign = address.find('@');
  if (at_sign == std::string::npos) return "Unknown";
  const std::string user = ToUpper(address.substr(0, at_sign));
  if (user == "MAJORDOMO") return "majordomo";
  if (user == "LISTSERV") return "ListServ";
  if (user == "MAILVANE") return "Mailvane";
  if (user == "LISTPROC") return "ListProc";
  if (user == "MAILBASE") return "MailBase";
  return "Unknown";
}

// The checks SendProxy and SendProxyBbs share: the list exists and the
// sender manages it. Refusals are answered here.
bool ProxyListAllowed(Run& run, CommandMail& mail, const std::string& list) {
  if (GetListNum(run.trace, run.config, list) == 0) {
    Reply(run, mail, "proxy0");
    Reply(run, mail, "proxy6");
    return false;
  }
  if (!HasListManagementAuthority(run, list, mail.sender, mail.password_state)) {
    Reply(run, mail, "proxy1");
    Reply(run, mail, "proxy6");
    return false;
  }
  return true;
}

}  // namespace

void SetProxy(Run& run, CommandMail& mail, const std::string& list, std::string_view address_given,
              std::string_view type_given) {
  TraceScope scope(run.trace, "SetProxy", "stp_ret");
  const Settings& s = run.settings();
  if (list.empty()) {
    Reply(run, mail, "stpxy4");
    return;
  }
  if (GetListNum(run.trace, run.config, list) == 0) {
    Reply(run, mail, "stpxy1");
    Reply(run, mail, "stpxy4");
    return;
  }
  if (!HasListManagementAuthority(run, list, mail.sender, mail.password_state) ||
      !IsItemSafe(address_given) || !IsItemSafe(type_given)) {
    Reply(run, mail, "stpxy2");
    Reply(run, mail, "stpxy4");
    return;
  }
  std::string address(address_given);
  // An address that names no post office is completed here, so "listserv@host" becomes
  // "listserv@host At Internet" when no SMTP gateway is set.
  if (FindIgnoreCase(address, " AT ") == std::string::npos) {
    address += " At " + (s.smtp_gateway.empty() ? std::string("Internet") : s.smtp_gateway);
  }
  // The suffix added above does not disturb this, because only the text before the "@" counts.
  const std::string type = type_given.empty() ? DerivedType(address) : std::string(type_given);
  bool matched = false;
  RewriteProxyFile(
      run,
      [&](std::vector<std::string>& record) {
        if (EqualsIgnoreCase(record[0], list)) {
          record[1] = address;
          record[3] = type;
          matched = true;
        }
        return !record[1].empty();
      },
      [&](std::vector<std::vector<std::string>>& added) {
        // A new record is added only if no existing one was updated for this list, so setting a
        // proxy again replaces the old one.
        if (!matched) added.push_back({list, address, list, type, "X"});
      });
  Reply(run, mail, "stpxy3", address);
  Reply(run, mail, "stpxy5", type);
}

void SendProxy(Run& run, CommandMail& mail, const std::string& list, const std::string& command) {
  TraceScope scope(run.trace, "SendProxy", "spx_ret");
  const Settings& s = run.settings();
  run.log.WriteLog(4, "Proxy list: " + list + ".");
  if (!ProxyListAllowed(run, mail, list)) return;
  const std::string address = GetProxyAddress(run, list);
  if (address.empty()) {
    Reply(run, mail, "proxy3");
    Reply(run, mail, "proxy6");
    return;
  }
  // A command given by the caller is sent as it stands; the type matters only when the
  // subscription request has to be made up here.
  std::string line = command;
  if (line.empty()) {
    std::string type = GetProxyType(run, list);
    // Eight characters are enough to tell the kinds apart: "majordomo" is cut to "MAJORDOM", while
    // "MailBase" fits exactly. Without a stored type the start of the address is used instead, so
    // "majordomo@host" is recognised as well.
    const std::string kind = ToUpper((type.empty() ? address : type).substr(0, 8));
    if (kind == "MAJORDOM") {
      line = "SUBSCRIBE " + list;
      if (!s.gateway_domain.empty()) line += " " + list + "@" + s.gateway_domain;
    } else if (kind == "MAILBASE") {
      line = "JOIN " + list + " " + s.primary_gateway_po + "  Mailvane";
    } else {
      line = "SUBSCRIBE " + list;
    }
  }
  MessageWriter& out = *run.import_file;
  // The message is written as coming from the list at the primary gateway post office, with its
  // subject in the language recorded for the proxy's address rather than the sender's.
  CreateHeader(run, out, list + " At " + s.primary_gateway_po, address,
               run.language.ResStr("proxy4", GetCurrLang(run, address)));
  out.Text(line);
  ++run.stats.admin_messages_written;
  Reply(run, mail, "proxy5");
}

void SendProxyBbs(Run& run, CommandMail& mail, const std::string& list,
                  std::string_view action_word, const std::string& board) {
  TraceScope scope(run.trace, "SendProxyBBS", "spb_ret");
  const std::string action = ToUpper(action_word);
  // A board needs at least one character after its "#", so "#" alone is refused. The action may be
  // shortened or extended: "SUB" and "subscribe" both pass.
  if ((!StartsWith(action, "SUB") && !StartsWith(action, "UNSUB")) || !StartsWith(board, "#") ||
      board.size() < 2) {
    Reply(run, mail, "proxy6");
    return;
  }
  if (!ProxyListAllowed(run, mail, list)) return;
  // For board "#news" and list "Chess" the first line reads: Name: BBOARD"#news" "Chess". "UNSUB"
  // does not begin with "SUB", so one prefix test is enough to pick the second line.
  WriteDirectoryRecord(run, {"Name: BBOARD\"" + board + "\" \"" + list + "\"",
                             StartsWith(action, "SUB") ? "Locn: +L" : "Locn: +D"});
  Reply(run, mail, "proxy5");
}

void AdeSync(Run& run, CommandMail& mail, const std::string& list) {
  TraceScope scope(run.trace, "ADESync", "as_ret");
  // Without a list name the command covers the whole table and needs the superuser; with one,
  // authority over that list is enough.
  const bool allowed =
      list.empty() ? CheckSuperuser(run, mail, mail.sender, "ADESync")
                   : HasListManagementAuthority(run, list, mail.sender, mail.password_state);
  if (!allowed) {
    Reply(run, mail, "chksu9");
    return;
  }
  // The counter is compared again after the loop, so the final reply tells whether any update was
  // written, not merely whether a list matched.
  const int64_t before = run.stats.ade_updates_written;
  // The loop runs over a copy, so it does not depend on the table in the run staying unchanged
  // while that run is passed to AdeAdd.
  const std::vector<ListEntry> lists = run.config.lists;
  for (const ListEntry& entry : lists) {
    if (list.empty() || EqualsIgnoreCase(entry.name, list)) {
      AdeAdd(run, entry.name, entry.description);
    }
  }
  Reply(run, mail, run.stats.ade_updates_written != before ? "comm10" : "comm11");
}

}  // namespace mailvane
