// The in-memory configuration of a run: the server-wide settings with
// their start-up values, the list table and the two subject pattern lists.
// Filled once by ReadIni and consulted in memory for the rest of the run.
#ifndef MAILVANE_CONFIG_SETTINGS_H_
#define MAILVANE_CONFIG_SETTINGS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "config/list_name_index.h"

namespace mailvane {

// Server-wide settings, named by their keys in Mailvane.ini. Numbers are
// single-precision values; flags are 0 or 1; letters are one-character
// texts, sometimes empty. Each key is a row of config/setting_keys.cc,
// which gives its start-up value, how it is read and when it is written.
struct Settings {
  // Every setting with its start-up value (config/setting_keys.cc); the
  // members' own initialisers only keep a number from being indeterminate.
  Settings();

  // [Config]
  std::string ini_format;
  std::string gateway_po;
  std::string gateway_domain;
  std::string smtp_gateway;
  std::string export_method;
  std::string default_language;
  float resource_cache_size{};
  int16_t suppress_footer{};
  std::string list_proc_name;
  std::string index_command;
  std::string search_command;
  std::string super_user;
  float address_limit{};
  float next_list_no{};
  float max_list_depth{};
  std::string first_digest;
  std::string last_digest;
  std::string log_type;
  float log_level{};
  float log_screen{};
  // What one command mail can cause; 0 lifts a limit. Written back only
  // when they differ from their start-up values.
  float max_reply_size{};         // bytes of a reply, attachments included
  float max_put_size{};           // bytes PUT stores from one mail
  float max_put_files{};          // files PUT stores from one mail
  float max_put_size_per_day{};   // bytes PUT stores in one day
  float max_put_files_per_day{};  // files PUT stores in one day
  // Trust of mail anyone can write (from the SMTP gateway).
  float confirm_days{};      // days a confirmation code stays good
  int16_t confirm_local{};   // 1: local senders confirm their changes too
  float bounce_days{};       // days with permanent failures that suspend a member
  float bounce_window{};     // ... when they fall within this many days
  float max_auto_replies{};  // command mails answered per address and day; 0 lifts it
  // [Options]
  int16_t open_creation{};
  int16_t break_loop{};
  std::string forward_prefix;
  int16_t deny_receipt{};
  std::string force_priority;
  float max_lines{};
  int16_t acknowledge{};
  std::string copy_method;
  int16_t empty_digest{};
  int16_t redirect_cserve{};
  std::string announce_list;
  int16_t rfc_min{};
  std::string norm_color;
  std::string rfc_hilite;
  std::string quote_hilite;
  std::string quote_chars;
  int16_t confirm_unsub{};  // list default: 1 when UNSUBSCRIBE from the Internet waits

  // Derived when GateWayPO and ListProcName are read: their first entries.
  std::string primary_gateway_po = "Mailvane";
  std::string primary_list_proc_name = "PostMaster";

  // Highlight codes built after the configuration has been read.
  std::string rfc_highlight;     // "^C" + RFCHilite
  std::string quote_highlight;   // "^C" + QuoteHilite
  std::string normal_highlight;  // "^C" + NormColor
  void BuildHighlightCodes();
};

// One list of the list table.
struct ListEntry {
  std::string name;
  std::string description;
  std::string owner;
  std::string file;
  std::string type;
  std::string archive;
  std::string reply;
  int16_t deny_receipt = 0;
  int16_t max_lines = 0;
  int16_t acknowledge = 0;
  std::string copy_method;
  std::string forward_prefix;
  int16_t empty_digest = 0;
  std::string force_priority;
  // 1: an UNSUBSCRIBE from the Internet waits for its confirmation.
  int16_t confirm_unsub = 1;

  // The fields a new list takes from the global settings of the same
  // names (the list keys that follow a setting).
  void TakeGlobalDefaults(const Settings& settings);
};

struct Config {
  Settings settings;
  // Lists numbered from 1: list number n is lists[n - 1].
  std::vector<ListEntry> lists;
  // Lists of a hand-edited Mailvane.ini whose names are no plain names:
  // kept only to be written back, so that no lookup, listing or posting
  // ever meets them.
  std::vector<ListEntry> set_aside_lists;
  // Subject patterns, upper-cased.
  std::vector<std::string> kill_subjects;
  std::vector<std::string> admin_subjects;

  // To be called after the names or the order of the lists change; the
  // name lookups keep an index that this renews.
  void ListsChanged() { ++generation; }
  // To be called after one list was added at the end of the table: a
  // current name index takes it in without being built again.
  void ListAppended();
  // Removes list number from the table; the name index is built anew at
  // the next look-up.
  void RemoveListEntry(int64_t number);

  // The name index of the lookups (name in any case to list number).
  struct NameIndex {
    uint64_t generation = ~uint64_t{0};
    size_t size = 0;
    ListNameIndex numbers;
  };
  mutable NameIndex name_index;
  uint64_t generation = 0;
  ListEntry& list(int64_t number) { return lists[number - 1]; }
  const ListEntry& list(int64_t number) const { return lists[number - 1]; }
};

// A limit setting as a count: 0, a negative or a non-finite value stands
// for no limit (UINT64_MAX).
uint64_t LimitOf(float setting);

// The effective layout of the list table in Mailvane.ini: "O" and "B" as
// they are, every other letter read and written as "N".
char ListLayout(const Settings& settings);

}  // namespace mailvane

#endif  // MAILVANE_CONFIG_SETTINGS_H_
