// The in-memory configuration of a run: the server-wide settings with
// their start-up values, the list table and the two subject pattern lists.
// Filled once by ReadINI and consulted in memory for the rest of the run.
#ifndef MAILVANE_CONFIG_SETTINGS_H_
#define MAILVANE_CONFIG_SETTINGS_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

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
  std::string INIFormat;
  std::string GateWayPO;
  std::string GateWayDomain;
  std::string SMTPGateWay;
  std::string ExportMethod;
  std::string DefaultLanguage;
  float ResourceCacheSize{};
  int16_t SuppressFooter{};
  std::string ListProcName;
  std::string IndexCommand;
  std::string SearchCommand;
  std::string SuperUser;
  float AddressLimit{};
  float NextListNo{};
  float MaxListDepth{};
  std::string FirstDigest;
  std::string LastDigest;
  std::string LogType;
  float LogLevel{};
  float LogScreen{};
  // What one command mail can cause; 0 lifts a limit. Written back only
  // when they differ from their start-up values.
  float MaxReplySize{};       // bytes of a reply, attachments included
  float MaxPutSize{};         // bytes PUT stores from one mail
  float MaxPutFiles{};        // files PUT stores from one mail
  float MaxPutSizePerDay{};   // bytes PUT stores in one day
  float MaxPutFilesPerDay{};  // files PUT stores in one day
  // Trust of mail anyone can write (from the SMTP gateway).
  float ConfirmDays{};     // days a confirmation code stays good
  int16_t ConfirmLocal{};  // 1: local senders confirm their changes too
  float BounceDays{};      // days with permanent failures that suspend a member
  float BounceWindow{};    // ... when they fall within this many days
  float MaxAutoReplies{};  // command mails answered per address and day; 0 lifts it
  // [Options]
  int16_t OpenCreation{};
  int16_t BreakLoop{};
  std::string ForwardPrefix;
  int16_t DenyReceipt{};
  std::string ForcePriority;
  float MaxLines{};
  int16_t Acknowledge{};
  std::string CopyMethod;
  int16_t EmptyDigest{};
  int16_t RedirectCserve{};
  std::string AnnounceList;
  int16_t RFCMin{};
  std::string NormColor;
  std::string RFCHilite;
  std::string QuoteHilite;
  std::string QuoteChars;
  int16_t ConfirmUnsub{};  // list default: 1 when UNSUBSCRIBE from the Internet waits

  // Derived when GateWayPO and ListProcName are read: their first entries.
  std::string PrimaryGateWayPO = "Mailvane";
  std::string PrimaryListProcName = "PostMaster";

  // Highlight codes built after the configuration has been read.
  std::string RfcHighlight;     // "^C" + RFCHilite
  std::string QuoteHighlight;   // "^C" + QuoteHilite
  std::string NormalHighlight;  // "^C" + NormColor
  void BuildHighlightCodes();
};

// One list of the list table.
struct ListEntry {
  std::string Name;
  std::string Description;
  std::string Owner;
  std::string File;
  std::string Type;
  std::string Archive;
  std::string Reply;
  int16_t DenyReceipt = 0;
  int16_t MaxLines = 0;
  int16_t Acknowledge = 0;
  std::string CopyMethod;
  std::string ForwardPrefix;
  int16_t EmptyDigest = 0;
  std::string ForcePriority;
  // 1: an UNSUBSCRIBE from the Internet waits for its confirmation.
  int16_t ConfirmUnsub = 1;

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
  // Removes list number from the table; a current name index is kept
  // current without being built again.
  void RemoveListEntry(int64_t number);

  // The name index of the lookups (upper-cased name to list number).
  struct NameIndex {
    uint64_t generation = ~uint64_t{0};
    size_t size = 0;
    std::unordered_map<std::string, int32_t> numbers;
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
