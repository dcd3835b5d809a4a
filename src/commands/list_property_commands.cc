/*
 * Changes one property of a list in the configuration held in memory and saves the whole
 * configuration at once. Four of the commands are thin wrappers that hand their reply prefix and a
 * small store function to one shared routine, which does the lookup, the authority check, the save
 * and the replies. The archive command stands apart because it needs administrator authority,
 * treats an unchanged value as a case of its own and may have to remove digest records.
 */
#include "commands/list_property_commands.h"

#include "config/list_table.h"
#include "config/mailvane_ini.h"
#include "gateway/directory_exchange.h"
#include "lists/authority.h"
#include "lists/digest_records.h"
#include "support/text.h"

namespace mailvane {
namespace {

// The keys of one list-management property command, by prefix.
struct PropertyKeys {
  // For "stown" these become "stown1" for an unknown list, "stown2" for both an empty and a
  // refused value, "stown3" for success and "stown4" for failure.
  std::string unknown, empty, refused, success, failure;
  explicit PropertyKeys(const std::string& prefix)
      : unknown(prefix + "1"),
        empty(prefix + "2"),
        refused(prefix + "2"),
        success(prefix + "3"),
        failure(prefix + "4") {
    if (prefix == "stdes") {  // SetDesc has its own key for an empty value
      refused = "stdes3";
      success = "stdes4";
      failure = "stdes5";
    }
  }
};

// The shared shape: look the list up, check authority, store, save.
void ChangeProperty(Run& run, CommandMail& mail, const char* procedure, const char* exit_label,
                    const std::string& prefix, const std::string& list, const std::string& value,
                    bool refuse_empty, void (*store)(ListEntry&, const std::string&)) {
  TraceScope scope(run.trace, procedure, exit_label);
  const PropertyKeys keys(prefix);
  const int32_t n = GetListNum(run.trace, run.config, list);
  // Number 0 means that no list has this name, so it must be ruled out before the number is used
  // to reach an entry.
  if (n == 0) {
    Reply(run, mail, keys.unknown);
    Reply(run, mail, keys.failure);
    return;
  }
  if (refuse_empty && value.empty()) {
    Reply(run, mail, keys.empty);
    Reply(run, mail, keys.failure);
    return;
  }
  // A double quote would break the list's item in the [Lists] section.
  if (!HasListManagementAuthority(run, list, mail.sender, mail.password_state) ||
      !IsItemSafe(value)) {
    Reply(run, mail, keys.refused);
    Reply(run, mail, keys.failure);
    return;
  }
  store(run.config.list(n), value);
  RewriteIni(run, run.config);
  // Only a new description is passed on to the directory exchange, and only after it has been
  // saved.
  if (prefix == "stdes") AdeAdd(run, list, value);
  Reply(run, mail, keys.success, " " + value);
}

}  // namespace

void SetDesc(Run& run, CommandMail& mail, const std::string& list, const std::string& value) {
  ChangeProperty(run, mail, "SetDesc", "sd_ret", "stdes", list, value, true,
                 [](ListEntry& e, const std::string& v) { e.description = v; });
}

void SetOwner(Run& run, CommandMail& mail, const std::string& list, const std::string& value) {
  ChangeProperty(run, mail, "SetOwner", "so_ret", "stown", list, value, false,
                 [](ListEntry& e, const std::string& v) { e.owner = v; });
}

void SetReplyType(Run& run, CommandMail& mail, const std::string& list, const std::string& value) {
  ChangeProperty(run, mail, "SetReplyType", "srt_ret", "strep", list, value, false,
                 [](ListEntry& e, const std::string& v) { e.reply = v; });
}

void SetType(Run& run, CommandMail& mail, const std::string& list, const std::string& keyword) {
  // Just the first letter is kept, in upper case: "private" is stored as "P", while the reply
  // repeats the full word. An empty keyword passes the checks and stores an empty type, since
  // substr at position 0 is valid on an empty string.
  ChangeProperty(run, mail, "SetType", "st_ret", "sttyp", list, keyword, false,
                 [](ListEntry& e, const std::string& v) { e.type = ToUpper(v.substr(0, 1)); });
}

void SetArchiveType(Run& run, CommandMail& mail, const std::string& list,
                    const std::string& keyword) {
  TraceScope scope(run.trace, "SetArchiveType", "sat_ret");
  const int32_t n = GetListNum(run.trace, run.config, list);
  if (n == 0) {
    Reply(run, mail, "starc1");
    Reply(run, mail, "starc5");
    return;
  }
  if (!HasAdministratorAuthority(run, mail.sender, mail.password_state)) {
    Reply(run, mail, "starc2");
    Reply(run, mail, "starc5");
    return;
  }
  const std::string letter = ToUpper(keyword.substr(0, 1));
  // The stored letter is compared before anything is changed, so repeating the current setting
  // gets its own reply and causes no rewrite of the configuration.
  if (letter == run.config.list(n).archive) {
    Reply(run, mail, "starc3");
    return;
  }
  run.config.list(n).archive = letter;
  RewriteIni(run, run.config);
  // The digest goes only after the new letter is in the table and saved, and only for "U"; other
  // letters leave it alone.
  if (letter == "U") RemoveListDigest(run, &mail, list, true);
  Reply(run, mail, "starc4", " " + keyword);
}

}  // namespace mailvane
