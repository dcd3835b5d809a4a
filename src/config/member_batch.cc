#include "config/member_batch.h"

#include <iterator>
#include <list>
#include <memory>
#include <unordered_map>

#include "support/address.h"
#include "support/backup_rewrite.h"
#include "support/error_policy.h"
#include "support/text.h"

namespace mailvane {
namespace {

// The new entries among the file's lines: before[i] stands right before
// line i, before[line count] after the last line.
using Inserted = std::unordered_map<size_t, std::list<std::string>>;

// The first line of a post office: an original line, or a new entry.
struct Spot {
  size_t anchor;
  bool is_new;
  std::list<std::string>::iterator entry;
};

// What ListNameAdd reads of the member file: how many lines, the first
// line of each post office, the post office of the last line.
struct FileLayout {
  size_t lines = 0;
  std::unordered_map<std::string, Spot> first;
  std::string last_post_office;
};

FileLayout ReadLayout(Services& sv, const Settings& s, const std::string& path) {
  FileLayout layout;
  auto in = sv.fs.OpenRead(path);
  std::string line;
  while (in->ReadLine(line)) {
    layout.last_post_office = EntryPostOffice(sv.trace, s, line);
    layout.first.emplace(layout.last_post_office, Spot{layout.lines, false, {}});
    ++layout.lines;
  }
  return layout;
}

// Streams the member file with the new entries in their places.
void Rewrite(Services& sv, const std::string& file, Inserted& inserted) {
  BackupRewrite rewrite(sv.fs, file + ".INI", file + ".BAK");
  InputFile& in = rewrite.old_content();
  OutputFile& out = rewrite.out();
  auto write_before = [&](size_t i) {
    auto found = inserted.find(i);
    if (found == inserted.end()) return;
    for (const std::string& entry : found->second) out.WriteLine(entry);
  };
  std::string line;
  size_t i = 0;
  while (in.ReadLine(line)) {
    write_before(i++);
    out.WriteLine(line);
  }
  write_before(i);
  rewrite.Commit();
}

}  // namespace

void ListNamesAdd(Services& sv, const Config& config, ListPlacement& placement,
                  std::string_view list_name, const std::vector<std::string>& entries) {
  TraceScope scope(sv.trace, "ListNamesAdd", "lnas_ret");
  const Settings& s = config.settings;
  const std::string file = GetListFile(sv.trace, config, list_name);
  if (entries.empty()) return;
  if (file.empty() || !sv.fs.Exists(file + ".INI")) {
    // Nothing to read: each entry as ListNameAdd alone would do it, and
    // a list without a file base takes none, as it would.
    for (const std::string& entry : entries) {
      (void)ListNameAdd(sv, config, placement, list_name, entry);
    }
    return;
  }
  FileLayout layout = ReadLayout(sv, s, file + ".INI");
  Inserted inserted;
  bool any_line = layout.lines > 0;
  bool rewritten = false;
  for (const std::string& entry : entries) {
    const std::string post_office = EntryPostOffice(sv.trace, s, entry);
    const bool appended = !placement.list_name.empty() && placement.file_base == file &&
                          EqualsIgnoreCase(list_name, placement.list_name) &&
                          EqualsIgnoreCase(post_office, placement.post_office);
    auto first = layout.first.find(post_office);
    if (appended || first == layout.first.end()) {
      std::list<std::string>& tail = inserted[layout.lines];
      tail.push_back(entry);
      layout.first.emplace(post_office, Spot{layout.lines, true, std::prev(tail.end())});
      layout.last_post_office = post_office;
      any_line = true;
      if (!appended) {
        rewritten = true;
        placement = {std::string(list_name), file, post_office};
      }
      continue;
    }
    // Before the first entry of its post office, which it becomes.
    Spot& spot = first->second;
    std::list<std::string>& before = inserted[spot.anchor];
    spot.entry = before.insert(spot.is_new ? spot.entry : before.end(), entry);
    spot.is_new = true;
    rewritten = true;
    placement = {std::string(list_name), file,
                 any_line ? layout.last_post_office : ToUpper(s.primary_gateway_po)};
  }
  if (rewritten) {
    Rewrite(sv, file, inserted);
    return;
  }
  const std::list<std::string>& added = inserted[layout.lines];
  AppendLines(sv.fs, file + ".INI", std::vector<std::string>(added.begin(), added.end()));
}

}  // namespace mailvane
