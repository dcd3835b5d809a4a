// Entries for one member file added by a run of ADD lines, kept until the
// run ends and then written in one pass, each where ListNameAdd would have
// put it had they been added one by one. A mail of thousands of ADD lines
// so costs one read and one rewrite of the member file.
#ifndef MAILVANE_CONFIG_MEMBER_BATCH_H_
#define MAILVANE_CONFIG_MEMBER_BATCH_H_

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/list_table.h"
#include "config/settings.h"
#include "support/services.h"

namespace mailvane {

struct PendingMembers {
  bool active = false;
  std::string list_name;
  std::string file_base;
  bool file_exists = false;
  // The upper-cased addresses the membership test finds for the list:
  // its member file's entries, its digest subscribers, the pending ones.
  std::unordered_set<std::string> known;
  std::vector<std::string> entries;  // not yet written, in order
};

// Members removed by a run of REMOVE lines, dropped from the member file
// in one rewrite when the run ends. Only a member file of plain lines
// (one entry each, which the membership test reads as it stands) is
// handled so; any other is changed line by line as before.
struct PendingRemovals {
  bool active = false;
  bool batched = false;  // the member file is one of plain lines
  std::string list_name;
  std::string file_base;
  std::unordered_set<std::string> members;  // upper-cased unwrapped lines
  std::unordered_set<std::string> digest;   // the list's digest subscribers
  std::unordered_set<std::string> dropped;  // to go from the member file
};

// Adds the entries to list_name's member file as ListNameAdd called for
// each in turn would (placement included), reading the file once and
// writing it once. File failures throw FileError (fatal).
void ListNamesAdd(Services& sv, const Config& config, ListPlacement& placement,
                  std::string_view list_name, const std::vector<std::string>& entries);

}  // namespace mailvane

#endif  // MAILVANE_CONFIG_MEMBER_BATCH_H_
