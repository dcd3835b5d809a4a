#include "commands/list_table_commands.h"

#include <map>
#include <vector>

#include "config/list_table.h"
#include "config/mailvane_ini.h"
#include "lists/authority.h"
#include "support/backup_rewrite.h"
#include "support/error_policy.h"
#include "support/file_error.h"
#include "support/text.h"

namespace mailvane {
namespace {

// The order the entries take when they are placed one after another into
// an empty member file by post office: each entry goes before the first
// entry of its post office, or to the end when its post office has none
// yet or is the post office of the last line. The file is therefore a run
// of groups; within a group, front insertions stand in reverse order
// before the appended ones.
class Regrouping {
 public:
  void Add(std::string post_office, std::string entry) {
    auto it = index_.find(post_office);
    if (it == index_.end()) {
      index_[post_office] = groups_.size();
      groups_.push_back({{}, {std::move(entry)}});
      last_ = std::move(post_office);
      return;
    }
    Group& group = groups_[it->second];
    if (post_office == last_) {
      group.appended.push_back(std::move(entry));
    } else {
      group.front.push_back(std::move(entry));
    }
  }
  void Write(OutputFile& out) const {
    for (const Group& group : groups_) {
      for (auto it = group.front.rbegin(); it != group.front.rend(); ++it) {
        out.WriteLine(*it);
      }
      for (const std::string& entry : group.appended) out.WriteLine(entry);
    }
  }
  const std::string& last_post_office() const { return last_; }

 private:
  struct Group {
    std::vector<std::string> front;
    std::vector<std::string> appended;
  };
  std::vector<Group> groups_;
  std::map<std::string, size_t> index_;
  std::string last_;
};

}  // namespace

void ListOptimize(Run& run, CommandMail& mail, const std::string& list_name) {
  TraceScope scope(run.trace, "ListOptimize", "lo_ret");
  if (!CheckSuperuser(run, mail, mail.sender, run.language.ResStr("chksu9") + " ")) {
    Reply(run, mail, "comm11");
    return;
  }
  const std::string file = GetListFile(run.trace, run.config, list_name);
  if (file.empty() || !IsFile(run, file + ".INI")) return;

  // The old member file is kept as ".OPT" while the new one is built; the
  // new one replaces it whole.
  BackupRewrite rewrite(run.fs, file + ".INI", file + ".OPT");
  Regrouping regrouping;
  std::string line;
  while (rewrite.old_content().ReadLine(line)) {
    if (line.empty()) continue;
    regrouping.Add(EntryPostOffice(run.trace, run.settings(), line), line);
  }
  regrouping.Write(rewrite.out());
  rewrite.Commit();
  // Usually there is none.
  (void)IgnoreAndFlag(run, [&] { run.fs.Remove(file + ".OPT"); });
  if (!regrouping.last_post_office().empty()) {
    run.placement = {list_name, file, regrouping.last_post_office()};
  }
  Reply(run, mail, "comm10");
}

void SortLists(Run& run, CommandMail& mail) {
  TraceScope scope(run.trace, "SortLists", "sl_ret");
  if (!CheckSuperuser(run, mail, mail.sender, run.language.ResStr("chksu9") + " ") ||
      run.config.lists.empty()) {
    Reply(run, mail, "comm11");
    return;
  }
  std::vector<ListEntry>& lists = run.config.lists;
  for (size_t i = 0; i + 1 < lists.size(); ++i) {
    size_t smallest = i;
    for (size_t j = i + 1; j < lists.size(); ++j) {
      if (lists[j].name < lists[smallest].name) smallest = j;
    }
    std::swap(lists[i], lists[smallest]);
  }
  run.config.ListsChanged();
  RewriteIni(run, run.config);
  Reply(run, mail, "comm10");
}

}  // namespace mailvane
