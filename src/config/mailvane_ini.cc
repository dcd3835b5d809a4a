#include "config/mailvane_ini.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "config/key_lines.h"
#include "config/list_table.h"
#include "config/name_chains.h"
#include "support/backup_rewrite.h"
#include "support/error_policy.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {
namespace {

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
      std::string problem = ReadSettingLine(s, line);
      if (!problem.empty()) problems.push_back({number, std::move(problem)});
    }
  }
  return counts;
}

void FillFromListsLine(ListEntry& entry, std::string_view line, const Settings& s) {
  std::vector<std::string> items = SplitItems(line);
  items.resize(7);
  entry.name = items[0];
  entry.description = items[1];
  entry.owner = items[2];
  entry.reply = items[3];
  entry.file = items[4];
  // One letter each, as a list section reads them.
  entry.type = items[5].substr(0, 1);
  entry.archive = items[6].substr(0, 1);
  if (entry.type.empty()) entry.type = "O";
  if (entry.archive.empty()) entry.archive = "U";
  if (entry.reply.empty()) entry.reply = "Poster";
  entry.TakeGlobalDefaults(s);
}

// Pass 2: the list table and the subject patterns, into the tables that
// pass 1 sized.
class TableReader {
 public:
  TableReader(Services& sv, Config& config, std::vector<IniProblem>& problems)
      : sv_(sv),
        config_(config),
        problems_(problems),
        in_(sv.fs.OpenRead(kIniFileName)),
        placed_(config.lists.size(), false),
        from_lists_line_(config.lists.size(), false) {}

  void Read() {
    // A header line that ended a [Lists] section, still to be handled.
    bool pending = false;
    while (pending || NextLine()) {
      pending = false;
      const std::string upper = ToUpper(line_);
      const Section header = HeaderSection(upper, settings());
      if (header != Section::kNone) section_entry_ = nullptr;
      if (header == Section::kLists) {
        current_ = Section::kNone;
        const ListsEnd end = ReadListsLines();
        if (end == ListsEnd::kEndOfFile) {
          ReportBadRead(sv_);
          break;
        }
        pending = end == ListsEnd::kHeader;
      } else if (header == Section::kList) {
        current_ = Section::kList;
        section_entry_ = SectionEntry(line_.substr(6, line_.size() - 7));
      } else if (header != Section::kNone) {
        current_ = header;
      } else {
        TakeLine(upper);
      }
    }
    FinishListEntries();
  }

 private:
  enum class ListsEnd { kCounted, kHeader, kEndOfFile };

  const Settings& settings() const { return config_.settings; }

  bool NextLine() {
    if (!in_->ReadLine(line_)) return false;
    ++number_;
    return true;
  }

  // The [Lists] lines fill entries 1, 2, ... up to the list count; a
  // header recognised by the reading ends them early.
  ListsEnd ReadListsLines() {
    size_t k = 0;
    while (k < config_.lists.size()) {
      if (!NextLine()) return ListsEnd::kEndOfFile;
      if (HeaderSection(ToUpper(line_), settings()) != Section::kNone) return ListsEnd::kHeader;
      if (line_.empty()) continue;
      from_lists_line_[k] = true;
      index_current_ = false;
      FillFromListsLine(config_.lists[k++], line_, settings());
    }
    return ListsEnd::kCounted;
  }

  // The entry a list section fills: the first list of this name that no
  // section has filled yet, else a free entry, else the last list of
  // this name; two lists of one name each keep their own section.
  ListEntry* SectionEntry(const std::string& name) {
    std::vector<ListEntry>& lists = config_.lists;
    if (!index_current_) BuildNameIndex();
    const int32_t unplaced =
        by_name_.TakeUnplaced(name, [&](int32_t i) { return static_cast<bool>(placed_[i]); });
    if (unplaced >= 0) {
      placed_[unplaced] = true;
      return &lists[unplaced];
    }
    while (next_free_ < lists.size() && (placed_[next_free_] || !lists[next_free_].name.empty())) {
      ++next_free_;
    }
    if (next_free_ < lists.size()) {
      const size_t i = next_free_++;
      placed_[i] = true;
      lists[i].name = name;
      lists[i].TakeGlobalDefaults(settings());
      by_name_.Add(static_cast<int32_t>(i));
      return &lists[i];
    }
    const int32_t last = by_name_.Last(name);
    return last < 0 ? nullptr : &lists[last];
  }

