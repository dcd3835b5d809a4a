/*
 * Gathers every problem of a post office's configuration into one list, in the order found.
 * Mailvane.ini comes first, read once as raw lines and once through ReadIni: the raw lines give
 * the line numbers, the resulting Config gives the lists. If either reading fails, the check ends
 * there, since all later steps lean on both. The lists are then checked with their member files
 * and archive folders, and last the record files, whose list names are looked up in the same
 * Config.
 */
#include "app/check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "config/mailvane_ini.h"
#include "config/settings.h"
#include "gateway/proxy_file.h"
#include "lists/access_file.h"
#include "lists/digest_records.h"
#include "support/clock.h"
#include "support/command_runner.h"
#include "support/file_error.h"
#include "support/item_file.h"
#include "support/services.h"
#include "support/text.h"

namespace mailvane {
namespace {

// The item files beside Mailvane.ini: how many items a record has, and
// which item names a list that must exist (-1: none).
struct RecordFile {
  std::string_view name;
  size_t items;
  // Index into the items of a record, from 0. It must be below items, as CheckRecords indexes with
  // it once the count has matched.
  int list_item;
};
constexpr RecordFile kRecordFiles[] = {
    {kAccessFileName, 6, -1},
    {kDigestRecordsName, 4, 0},
    {kProxyFileName, 5, 0},
};

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A file base names a member file and a folder in the post office itself.
bool IsPlainFileBase(std::string_view base) {
  return !base.empty() && base != "." && base != ".." &&
         base.find_first_of(":\\/\"") == std::string_view::npos;
}

// Good for one Check: problems_ is appended to and never cleared, and config_ is filled once.
class Checker {
 public:
  // quiet_ has no stream buffer, so whatever is written to it is discarded.
  explicit Checker(FileSystem& fs) : fs_(fs), quiet_(nullptr), sv_(fs, clock_, commands_, quiet_) {}

  std::vector<CheckProblem> Check() {
    std::optional<std::vector<std::string>> ini = Lines(kIniFileName);
    if (!ini) return problems_;
    std::vector<IniProblem> read;
    try {
      ReadIni(sv_, config_, &read);
    } catch (const FileError& error) {
      Unreadable(kIniFileName, error);
      return problems_;
    }
    for (IniProblem& problem : read) {
      Add(kIniFileName, problem.line, std::move(problem.reason));
    }
    // Must follow ReadIni: the list layout and the lists come from config_.
    CheckLists(*ini);
    for (const RecordFile& file : kRecordFiles) CheckRecords(file);
    return problems_;
  }

 private:
  void Add(std::string_view file, int64_t line, std::string reason) {
    problems_.push_back({std::string(file), line, std::move(reason)});
  }
  void Unreadable(std::string_view file, const FileError& error) {
    Add(file, 0, std::string("cannot be read: ") + std::strerror(error.os_error()));
  }

  // The file's lines; nothing (and a problem) when it cannot be read.
  // A missing file is a problem only when required.
  std::optional<std::vector<std::string>> Lines(std::string_view name, bool required = true) {
    // Tested before opening, so that a missing optional file gives no problem while one that fails
    // to open or read still does.
    if (!fs_.Exists(name)) {
      if (required) Add(name, 0, "missing");
      return std::nullopt;
    }
    try {
      std::unique_ptr<InputFile> in = fs_.OpenRead(name);
      std::vector<std::string> lines;
      std::string line;
      while (in->ReadLine(line)) lines.push_back(line);
      return lines;
    } catch (const FileError& error) {
      // A failure half way drops the lines already read, so no caller checks part of a file.
      Unreadable(name, error);
      return std::nullopt;
    }
  }

  // Where each list is defined in Mailvane.ini: the lines of its section
  // headers (or of its [Lists] lines in the layouts that read those), by
  // upper-cased name, in file order.
  std::map<std::string, std::vector<int64_t>> Definitions(
      const std::vector<std::string>& ini) const {
    const char layout = ListLayout(config_.settings);
    std::map<std::string, std::vector<int64_t>> lines;
    bool in_lists = false;
    for (size_t i = 0; i < ini.size(); ++i) {
      const std::string upper = ToUpper(ini[i]);
      if (StartsWith(upper, "[")) {
        // Any other section header ends the [Lists] section, so its lines are not taken for
        // definitions.
        in_lists = StartsWith(upper, "[LISTS]");
        if (layout == 'N' && StartsWith(upper, "[LIST ") && EndsWith(upper, "]")) {
          // Drops the 6 characters of "[LIST " and the closing bracket: "[LIST SALES]" has 12
          // characters, so 5 are taken from index 6, giving "SALES".
          lines[upper.substr(6, upper.size() - 7)].push_back(static_cast<int64_t>(i + 1));
        }
      } else if (in_lists && layout != 'N' && !ini[i].empty()) {
        std::vector<std::string> items = SplitItems(ini[i]);
        lines[ToUpper(items.empty() ? "" : items[0])].push_back(static_cast<int64_t>(i + 1));
      }
    }
    return lines;
  }

