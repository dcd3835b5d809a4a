// The context of one run: the platform services, the configuration, the
// run counters, the language resources and the files the run holds open.
// Every subsystem takes it by reference; there is no other mutable state,
// so one process can do many runs.
#ifndef MAILVANE_RUN_RUN_H_
#define MAILVANE_RUN_RUN_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/list_table.h"
#include "config/settings.h"
#include "lang/resources.h"
#include "run/progress.h"
#include "support/entry_cache.h"
#include "support/message_writer.h"
#include "support/services.h"

namespace mailvane {

class AccessTable;

// The memory the member files kept over the postings of a run may take.
constexpr size_t kMemberEntriesBudget = size_t{16} << 20;

// The run counters logged at the end of the run.
struct RunStatistics {
  int64_t messages_received = 0;
  int64_t messages_distributed = 0;
  int64_t recipients_written = 0;
  int64_t batches_written = 0;
  int64_t automatic_replies = 0;
  int64_t archive_messages_written = 0;
  int64_t ade_updates_written = 0;
  int64_t admin_messages_written = 0;
  int64_t digests_sent = 0;
  int64_t messages_receipted = 0;
  int64_t messages_returned = 0;
  int64_t messages_filtered = 0;
  int64_t messages_truncated = 0;
  int64_t loops_returned = 0;
};

struct Run : Services {
  Run(FileSystem& file_system, Clock& run_clock, CommandRunner& runner, std::ostream& screen)
      : Services(file_system, run_clock, runner, screen), language(*this, config.settings) {}

  Settings& settings() { return config.settings; }

  // After anything outside the program's own writers may have changed
  // files (an outside command): the access records, the list-name index,
  // the directory listings and the placement of member entries are found
  // afresh when next needed.
  void ForgetOutsideChanges() override;

  Config config;
  RunStatistics stats;
  LanguageResources language;
  ListPlacement placement;
  // How deep the member listing of nested lists is.
  int list_depth = 0;
  // access.ini as last read (lists/access_table.h), used while the file
  // keeps its identity. Each rewrite by the run and each outside command
  // drops it; a change by another program counts once the identity is
  // looked at again, which a question does when access_check_interval has
  // passed since the last look (0: at every question).
  std::shared_ptr<AccessTable> access_table;
  std::chrono::steady_clock::time_point access_checked;
  std::chrono::milliseconds access_check_interval{100};
  // The entries of the member files the postings of the run have read,
  // each used again while its file is unchanged.
  EntryCache member_entries{kMemberEntriesBudget};
  // Where each list's records begin in Digest.ini, as last read whole
  // (lists/digest_index.h): the identity of the file it was read from and,
  // by upper-cased list name, one number per record (its start and a hash
  // of its address). Rewrites by the run and outside commands drop it.
  struct DigestIndex {
    bool valid = false;
    FileStatus identity;
    std::unordered_map<std::string, std::vector<uint64_t>> lists;
  } digest_index;
  // The password hashes stored by command mail during this run: they give
  // no access to the commands that need a password stored before the run.
  std::vector<std::string> passwords_stored;

  // The command mails answered today per sender (upper-cased address),
  // read from "Replies.ini" at the first command mail of the run, and the
  // mails counted there with each one's place among its sender's (so a
  // mail done again after a crash counts once, and is judged as before).
  struct ReplyCounts {
    bool loaded = false;
    std::string day;
    std::unordered_map<std::string, int64_t> counts;
    std::unordered_map<std::string, int64_t> counted;
  } reply_counts;
  // "Mailvane.exp", read while the main loop runs.
  std::unique_ptr<InputFile> export_file;
  // "Mailvane.imp", appended while the main loop runs.
  std::unique_ptr<MessageWriter> import_file;
  // Told of the run's progress, for its checkpoint; none in unit tests of
  // single procedures.
  RunProgress* progress = nullptr;
  // How long the checkpoints after postings may be grouped; 0 writes one
  // after every message.
  std::chrono::milliseconds checkpoint_interval{500};
};

inline void Run::ForgetOutsideChanges() {
  Services::ForgetOutsideChanges();
  access_table.reset();
  digest_index = {};
  config.name_index = {};
  placement = {};
  member_entries.Clear();
}

}  // namespace mailvane

#endif  // MAILVANE_RUN_RUN_H_
