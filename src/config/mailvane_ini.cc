#include "config/mailvane_ini.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "config/list_table.h"
#include "support/backup_rewrite.h"
#include "support/error_policy.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {
namespace {

// ----------------------------------------------------------- line rules

enum class Length { kMoreThan, kExactly, kAtLeast };

// What is wrong with a value the rule takes, "" when nothing is.
using ValueCheck = std::string (*)(std::string_view value);

template <typename Target>
struct Rule {
  std::string_view prefix;  // upper case
  Length length;
  size_t n;
  void (*apply)(Target&, std::string_view line);
  ValueCheck check = nullptr;
};

// ------------------------------------------------------------ value checks

std::string FlagCheck(std::string_view value) {
  if (value == "0" || value == "1") return "";
  return "value \"" + std::string(value) + "\" is neither 0 nor 1; read as " +
         (value.empty() || value.back() != '1' ? "0" : "1");
}
bool HasNumber(std::string_view value) {
  const std::string text = TrimLeadingBlanks(value);
  return !text.empty() &&
         (std::isdigit(static_cast<unsigned char>(text[0])) ||
          (text.size() > 1 && (text[0] == '-' || text[0] == '+' || text[0] == '.')));
}
std::string NumberCheck(std::string_view value) {
  if (!HasNumber(value)) return "value \"" + std::string(value) + "\" is not a number; read as 0";
  if (LeadingNumber(value) < 0) return "value " + std::string(value) + " is below 0";
  return "";
}
// A limit: a number of 0 or more (0 lifts it); anything else keeps the
// default, so that a mistyped value never lifts a limit.
std::string LimitCheck(std::string_view value) {
  if (!HasNumber(value) || !(LeadingNumber(value) >= 0)) {
    return "value \"" + std::string(value) + "\" is not a number of 0 or more; ignored";
  }
  return "";
}
std::string PositiveCheck(std::string_view value) {
  if (!HasNumber(value) || LeadingNumber(value) <= 0) {
    return "value \"" + std::string(value) + "\" is not above 0; ignored";
  }
  return "";
}
template <const char* kLetters>
std::string LetterCheck(std::string_view value) {
  const std::string letter = ToUpper(value.substr(0, 1));
  if (letter.size() == 1 && std::string_view(kLetters).find(letter[0]) != std::string_view::npos) {
    return "";
  }
  return "value \"" + std::string(value) + "\" is not one of the letters " + kLetters;
}
constexpr char kLayouts[] = "NOB";
constexpr char kExportMethods[] = "SI";
constexpr char kLogTypes[] = "SDN";
constexpr char kPriorities[] = "LNUH";
std::string DateCheck(std::string_view value) {
  const std::string date = TrimLeadingBlanks(value);
  bool ok = date.size() == 10 && date[2] == '-' && date[5] == '-';
  for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    ok = ok && std::isdigit(static_cast<unsigned char>(date[i]));
  }
  return ok ? "" : "value \"" + std::string(value) + "\" is not a date mm-dd-yyyy";
}

bool LengthMet(Length length, size_t n, size_t size) {
  switch (length) {
    case Length::kMoreThan:
      return size > n;
    case Length::kExactly:
      return size == n;
    case Length::kAtLeast:
      return size >= n;
  }
  return false;
}

// The line from its character n+1 on.
std::string Rest(std::string_view line, size_t n) {
  return n < line.size() ? std::string(line.substr(n)) : std::string();
}
// Character n (from 1) as a one-character text.
std::string Char(std::string_view line, size_t n) {
  return n >= 1 && n <= line.size() ? std::string(1, line[n - 1]) : std::string();
}
std::string UpperChar(std::string_view line, size_t n) { return ToUpper(Char(line, n)); }
int16_t Flag(std::string_view line) { return !line.empty() && line.back() == '1' ? 1 : 0; }
float Number(std::string_view line, size_t n) { return ToSingle(LeadingNumber(Rest(line, n))); }
void SetIfPositive(float& target, float value) {
  if (value > 0) target = value;
}
void SetLimit(float& target, std::string_view value) {
  if (LimitCheck(value).empty()) target = ToSingle(LeadingNumber(value));
}