  // Indexes the entries by name as they stand; a [Lists] section read
  // since renames entries, so it asks for a new index.
  void BuildNameIndex() {
    by_name_.Build(config_.lists);
    next_free_ = 0;
    index_current_ = true;
  }

  // A line that is no header, in the section it belongs to.
  void TakeLine(const std::string& upper) {
    if (current_ == Section::kKill) {
      if (!line_.empty() && kill_filled_ < config_.kill_subjects.size()) {
        config_.kill_subjects[kill_filled_++] = upper;
      }
    } else if (current_ == Section::kAdmin) {
      if (!line_.empty() && admin_filled_ < config_.admin_subjects.size()) {
        config_.admin_subjects[admin_filled_++] = upper;
      }
    } else if (current_ == Section::kList && section_entry_ != nullptr) {
      std::string problem = ReadListKeyLine(*section_entry_, line_);
      if (!problem.empty()) problems_.push_back({number_, std::move(problem)});
    }
  }

  // A list that only its section names and that has no Type= line is
  // taken as closed, as it acts: a [Lists] line written for it would
  // otherwise read back as an open list. Where [Lists] lines are written,
  // its empty archive and reply type take a new list's defaults, as the
  // next read of that line would. A double quote that a hand-made file
  // left inside an item is dropped: the [Lists] line is written with
  // quoted items, where it would end the item and rename the list.
  void FinishListEntries() {
    const bool lists_lines_written = ListLayout(settings()) != 'N';
    for (size_t i = 0; i < config_.lists.size(); ++i) {
      ListEntry& entry = config_.lists[i];
      for (std::string* item : {&entry.name, &entry.description, &entry.owner, &entry.reply,
                                &entry.file, &entry.type, &entry.archive}) {
        std::erase(*item, '"');
      }
      if (entry.name.empty()) continue;
      if (entry.type.empty()) entry.type = from_lists_line_[i] ? "O" : "C";
      if (lists_lines_written) {
        if (entry.archive.empty()) entry.archive = "U";
        if (entry.reply.empty()) entry.reply = "Poster";
      }
    }
  }

  Services& sv_;
  Config& config_;
  std::vector<IniProblem>& problems_;
  std::unique_ptr<InputFile> in_;
  std::vector<bool> placed_;           // entries a list section has filled
  std::vector<bool> from_lists_line_;  // entries a [Lists] line has filled
  // The entries of each name, unplaced ones taken in table order.
  NameChains by_name_;
  bool index_current_ = false;  // by_name_ and next_free_ fit the entries
  size_t next_free_ = 0;        // no free entry lies before it
  size_t kill_filled_ = 0;
  size_t admin_filled_ = 0;
  Section current_ = Section::kNone;
  ListEntry* section_entry_ = nullptr;  // the entry the current section fills
  std::string line_;
  int64_t number_ = 0;  // of line_, from 1
};

// Moves the lists whose names are no plain names out of the list table.
void SetAsideUnplainNames(Config& config) {
  config.set_aside_lists.clear();
  std::erase_if(config.lists, [&](const ListEntry& entry) {
    if (IsPlainListName(entry.name)) return false;
    config.set_aside_lists.push_back(entry);
    return true;
  });
}

constexpr size_t kListsAddedInPlace = 64;

}  // namespace

void ReadIni(Services& sv, Config& config, std::vector<IniProblem>* problems) {
  TraceScope trace(sv.trace, "ReadINI", "ri_ret");
  std::vector<IniProblem> found;
  Counts counts = CountAndReadSettings(sv, trace, config.settings, found);
  // The log and the trace follow the settings from here on, as every
  // later line of this run does.
  const Settings& read = config.settings;
  sv.log.Configure(read.log_level, read.log_screen, read.log_type);
  // Room for the lists a run's CREATE commands add, so that the table is
  // not moved (and held twice) for the first of them.
  config.lists.clear();
  config.lists.reserve(counts.lists + kListsAddedInPlace);
  config.lists.resize(counts.lists);
  config.kill_subjects.assign(counts.kill, std::string());
  config.admin_subjects.assign(counts.admin, std::string());
  if (counts.lists > 0 || counts.kill > 0 || counts.admin > 0) {
    trace.Label("reopen_arrayreadINI");
    TableReader(sv, config, found).Read();
  }
  if (problems != nullptr) {
    std::stable_sort(found.begin(), found.end(),
                     [](const IniProblem& a, const IniProblem& b) { return a.line < b.line; });
    *problems = std::move(found);
  }
  SetAsideUnplainNames(config);
  config.ListsChanged();
  Settings& s = config.settings;
  if (!IsFile(sv, s.default_language + ".LRI")) s.default_language.clear();
}