  void CheckLists(const std::vector<std::string>& ini) {
    std::map<std::string, std::vector<int64_t>> definitions = Definitions(ini);
    std::map<std::string, size_t> seen;          // upper-cased name: count
    std::map<std::string, std::string> file_of;  // upper-cased file base: list
    for (const ListEntry& list : config_.lists) {
      if (list.name.empty()) continue;
      const std::string upper = ToUpper(list.name);
      const std::vector<int64_t>& at = definitions[upper];
      const size_t occurrence = seen[upper]++;
      const int64_t line = occurrence < at.size() ? at[occurrence] : 0;
      if (occurrence > 0) {
        Add(kIniFileName, line,
            "list " + Quoted(list.name) +
                " is defined more than once (names are compared "
                "without regard to case)");
      }
      CheckListFiles(list, line, file_of);
    }
    for (const ListEntry& list : config_.set_aside_lists) {
      const std::vector<int64_t>& at = definitions[ToUpper(list.name)];
      Add(kIniFileName, at.empty() ? 0 : at.front(),
          "list " + Quoted(OnOneLine(list.name)) +
              " is not used: its name holds a colon or a control character");
    }
  }

  // The order matters: a base that is empty or not plain ends the checks of this list before any
  // path is built from it.
  void CheckListFiles(const ListEntry& list, int64_t line,
                      std::map<std::string, std::string>& file_of) {
    const std::string name = Quoted(list.name);
    if (list.file.empty()) {
      Add(kIniFileName, line, "list " + name + " has no File= and so no member file");
      return;
    }
    if (!IsPlainFileBase(list.file)) {
      Add(kIniFileName, line,
          "list " + name + ": File=" + list.file + " is not a plain file name in the post office");
      return;
    }
    // emplace keeps the first list that used the base, so with lists A, B and C on one file, B and
    // C are both reported as sharing with A. Upper case makes bases that differ only in case count
    // as one.
    auto [other, fresh] = file_of.emplace(ToUpper(list.file), list.name);
    if (!fresh) {
      Add(kIniFileName, line,
          "list " + name + " shares its member file " + list.file + ".INI with list " +
              Quoted(other->second));
    }
    const std::string members = list.file + ".INI";
    // Tested here rather than left to Lines, so that the problem points at the list's line in
    // Mailvane.ini and names the list.
    if (!fs_.Exists(members)) {
      Add(kIniFileName, line, "list " + name + ": member file " + members + " is missing");
    } else if (std::optional<std::vector<std::string>> entries = Lines(members)) {
      CheckMembers(members, *entries);
    }
    if (ToUpper(list.archive) == "A" && !fs_.IsDirectory(list.file)) {
      Add(kIniFileName, line, "archived list " + name + ": folder " + list.file + " is missing");
    }
  }

  void CheckMembers(const std::string& file, const std::vector<std::string>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].find_first_of(",\"") != std::string::npos) {
        Add(file, static_cast<int64_t>(i + 1),
            "entry holds a comma or a double quote and reads as other entries");
      }
    }
  }

  void CheckRecords(const RecordFile& file) {
    // These files are optional. No lines means missing, which is fine, or unreadable, which Lines
    // has already reported.
    std::optional<std::vector<std::string>> lines = Lines(file.name, false);
    if (!lines) return;
    for (size_t i = 0; i < lines->size(); ++i) {
      const std::string& line = (*lines)[i];
      const int64_t number = static_cast<int64_t>(i + 1);
      if (line.empty()) continue;
      // An odd number of quotes, as the three in "a","b leaves one open, and the item count would
      // then mean little. The line gets this one problem and no other.
      if (std::count(line.begin(), line.end(), '"') % 2 != 0) {
        Add(file.name, number, "a double quote is not closed");
        continue;
      }
      std::vector<std::string> items = SplitItems(line);
      // Keeps the index below in range: a record with too few items never reaches it.
      if (items.size() != file.items) {
        Add(file.name, number,
            "record has " + std::to_string(items.size()) + " items, not " +
                std::to_string(file.items));
        continue;
      }
      if (file.list_item >= 0 && !KnownList(items[file.list_item])) {
        Add(file.name, number, "list " + Quoted(items[file.list_item]) + " is not defined");
      }
    }
  }

  // Looks only at config_.lists, so a record naming a list that was merely set aside is reported
  // as not defined.
  bool KnownList(std::string_view name) const {
    return std::any_of(config_.lists.begin(), config_.lists.end(),
                       [&](const ListEntry& list) { return EqualsIgnoreCase(list.name, name); });
  }

  FileSystem& fs_;
  SystemClock clock_;
  SystemCommandRunner commands_;
  std::ostream quiet_;
  // Declared after clock_, commands_ and quiet_, which its constructor is given: members are
  // initialised in the order of declaration.
  Services sv_;
  Config config_;
  std::vector<CheckProblem> problems_;
};

}  // namespace

// A fresh Checker for each call, so no problem carries over from an earlier one.
std::vector<CheckProblem> CheckPostOffice(FileSystem& fs) { return Checker(fs).Check(); }

void WriteProblems(const std::vector<CheckProblem>& problems, std::ostream& out) {
  for (const CheckProblem& problem : problems) {
    out << problem.file << ":" << problem.line << ": " << problem.reason << "\n";
  }
}

}  // namespace mailvane