using S = Settings;
const Rule<S> kSettingRules[] = {
    {"INIFORMAT=", Length::kMoreThan, 10,
     [](S& s, std::string_view l) { s.INIFormat = UpperChar(l, 11); }, LetterCheck<kLayouts>},
    {"EXPORTMETHOD=", Length::kMoreThan, 13,
     [](S& s, std::string_view l) { s.ExportMethod = UpperChar(l, 14); },
     LetterCheck<kExportMethods>},
    {"DENYRECEIPT", Length::kExactly, 13, [](S& s, std::string_view l) { s.DenyReceipt = Flag(l); },
     FlagCheck},
    {"FORCELOWPRIORITY", Length::kExactly, 18,
     [](S& s, std::string_view l) { s.ForcePriority = Flag(l) ? "L" : ""; }, FlagCheck},
    {"FORCEPRIORITY=", Length::kMoreThan, 14,
     [](S& s, std::string_view l) { s.ForcePriority = UpperChar(l, 15); },
     LetterCheck<kPriorities>},
    {"MAXLINES=", Length::kMoreThan, 9, [](S& s, std::string_view l) { s.MaxLines = Number(l, 9); },
     NumberCheck},
    {"MAXLISTDEPTH=", Length::kMoreThan, 13,
     [](S& s, std::string_view l) { s.MaxListDepth = Number(l, 13); }, NumberCheck},
    {"ACKNOWLEDGE=", Length::kExactly, 13,
     [](S& s, std::string_view l) { s.Acknowledge = Flag(l); }, FlagCheck},
    {"BLINDCOPY=", Length::kExactly, 11,
     [](S& s, std::string_view l) { s.CopyMethod = Flag(l) ? "B" : "C"; }, FlagCheck},
    {"COPYMETHOD=", Length::kExactly, 12,
     [](S& s, std::string_view l) { s.CopyMethod = UpperChar(l, 12); }},
    {"REDIRECTCSERVE", Length::kExactly, 16,
     [](S& s, std::string_view l) { s.RedirectCserve = Flag(l); }, FlagCheck},
    {"OPENCREATION", Length::kExactly, 14,
     [](S& s, std::string_view l) { s.OpenCreation = Flag(l); }, FlagCheck},
    {"SUPPRESSFOOTER=", Length::kExactly, 16,
     [](S& s, std::string_view l) { s.SuppressFooter = Flag(l); }, FlagCheck},
    {"BREAKLOOP", Length::kExactly, 11, [](S& s, std::string_view l) { s.BreakLoop = Flag(l); },
     FlagCheck},
    {"FORWARDPREFIX", Length::kMoreThan, 14,
     [](S& s, std::string_view l) { s.ForwardPrefix = Rest(l, 14); }},
    {"NEXTLISTNO", Length::kMoreThan, 11,
     [](S& s, std::string_view l) { SetIfPositive(s.NextListNo, Number(l, 11)); }, PositiveCheck},
    {"DEFAULTLANGUAGE=", Length::kMoreThan, 16,
     [](S& s, std::string_view l) { s.DefaultLanguage = Rest(l, 16); }},
    {"RESOURCECACHESIZE=", Length::kMoreThan, 18,
     [](S& s, std::string_view l) { SetIfPositive(s.ResourceCacheSize, Number(l, 18)); },
     PositiveCheck},
    {"GATEWAYPO", Length::kMoreThan, 10,
     [](S& s, std::string_view l) {
       s.GateWayPO = Rest(l, 10);
       s.PrimaryGateWayPO = FirstCommaEntry(s.GateWayPO);
     }},
    {"SMTPGATEWAY=", Length::kMoreThan, 12,
     [](S& s, std::string_view l) { s.SMTPGateWay = Rest(l, 12); }},
    {"GATEWAYDOMAIN=", Length::kMoreThan, 14,
     [](S& s, std::string_view l) { s.GateWayDomain = Rest(l, 14); }},
    {"LISTPROCNAME=", Length::kMoreThan, 13,
     [](S& s, std::string_view l) {
       s.ListProcName = Rest(l, 13);
       s.PrimaryListProcName = FirstCommaEntry(s.ListProcName);
     }},
    {"INDEXCOMMAND=", Length::kAtLeast, 13,
     [](S& s, std::string_view l) { s.IndexCommand = Rest(l, 13); }},
    {"SEARCHCOMMAND=", Length::kAtLeast, 14,
     [](S& s, std::string_view l) { s.SearchCommand = Rest(l, 14); }},
    {"SUPERUSER=", Length::kMoreThan, 10,
     [](S& s, std::string_view l) { s.SuperUser = Rest(l, 10); }},
    {"ADDRESSLIMIT=", Length::kMoreThan, 13,
     [](S& s, std::string_view l) { SetIfPositive(s.AddressLimit, Number(l, 13)); }, PositiveCheck},
    {"LOGTYPE", Length::kMoreThan, 8,
     [](S& s, std::string_view l) {
       std::string type = UpperChar(l, 9);
       s.LogType = (type == "S" || type == "D" || type == "N") ? type : "S";
     },
     LetterCheck<kLogTypes>},
    {"LOGLEVEL=", Length::kMoreThan, 9, [](S& s, std::string_view l) { s.LogLevel = Number(l, 9); },
     NumberCheck},
    {"LOGSCREEN=", Length::kMoreThan, 10,
     [](S& s, std::string_view l) { s.LogScreen = Number(l, 10); }, NumberCheck},
    {"MAXREPLYSIZE=", Length::kMoreThan, 13,
     [](S& s, std::string_view l) { SetLimit(s.MaxReplySize, Rest(l, 13)); }, LimitCheck},
    {"MAXPUTSIZE=", Length::kMoreThan, 11,
     [](S& s, std::string_view l) { SetLimit(s.MaxPutSize, Rest(l, 11)); }, LimitCheck},
    {"MAXPUTFILES=", Length::kMoreThan, 12,
     [](S& s, std::string_view l) { SetLimit(s.MaxPutFiles, Rest(l, 12)); }, LimitCheck},
    {"MAXPUTSIZEPERDAY=", Length::kMoreThan, 17,
     [](S& s, std::string_view l) { SetLimit(s.MaxPutSizePerDay, Rest(l, 17)); }, LimitCheck},
    {"MAXPUTFILESPERDAY=", Length::kMoreThan, 18,
     [](S& s, std::string_view l) { SetLimit(s.MaxPutFilesPerDay, Rest(l, 18)); }, LimitCheck},
    {"LASTDIGEST=", Length::kMoreThan, 11,
     [](S& s, std::string_view l) { s.LastDigest = Rest(l, 11); }, DateCheck},
    {"FIRSTDIGEST=", Length::kMoreThan, 12,
     [](S& s, std::string_view l) { s.FirstDigest = TrimLeadingBlanks(Rest(l, 12)); }, DateCheck},
    {"EMPTYDIGEST=", Length::kExactly, 13,
     [](S& s, std::string_view l) { s.EmptyDigest = Flag(l); }, FlagCheck},
    {"ANNOUNCELIST=", Length::kMoreThan, 13,
     [](S& s, std::string_view l) {
       s.AnnounceList = Rest(l, 13);
       if (s.AnnounceList == "0") s.AnnounceList.clear();
     }},
    {"RFCMIN", Length::kExactly, 8, [](S& s, std::string_view l) { s.RFCMin = Flag(l); },
     FlagCheck},
    {"NORMCOLOR", Length::kExactly, 12,
     [](S& s, std::string_view l) { s.NormColor = Rest(l, 10); }},
    {"RFCHILITE", Length::kExactly, 12,
     [](S& s, std::string_view l) { s.RFCHilite = Rest(l, 10); }},
    {"QUOTEHILITE", Length::kExactly, 14,
     [](S& s, std::string_view l) { s.QuoteHilite = Rest(l, 12); }},
    {"QUOTECHARS", Length::kAtLeast, 11,
     [](S& s, std::string_view l) { s.QuoteChars = Rest(l, 11); }},
};

