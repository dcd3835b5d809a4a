// The questions commands ask of Digest.ini (is this address a digest
// subscriber of this list, who are the list's digest subscribers) answered
// from an index of where each list's records begin, made in one pass over
// the file and kept while the file's status (size, time of change, file
// number and the file system's own changes to it) stays the same; every
// rewrite of the file by the run drops it too. A question reads only the
// records of its list, so a command that asks about every list reads the
// file about once.
#ifndef MAILVANE_LISTS_DIGEST_INDEX_H_
#define MAILVANE_LISTS_DIGEST_INDEX_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "run/run.h"

namespace mailvane {

// Calls visit with each record of four items of Digest.ini whose list is
// list_name (any case), in the order of the file, until visit returns
// false. A missing Digest.ini is created empty; a record cut short by the
// end of the file is a bad read (logged when the file is read whole) and
// is not visited, nor anything after it.
void ForEachDigestRecordOf(Run& run, std::string_view list_name,
                           const std::function<bool(std::vector<std::string>&)>& visit);

// True when Digest.ini holds a record of list_name (any case) whose
// address, unwrapped and trimmed, is address in any case.
[[nodiscard]] bool HasDigestRecord(Run& run, std::string_view list_name, std::string_view address);

// Forgets the index, after the run changed Digest.ini.
inline void ForgetDigestIndex(Run& run) { run.digest_index = {}; }

}  // namespace mailvane

#endif  // MAILVANE_LISTS_DIGEST_INDEX_H_
