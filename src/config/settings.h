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
// texts, sometimes empty.
struct Settings {
  // [Config]
  std::string INIFormat = "N";
  std::string GateWayPO = "Mailvane,ListServ";
  std::string GateWayDomain;
  std::string SMTPGateWay;
  std::string ExportMethod = "S";
  std::string DefaultLanguage = "English";
  float ResourceCacheSize = 20;
  int16_t SuppressFooter = 0;
  std::string ListProcName = "Postmaster,Mailvane,Administrator,ListServ,ListProc";
  std::string IndexCommand = "dir";
  std::string SearchCommand = "grep";
  std::string SuperUser = "Administrator";
  float AddressLimit = 100;
  float NextListNo = 1;
  float MaxListDepth = 5;
  std::string FirstDigest = "01-01-1995";
  std::string LastDigest = "01-01-1995";
  std::string LogType = "S";
  float LogLevel = 4;
  float LogScreen = 2;
  // What one command mail can cause; 0 lifts a limit. Written back only
  // when they differ from these defaults.
  float MaxReplySize = 10485760;      // bytes of a reply, attachments included
  float MaxPutSize = 1048576;         // bytes PUT stores from one mail
  float MaxPutFiles = 10;             // files PUT stores from one mail
  float MaxPutSizePerDay = 10485760;  // bytes PUT stores in one day
  float MaxPutFilesPerDay = 100;      // files PUT stores in one day
  // [Options]
  int16_t OpenCreation = 1;
  int16_t BreakLoop = 1;
  std::string ForwardPrefix;
  int16_t DenyReceipt = 1;
  std::string ForcePriority = "L";
  float MaxLines = 0;
  int16_t Acknowledge = 0;
  std::string CopyMethod = "B";
  int16_t EmptyDigest = 1;
  int16_t RedirectCserve = 1;
  std::string AnnounceList;
  int16_t RFCMin = 1;
  std::string NormColor = "70";
  std::string RFCHilite = "78";
  std::string QuoteHilite = "71";
  std::string QuoteChars = ":>|";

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

  // The seven fields a new list takes from the global settings.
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

  int64_t list_count() const { return static_cast<int64_t>(lists.size()); }

  // To be called after the names or the order of the lists change; the
  // name lookups keep an index that this renews.
  void ListsChanged() { ++generation; }
  // To be called after one list was added at the end of the table: a
  // current name index takes it in without being built again.
  void ListAppended();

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