using L = ListEntry;
const Rule<L> kListRules[] = {
    {"DESCRIPTION=", Length::kMoreThan, 12,
     [](L& e, std::string_view l) { e.Description = Rest(l, 12); }},
    {"OWNER=", Length::kMoreThan, 6, [](L& e, std::string_view l) { e.Owner = Rest(l, 6); }},
    {"FILE=", Length::kMoreThan, 5, [](L& e, std::string_view l) { e.File = Rest(l, 5); }},
    {"TYPE=", Length::kMoreThan, 5, [](L& e, std::string_view l) { e.Type = Char(l, 6); }},
    {"REPLY=", Length::kMoreThan, 6, [](L& e, std::string_view l) { e.Reply = Rest(l, 6); }},
    {"ARCHIVE=", Length::kMoreThan, 8, [](L& e, std::string_view l) { e.Archive = Char(l, 9); }},
    {"DENYRECEIPT=", Length::kExactly, 13,
     [](L& e, std::string_view l) { e.DenyReceipt = Flag(l); }, FlagCheck},
    {"FORCEPRIORITY=", Length::kAtLeast, 14,
     [](L& e, std::string_view l) { e.ForcePriority = Char(l, 15); }},
    {"MAXLINES=", Length::kMoreThan, 9,
     [](L& e, std::string_view l) { e.MaxLines = RoundToInt16(LeadingNumber(Rest(l, 9))); },
     NumberCheck},
    {"SETACK=", Length::kExactly, 8, [](L& e, std::string_view l) { e.Acknowledge = Flag(l); },
     FlagCheck},
    {"ACKNOWLEDGE=", Length::kExactly, 13,
     [](L& e, std::string_view l) { e.Acknowledge = Flag(l); }, FlagCheck},
    {"COPYMETHOD=", Length::kExactly, 12,
     [](L& e, std::string_view l) { e.CopyMethod = Char(l, 12); }},
    {"FORWARDPREFIX=", Length::kAtLeast, 14,
     [](L& e, std::string_view l) { e.ForwardPrefix = Rest(l, 14); }},
    {"EMPTYDIGEST=", Length::kExactly, 13,
     [](L& e, std::string_view l) { e.EmptyDigest = Flag(l); }, FlagCheck},
};

