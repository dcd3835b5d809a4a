// Lookups in the list table by name, and the placement of new entries in a
// list's member file next to the entries of the same post office.
#ifndef MAILVANE_CONFIG_LIST_TABLE_H_
#define MAILVANE_CONFIG_LIST_TABLE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "support/services.h"

namespace mailvane {

inline constexpr std::string_view kServerFileBaseName = "00000000";

// The number of the list of this name (any case; the last match), 0 when
// there is none.
[[nodiscard]] int32_t GetListNum(Trace& trace, const Config& config, std::string_view name);
// The file base of the list of this name; "00000000" for the name "", ""
// for an unknown list.
[[nodiscard]] std::string GetListFile(Trace& trace, const Config& config, std::string_view name);

// True when a list name is a plain name: no colon (so no keyword or
// directive of the import format) and no control character (so one line
// of every file and message it is written into).
[[nodiscard]] bool IsPlainListName(std::string_view name);

// Where ListNameAdd put its last entry, so that a run of entries of one
// post office costs one append each. It is used only while the list still
// has the remembered file base, so a list removed or given another file
// since is placed afresh.
struct ListPlacement {
  std::string list_name;
  std::string file_base;
  std::string post_office;  // of the member file's last line
};

// Adds entry to the member file of list_name, before the first entry of
// its post office or at the end; a missing member file is created first
// (and logged). False, with nothing changed, for an unknown list or one
// without a file base. File failures throw FileError (fatal).
[[nodiscard]] bool ListNameAdd(Services& sv, const Config& config, ListPlacement& placement,
                               std::string_view list_name, std::string_view entry);

// What ListNameAddUnless did.
enum class AddOutcome : uint8_t {
  kAdded,
  kNoMemberFile,  // an unknown list or one without a file base
  kStopped,       // a line of the member file stopped it
};

// ListNameAdd that shows stop each line of the member file on the way:
// when stop returns true, the pass ends there and the member file stays
// as it was (a missing one is still made, empty).
[[nodiscard]] AddOutcome ListNameAddUnless(Services& sv, const Config& config,
                                           ListPlacement& placement, std::string_view list_name,
                                           std::string_view entry,
                                           const std::function<bool(std::string_view)>& stop);

// The upper-cased post office of a member-file entry.
[[nodiscard]] std::string EntryPostOffice(Trace& trace, const Settings& settings,
                                          std::string_view entry);

}  // namespace mailvane

#endif  // MAILVANE_CONFIG_LIST_TABLE_H_
