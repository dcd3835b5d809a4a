// What the tests that stop a run at a crash point and run it again over a
// workload of export messages share: a whole run over a given file
// system, where each message's output starts in an uninterrupted run,
// which command mail a crash left in flight, and a comparison that allows
// that mail's output to differ.
#ifndef MAILVANE_TESTS_TESTING_CRASH_WORKLOAD_H_
#define MAILVANE_TESTS_TESTING_CRASH_WORKLOAD_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/file_system.h"
#include "testing/mail_builder.h"
#include "testing/post_office.h"

namespace mailvane::testing {

// One whole run at now (mm-dd-yyyy hh:mm:ss) over fs, its checkpoints
// grouped over interval.
void RunWithCheckpoints(FileSystem& fs, const char* now, std::chrono::milliseconds interval);

// Where each message's output starts in Mailvane.imp and Mailvane.adm of
// an uninterrupted run: install(po, k) puts the first k of the messages in
// place (without a digest due), and each is run at now.
std::map<std::string, std::vector<size_t>> OutputBounds(
    size_t messages, const std::function<void(PostOffice&, size_t)>& install, const char* now);

// The index of the workload's message that the checkpoint on fs has in
// flight when it is command mail (its fourth line is "To: ListServ at
// Mailvane"); -1 otherwise.
int CommandInFlight(FileSystem& fs, const std::vector<Strings>& workload);

// The workload's messages a run after the crash does again and may answer
// otherwise: [first, end) from the command mail in flight at the
// checkpoint on fs, with the command mail right after it when grouped;
// first is -1 when no command mail is in flight.
struct InFlight {
  int first = -1;
  int end = -1;
};
InFlight CommandsInFlight(FileSystem& fs, const std::vector<Strings>& workload, bool grouped);

// True when result is reference with its bytes from..to replaced by any.
bool SameBut(const std::string& result, const std::string& reference, size_t from, size_t to);

}  // namespace mailvane::testing

#endif  // MAILVANE_TESTS_TESTING_CRASH_WORKLOAD_H_