// The key a rule reads: its prefix without the "=".
std::string_view RuleKey(std::string_view prefix) {
  return EndsWith(prefix, "=") ? prefix.substr(0, prefix.size() - 1) : prefix;
}

// Why a line that no rule reads, or one that reads its key without the
// "=" right after it, is not taken.
template <typename Target, size_t N>
std::string NotASetting(const Rule<Target> (&rules)[N], std::string_view line) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return "not a setting (no \"=\"); ignored";
  const std::string key = TrimBlanks(line.substr(0, equals));
  for (const Rule<Target>& rule : rules) {
    if (EqualsIgnoreCase(key, RuleKey(rule.prefix))) {
      return "blanks around \"=\" after " + key + "; ignored";
    }
  }
  return "unknown key \"" + key + "\"; ignored";
}

// Applies the rule that reads the line, and says what is wrong with a line
// that looks like a setting and is not taken as written ("" for none).
// Lines of the forms the program writes read as the rules say; a line
// whose key is not followed directly by "=" is not taken, as its value
// would be read with the blanks or the rest of a longer key.
template <typename Target, size_t N>
std::string ApplyRules(const Rule<Target> (&rules)[N], Target& target, std::string_view line,
                       std::string_view upper) {
  for (const Rule<Target>& rule : rules) {
    if (!StartsWith(upper, rule.prefix)) continue;
    const size_t key_size = RuleKey(rule.prefix).size();
    if (line.size() <= key_size || line[key_size] != '=') return NotASetting(rules, line);
    const std::string_view value = line.substr(key_size + 1);
    if (!LengthMet(rule.length, rule.n, line.size())) {
      // An empty value keeps the setting, as written for empty texts.
      if (value.empty()) return "";
      return "value \"" + std::string(value) + "\" of " + std::string(line.substr(0, key_size)) +
             " has the wrong length; ignored";
    }
    rule.apply(target, line);
    if (rule.check == nullptr) return "";
    const std::string problem = rule.check(value);
    return problem.empty() ? "" : std::string(line.substr(0, key_size)) + ": " + problem;
  }
  // Empty lines and comments (";") are no settings, and meant not to be.
  return line.empty() || line.front() == ';' ? "" : NotASetting(rules, line);
}

