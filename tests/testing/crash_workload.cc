/*
 * Runs the program with checkpoints, measures its outputs after each number of messages, and finds
 * the commands a checkpoint stands at. Checkpoint positions are matched as byte offsets, so the
 * workload must list the messages in exported order.
 */
#include "testing/crash_workload.h"

#include <optional>
#include <sstream>

#include "app/checkpoint_file.h"
#include "app/run_driver.h"
#include "support/clock.h"
#include "support/command_runner.h"

namespace mailvane::testing {

void RunWithCheckpoints(FileSystem& fs, const char* now, std::chrono::milliseconds interval) {
  FixedClock clock(*ParseDateTime(now));
  SystemCommandRunner commands;
  std::ostringstream screen;
  Run run(fs, clock, commands, screen);
  run.checkpoint_interval = interval;
  RunMailvane(run);
}

std::map<std::string, std::vector<size_t>> OutputBounds(
    size_t messages, const std::function<void(PostOffice&, size_t)>& install, const char* now) {
  std::map<std::string, std::vector<size_t>> bounds;
  // Index k holds the sizes for k messages, each from a fresh post office.
  for (size_t k = 0; k <= messages; ++k) {
    PostOffice po;
    install(po, k);
    po.RunOnce(now);
    for (const std::string name : {"Mailvane.imp", "Mailvane.adm"}) {
      bounds[name].push_back(po.Exists(name) ? po.Read(name).size() : 0);
    }
  }
  return bounds;
}

int CommandInFlight(FileSystem& fs, const std::vector<Strings>& workload) {
  std::optional<CheckpointRecord> record = ReadCheckpoint(fs);
  if (!record || record->phase != CheckpointPhase::kMessages) return -1;
  uint64_t start = 0;
  for (size_t i = 0; i < workload.size(); ++i) {
    // With messages of 100 and 80 bytes, position 100 gives index 1; 50 or 180 gives -1.
    if (start == record->position) {
      return workload[i][3] == "To: ListServ at Mailvane" ? static_cast<int>(i) : -1;
    }
    start += Lines(workload[i]).size();
  }
  return -1;
}

InFlight CommandsInFlight(FileSystem& fs, const std::vector<Strings>& workload, bool grouped) {
  InFlight in_flight;
  in_flight.first = CommandInFlight(fs, workload);
  if (in_flight.first < 0) return in_flight;
  const auto command = [&](size_t i) { return workload[i][3] == "To: ListServ at Mailvane"; };
  // The end is one past the last command: commands at 2, 3 and 4 give 5 when grouped, otherwise 3.
  size_t end = static_cast<size_t>(in_flight.first) + 1;
  while (grouped && end < workload.size() && command(end)) ++end;
  in_flight.end = static_cast<int>(end);
  return in_flight;
}

// Only the bytes between from and to may differ, in length too. For "abcdef" with 2 and 4,
// "abXYZef" passes; "abf" is too short for head and tail apart. Needs to within the reference, or
// tail wraps.
bool SameBut(const std::string& result, const std::string& reference, size_t from, size_t to) {
  const size_t tail = reference.size() - to;
  return result.size() >= from + tail && result.compare(0, from, reference, 0, from) == 0 &&
         result.compare(result.size() - tail, tail, reference, to, tail) == 0;
}

}  // namespace mailvane::testing