// ----------------------------------------------------------------- write

namespace {

// Calls visit for every list the file holds: the table's, then the
// set-aside ones, so that the administrator's entries survive every
// rewrite. Entries without a name are not written, so they make no
// sections: the file reads back as it was written.
template <typename Visit>
void ForEachWrittenList(const Config& config, const Visit& visit) {
  for (const std::vector<ListEntry>* lists : {&config.lists, &config.set_aside_lists}) {
    for (const ListEntry& entry : *lists) {
      if (!entry.name.empty()) visit(entry);
    }
  }
}

bool HasWrittenLists(const Config& config) {
  bool any = false;
  ForEachWrittenList(config, [&any](const ListEntry&) { any = true; });
  return any;
}

// A list's description as the file holds it. Where [Lists] lines are
// written it ends at its first comma, as a [Lists] item does for older
// readers of the file, in the list's section too, so that both read back
// alike; the list in memory keeps the whole text.
std::string_view WrittenDescription(std::string_view description, char layout) {
  if (layout == 'N') return description;
  return description.substr(0, description.find(','));
}

void WriteSettingSections(OutputFile& out, const Settings& settings) {
  for (KeySection section : {KeySection::kConfig, KeySection::kOptions}) {
    out.WriteLine(section == KeySection::kConfig ? "[Config]" : "[Options]");
    for (const std::string& line : SettingLines(settings, section)) out.WriteLine(line);
    out.WriteLine("");
  }
}

void WriteListsSection(OutputFile& out, const Config& config, char layout) {
  out.WriteLine("[Lists]");
  ForEachWrittenList(config, [&](const ListEntry& entry) {
    out.WriteLine(
        QuoteItems({entry.name, std::string(WrittenDescription(entry.description, layout)),
                    entry.owner, entry.reply, entry.file, entry.type, entry.archive}));
  });
  out.WriteLine("");
}

// A subject pattern section: its header and every pattern that is not
// empty.
void WritePatterns(OutputFile& out, std::string_view header,
                   const std::vector<std::string>& patterns) {
  out.WriteLine(header);
  for (const std::string& pattern : patterns) {
    if (!pattern.empty()) out.WriteLine(pattern);
  }
}

void WriteListSections(OutputFile& out, const Config& config, char layout) {
  std::string key;  // "Key=", kept for every line
  ForEachWrittenList(config, [&](const ListEntry& entry) {
    out.WriteLine("");
    out.WriteLine("[List " + entry.name, "]");
    ForEachListKeyLine(entry, config.settings, [&](std::string_view name, std::string_view value) {
      key.assign(name);
      key += '=';
      if (name == "Description") value = WrittenDescription(value, layout);
      out.WriteLine(key, value);
    });
  });
  out.WriteLine("");
}

}  // namespace

void RewriteIni(Services& sv, const Config& config) {
  TraceScope trace(sv.trace, "ReWriteINI", "rw_ret");
  AtomicFile file(sv.fs, kIniFileName);
  OutputFile& out = file.out();
  WriteSettingSections(out, config.settings);
  const char layout = ListLayout(config.settings);
  const bool has_lists = HasWrittenLists(config);
  trace.Label("rewriteINIlists");
  if (layout != 'N' && has_lists) WriteListsSection(out, config, layout);
  trace.Label("rewriteINIkillsubj");
  if (!config.kill_subjects.empty()) WritePatterns(out, "[Kill Subjects]", config.kill_subjects);
  trace.Label("rewriteINIadminsubj");
  if (!config.admin_subjects.empty()) {
    out.WriteLine("");
    WritePatterns(out, "[Admin Subjects]", config.admin_subjects);
  }
  trace.Label("rewriteINIlistdetails");
  if (layout != 'O' && has_lists) WriteListSections(out, config, layout);
  file.Commit();
}

}  // namespace mailvane