// -------------------------------------------------------- section headers

enum class Section { kNone, kSettings, kLists, kKill, kAdmin, kList };

bool IsListSectionHeader(std::string_view upper, const Settings& settings) {
  return ListLayout(settings) != 'O' && StartsWith(upper, "[LIST ") && EndsWith(upper, "]");
}

// The section a header line opens, or kNone for a line that is not a
// header the reading recognises.
Section HeaderSection(std::string_view upper, const Settings& settings) {
  if (IsListSectionHeader(upper, settings)) return Section::kList;
  if (StartsWith(upper, "[LISTS]")) return Section::kLists;
  if (StartsWith(upper, "[CONFIG]") || StartsWith(upper, "[OPTIONS]") ||
      StartsWith(upper, "[MISC]")) {
    return Section::kSettings;
  }
  if (StartsWith(upper, "[KILL SUBJECTS]")) return Section::kKill;
  if (StartsWith(upper, "[ADMIN SUBJECTS]")) return Section::kAdmin;
  return Section::kNone;
}

struct Counts {
  size_t lists = 0;
  size_t kill = 0;
  size_t admin = 0;
};

// Pass 1: the settings, and how many lists and patterns the file holds.
Counts CountAndReadSettings(Services& sv, TraceScope& trace, Settings& s,
                            std::vector<IniProblem>& problems) {
  Counts counts;
  std::unique_ptr<InputFile> in = sv.fs.OpenRead(kIniFileName);
  Section current = Section::kNone;
  std::string line;
  int64_t number = 0;
  while (in->ReadLine(line)) {
    ++number;
    std::string upper = ToUpper(line);
    Section header = HeaderSection(upper, s);
    if (header == Section::kList) {
      ++counts.lists;
      current = Section::kNone;
    } else if (header != Section::kNone) {
      current = header;
    } else if (current == Section::kLists) {
      if (!line.empty() && ListLayout(s) != 'B') ++counts.lists;
    } else if (current == Section::kKill) {
      if (!line.empty()) ++counts.kill;
    } else if (current == Section::kAdmin) {
      if (!line.empty()) ++counts.admin;
    } else if (current == Section::kSettings) {
      trace.Label("readINImiscsect");
      std::string problem = ApplyRules(kSettingRules, s, line, upper);
      if (!problem.empty()) problems.push_back({number, std::move(problem)});
    }
  }
  return counts;
}

void FillFromListsLine(ListEntry& entry, std::string_view line, const Settings& s) {
  std::vector<std::string> items = SplitItems(line);
  items.resize(7);
  entry.Name = items[0];
  entry.Description = items[1];
  entry.Owner = items[2];
  entry.Reply = items[3];
  entry.File = items[4];
  // One letter each, as a list section reads them.
  entry.Type = items[5].substr(0, 1);
  entry.Archive = items[6].substr(0, 1);
  if (entry.Type.empty()) entry.Type = "O";
  if (entry.Archive.empty()) entry.Archive = "U";
  if (entry.Reply.empty()) entry.Reply = "Poster";
  entry.TakeGlobalDefaults(s);
}

