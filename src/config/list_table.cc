#include "config/list_table.h"

#include <memory>

#include "support/address.h"
#include "support/backup_rewrite.h"
#include "support/error_policy.h"
#include "support/text.h"

namespace mailvane {

namespace {

// True when a member line's post office (PostOfficeOf its unwrapped
// entry) is post_office in any case. The post office of an entry with
// " AT " ends it, so most lines are ruled out by their last characters
// before the separator is looked for.
bool HasPostOffice(std::string_view line, std::string_view post_office,
                   std::string_view primary_gateway_po, bool primary_matches) {
  const std::string_view entry = Unwrapped(line);
  if (!primary_matches &&
      (entry.size() < post_office.size() ||
       !EqualsIgnoreCase(entry.substr(entry.size() - post_office.size()), post_office))) {
    return false;
  }
  return EqualsIgnoreCase(PostOfficeOf(entry, primary_gateway_po), post_office);
}

// The number of the last list of this name, from the index (renewed when
// the table changed).
int32_t LookUp(const Config& config, std::string_view name) {
  Config::NameIndex& index = config.name_index;
  if (index.generation != config.generation || index.size != config.lists.size()) {
    index.numbers.Build(config.lists);
    index.generation = config.generation;
    index.size = config.lists.size();
  }
  const ListNameIndex::Found found = index.numbers.Find(config.lists, name);
  if (!found.stale) return found.number;
  // A name changed in place without notice is found by a plain scan.
  index.generation = ~uint64_t{0};
  int32_t last = 0;
  for (size_t i = 0; i < config.lists.size(); ++i) {
    if (EqualsIgnoreCase(config.lists[i].name, name)) last = static_cast<int32_t>(i + 1);
  }
  return last;
}

}  // namespace

int32_t GetListNum(Trace& trace, const Config& config, std::string_view name) {
  TraceScope scope(trace, "GetListNum", "gln_ret");
  return LookUp(config, name);
}

std::string GetListFile(Trace& trace, const Config& config, std::string_view name) {
  TraceScope scope(trace, "GetListFile", "glf_ret");
  if (name.empty()) return std::string(kServerFileBaseName);
  const int32_t n = LookUp(config, name);
  return n == 0 ? std::string() : config.list(n).file;
}

std::string EntryPostOffice(Trace& trace, const Settings& settings, std::string_view entry) {
  return ToUpper(AddressPostOffice(StripBrackets(trace, entry), settings.primary_gateway_po));
}

namespace {

// True when stop returns true for a line of the file.
bool StopsAt(Services& sv, const std::string& path,
             const std::function<bool(std::string_view)>& stop) {
  std::unique_ptr<InputFile> in = sv.fs.OpenRead(path);
  std::string line;
  while (in->ReadLine(line)) {
    if (stop(line)) return true;
  }
  return false;
}

}  // namespace

bool ListNameAdd(Services& sv, const Config& config, ListPlacement& placement,
                 std::string_view list_name, std::string_view entry) {
  return ListNameAddUnless(sv, config, placement, list_name, entry, {}) == AddOutcome::kAdded;
}

AddOutcome ListNameAddUnless(Services& sv, const Config& config, ListPlacement& placement,
                             std::string_view list_name, std::string_view entry,
                             const std::function<bool(std::string_view)>& stop) {
  TraceScope scope(sv.trace, "ListNameAdd", "lna_ret");
  const Settings& s = config.settings;
  const std::string post_office = EntryPostOffice(sv.trace, s, entry);
  const std::string file = GetListFile(sv.trace, config, list_name);
  if (file.empty()) return AddOutcome::kNoMemberFile;
  if (!placement.list_name.empty() && placement.file_base == file &&
      EqualsIgnoreCase(list_name, placement.list_name) &&
      EqualsIgnoreCase(post_office, placement.post_office) && sv.fs.Exists(file + ".INI")) {
    if (stop && StopsAt(sv, file + ".INI", stop)) return AddOutcome::kStopped;
    AppendLines(sv.fs, file + ".INI", {std::string(entry)});
    return AddOutcome::kAdded;
  }
  if (!sv.fs.Exists(file + ".INI")) {
    sv.log.WriteLog(3, "member file " + file + ".INI of list " + std::string(list_name) +
                           " missing - creating it");
    sv.fs.Create(file + ".INI")->Close();
  }

  // Nothing changes before the commit, so a stop leaves the file alone.
  StagedRewrite rewrite(sv.fs, file + ".INI", file + ".BAK");
  InputFile& in = rewrite.old_content();
  OutputFile& out = rewrite.out();
  const bool primary_matches = EqualsIgnoreCase(s.primary_gateway_po, post_office);
  bool written = false;
  bool any_line = false;
  // Two buffers in turn, so that the last line read is still at hand.
  std::string line, previous;
  while (in.ReadLine(line)) {
    if (stop && stop(line)) return AddOutcome::kStopped;
    any_line = true;
    if (!written && HasPostOffice(line, post_office, s.primary_gateway_po, primary_matches)) {
      out.WriteLine(entry);
      written = true;
    }
    out.WriteLine(line);
    line.swap(previous);
  }
  std::string last_post_office;
  if (!written) {
    out.WriteLine(entry);
    last_post_office = post_office;
  } else {
    last_post_office =
        any_line ? EntryPostOffice(sv.trace, s, previous) : ToUpper(s.primary_gateway_po);
  }
  rewrite.Commit();
  placement = {std::string(list_name), file, last_post_office};
  return AddOutcome::kAdded;
}

bool IsPlainListName(std::string_view name) {
  for (unsigned char c : name) {
    if (c == ':' || c < 32 || c == 127) return false;
  }
  return true;
}

}  // namespace mailvane