// Pass 2: the list table and the subject patterns.
void ReadTables(Services& sv, Config& config, std::vector<IniProblem>& problems) {
  const Settings& s = config.settings;
  std::unique_ptr<InputFile> in = sv.fs.OpenRead(kIniFileName);
  std::vector<bool> placed(config.lists.size(), false);
  std::vector<bool> from_lists_line(config.lists.size(), false);
  // A list that only its section names and that has no Type= line is
  // taken as closed, as it acts: a [Lists] line written for it would
  // otherwise read back as an open list. Where [Lists] lines are written,
  // its empty archive and reply type take a new list's defaults, as the
  // next read of that line would. A double quote that a hand-made file
  // left inside an item is dropped: the [Lists] line is written with
  // quoted items, where it would end the item and rename the list.
  auto finish_list_entries = [&] {
    const bool lists_lines_written = ListLayout(s) != 'N';
    for (size_t i = 0; i < config.lists.size(); ++i) {
      ListEntry& entry = config.lists[i];
      for (std::string* item : {&entry.Name, &entry.Description, &entry.Owner, &entry.Reply,
                                &entry.File, &entry.Type, &entry.Archive}) {
        std::erase(*item, '"');
      }
      if (entry.Name.empty()) continue;
      if (entry.Type.empty()) entry.Type = from_lists_line[i] ? "O" : "C";
      if (lists_lines_written) {
        if (entry.Archive.empty()) entry.Archive = "U";
        if (entry.Reply.empty()) entry.Reply = "Poster";
      }
    }
  };
  size_t kill_filled = 0;
  size_t admin_filled = 0;
  Section current = Section::kNone;
  ListEntry* section_entry = nullptr;
  std::string line;
  // A header line that ended a [Lists] section, still to be handled.
  bool pending = false;
  int64_t number = 0;
  while (pending || in->ReadLine(line)) {
    if (!pending) ++number;
    pending = false;
    std::string upper = ToUpper(line);
    Section header = HeaderSection(upper, s);
    if (header != Section::kNone) section_entry = nullptr;
    if (header == Section::kLists) {
      current = Section::kNone;
      if (config.lists.empty()) continue;
      // The [Lists] lines fill entries 1, 2, ... up to the list count; a
      // header recognised above ends them early.
      size_t k = 0;
      while (k < config.lists.size()) {
        if (!in->ReadLine(line)) {
          ReportBadRead(sv);
          finish_list_entries();
          return;
        }
        ++number;
        if (HeaderSection(ToUpper(line), s) != Section::kNone) {
          pending = true;
          break;
        }
        if (line.empty()) continue;
        from_lists_line[k] = true;
        FillFromListsLine(config.lists[k++], line, s);
      }
      continue;
    }
    if (header == Section::kList) {
      current = Section::kList;
      std::string name = line.substr(6, line.size() - 7);
      // The first list of this name that no section has filled yet, else
      // a free entry, else the last list of this name: two lists of one
      // name each keep their own section.
      for (size_t i = 0; i < config.lists.size() && section_entry == nullptr; ++i) {
        if (!placed[i] && config.lists[i].Name == name) {
          section_entry = &config.lists[i];
          placed[i] = true;
        }
      }
      if (section_entry == nullptr) {
        for (size_t i = 0; i < config.lists.size(); ++i) {
          if (!placed[i] && config.lists[i].Name.empty()) {
            placed[i] = true;
            section_entry = &config.lists[i];
            section_entry->Name = name;
            section_entry->TakeGlobalDefaults(s);
            break;
          }
        }
      }
      for (size_t i = config.lists.size(); section_entry == nullptr && i-- > 0;) {
        if (config.lists[i].Name == name) section_entry = &config.lists[i];
      }
    } else if (header != Section::kNone) {
      current = header;
    } else if (current == Section::kKill) {
      if (!line.empty() && kill_filled < config.kill_subjects.size()) {
        config.kill_subjects[kill_filled++] = upper;
      }
    } else if (current == Section::kAdmin) {
      if (!line.empty() && admin_filled < config.admin_subjects.size()) {
        config.admin_subjects[admin_filled++] = upper;
      }
    } else if (current == Section::kList && section_entry != nullptr) {
      std::string problem = ApplyRules(kListRules, *section_entry, line, upper);
      if (!problem.empty()) problems.push_back({number, std::move(problem)});
    }
  }
  finish_list_entries();
}

// Moves the lists whose names are no plain names out of the list table.
void SetAsideUnplainNames(Config& config) {
  config.set_aside_lists.clear();
  std::erase_if(config.lists, [&](const ListEntry& entry) {
    if (IsPlainListName(entry.Name)) return false;
    config.set_aside_lists.push_back(entry);
    return true;
  });
}

}  // namespace

void ReadINI(Services& sv, Config& config, std::vector<IniProblem>* problems) {
  TraceScope trace(sv.trace, "ReadINI", "ri_ret");
  std::vector<IniProblem> found;
  Counts counts = CountAndReadSettings(sv, trace, config.settings, found);
  // The log and the trace follow the settings from here on, as every
  // later line of this run does.
  const Settings& read = config.settings;
  sv.log.Configure(read.LogLevel, read.LogScreen, read.LogType);
  config.lists.assign(counts.lists, ListEntry());
  config.kill_subjects.assign(counts.kill, std::string());
  config.admin_subjects.assign(counts.admin, std::string());
  if (counts.lists > 0 || counts.kill > 0 || counts.admin > 0) {
    trace.Label("reopen_arrayreadINI");
    ReadTables(sv, config, found);
  }
  if (problems != nullptr) {
    std::stable_sort(found.begin(), found.end(),
                     [](const IniProblem& a, const IniProblem& b) { return a.line < b.line; });
    *problems = std::move(found);
  }
  SetAsideUnplainNames(config);
  config.ListsChanged();
  Settings& s = config.settings;
  if (IsFile(sv, s.DefaultLanguage + ".LRI") == 0) s.DefaultLanguage.clear();
}

// ----------------------------------------------------------------- write

namespace {

std::string FlagText(int16_t flag) { return std::to_string(flag); }

}  // namespace

void ReWriteINI(Services& sv, Config& config) {
  TraceScope trace(sv.trace, "ReWriteINI", "rw_ret");
  const Settings& s = config.settings;
  AtomicFile file(sv.fs, kIniFileName);
  OutputFile& out = file.out();
  auto put = [&out](std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    line += value;
    out.WriteLine(line);
  };

  out.WriteLine("[Config]");
  if (s.INIFormat != "N") put("INIFormat", s.INIFormat);
  put("GateWayPO", s.GateWayPO);
  put("GateWayDomain", s.GateWayDomain);
  put("SMTPGateWay", s.SMTPGateWay);
  put("ExportMethod", s.ExportMethod);
  put("DefaultLanguage", s.DefaultLanguage);
  put("ResourceCacheSize", PlainNumber(s.ResourceCacheSize));
  if (s.SuppressFooter == 1) put("SuppressFooter", "1");
  put("ListProcName", s.ListProcName);
  put("IndexCommand", s.IndexCommand);
  put("SearchCommand", s.SearchCommand);
  put("SuperUser", s.SuperUser);
  put("AddressLimit", PlainNumber(s.AddressLimit));
  put("NextListNo", PlainNumber(s.NextListNo));
  put("MaxListDepth", PlainNumber(s.MaxListDepth));
  put("FirstDigest", s.FirstDigest);
  put("LastDigest", s.LastDigest);
  put("LogType", s.LogType);
  put("LogLevel", PlainNumber(s.LogLevel));
  put("LogScreen", PlainNumber(s.LogScreen));
  const Settings defaults;
  auto put_changed = [&put](std::string_view key, float value, float default_value) {
    if (value != default_value) put(key, PlainNumber(value));
  };
  put_changed("MaxReplySize", s.MaxReplySize, defaults.MaxReplySize);
  put_changed("MaxPutSize", s.MaxPutSize, defaults.MaxPutSize);
  put_changed("MaxPutFiles", s.MaxPutFiles, defaults.MaxPutFiles);
  put_changed("MaxPutSizePerDay", s.MaxPutSizePerDay, defaults.MaxPutSizePerDay);
  put_changed("MaxPutFilesPerDay", s.MaxPutFilesPerDay, defaults.MaxPutFilesPerDay);
  out.WriteLine("");

  out.WriteLine("[Options]");
  put("OpenCreation", FlagText(s.OpenCreation));
  put("BreakLoop", FlagText(s.BreakLoop));
  put("ForwardPrefix", s.ForwardPrefix);
  put("DenyReceipt", FlagText(s.DenyReceipt));
  put("ForcePriority", s.ForcePriority);
  put("MaxLines", PlainNumber(s.MaxLines));
  put("Acknowledge", FlagText(s.Acknowledge));
  put("CopyMethod", s.CopyMethod);
  put("EmptyDigest", FlagText(s.EmptyDigest));
  put("RedirectCserve", FlagText(s.RedirectCserve));
  put("AnnounceList", s.AnnounceList);
  put("RFCMin", FlagText(s.RFCMin));
  put("NormColor", s.NormColor);
  put("RFCHilite", s.RFCHilite);
  put("QuoteHilite", s.QuoteHilite);
  put("QuoteChars", s.QuoteChars);
  out.WriteLine("");

  const char layout = ListLayout(s);
  // The set-aside lists follow the table, so that the administrator's
  // entries survive every rewrite.
  auto each_list = [&config](const auto& visit) {
    for (ListEntry& entry : config.lists) visit(entry);
    for (ListEntry& entry : config.set_aside_lists) visit(entry);
  };
  // Entries without a name are not written, so they make no sections:
  // the file reads back as it was written.
  bool has_lists = false;
  each_list([&has_lists](const ListEntry& entry) { has_lists |= !entry.Name.empty(); });
  trace.Label("rewriteINIlists");
  if (layout != 'N' && has_lists) {
    out.WriteLine("[Lists]");
    each_list([&out](ListEntry& entry) {
      // A [Lists] item ends at a comma for older readers of the file.
      entry.Description = entry.Description.substr(0, entry.Description.find(','));
      if (entry.Name.empty()) return;
      out.WriteLine(QuoteItems({entry.Name, entry.Description, entry.Owner, entry.Reply, entry.File,
                                entry.Type, entry.Archive}));
    });
    out.WriteLine("");
  }

  trace.Label("rewriteINIkillsubj");
  if (!config.kill_subjects.empty()) {
    out.WriteLine("[Kill Subjects]");
    for (const std::string& pattern : config.kill_subjects) {
      if (!pattern.empty()) out.WriteLine(pattern);
    }
  }

  trace.Label("rewriteINIadminsubj");
  if (!config.admin_subjects.empty()) {
    out.WriteLine("");
    out.WriteLine("[Admin Subjects]");
    for (const std::string& pattern : config.admin_subjects) {
      if (!pattern.empty()) out.WriteLine(pattern);
    }
  }

  trace.Label("rewriteINIlistdetails");
  if (layout != 'O' && has_lists) {
    each_list([&](const ListEntry& entry) {
      if (entry.Name.empty()) return;
      out.WriteLine("");
      out.WriteLine("[List " + entry.Name + "]");
      put("Description", entry.Description);
      put("Owner", entry.Owner);
      put("File", entry.File);
      put("Type", entry.Type);
      put("Archive", entry.Archive);
      put("Reply", entry.Reply);
      // Values equal to the global setting follow it on the next run.
      if (entry.DenyReceipt != s.DenyReceipt) {
        put("DenyReceipt", FlagText(entry.DenyReceipt));
      }
      if (static_cast<float>(entry.MaxLines) != s.MaxLines) {
        put("MaxLines", std::to_string(entry.MaxLines));
      }
      if (entry.Acknowledge != s.Acknowledge) {
        put("Acknowledge", FlagText(entry.Acknowledge));
      }
      if (entry.EmptyDigest != s.EmptyDigest) {
        put("EmptyDigest", FlagText(entry.EmptyDigest));
      }
      if (entry.CopyMethod != s.CopyMethod) put("CopyMethod", entry.CopyMethod);
      if (entry.ForwardPrefix != s.ForwardPrefix) {
        put("ForwardPrefix", entry.ForwardPrefix);
      }
      if (entry.ForcePriority != s.ForcePriority) {
        put("ForcePriority", entry.ForcePriority);
      }
    });
    out.WriteLine("");
  }
  file.Commit();
}

}  // namespace mailvane
