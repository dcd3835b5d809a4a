// The checkpoint file of a run, "Mailvane.chk": which export file the run
// reads, how far it has come, how long each file it appends to was at that
// moment, its counters, and the progress of its digest step. A run stopped
// half way is finished from it by the next run over the same export file.
#ifndef MAILVANE_APP_CHECKPOINT_FILE_H_
#define MAILVANE_APP_CHECKPOINT_FILE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"

namespace mailvane {

inline constexpr std::string_view kCheckpointFileName = "Mailvane.chk";

// What tells one export file from another: a rewritten export differs in
// its size, its time of change or its first bytes.
struct ExportIdentity {
  bool present = false;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  uint64_t start_hash = 0;  // FNV-1a of the first 64 KiB
  bool operator==(const ExportIdentity&) const = default;
};

// The identity of the export file at path; not present when it is missing.
// Failures to read it throw FileError.
ExportIdentity IdentifyExport(FileSystem& fs, std::string_view path);

enum class CheckpointPhase {
  kMessages,  // the main loop: position is the next message's start
  kDigests,   // the digest step of digest_date, with the records done
  kComplete,  // the run ended: nothing of this export is left to do
};

// An appended file and its length at the checkpoint; -1 when it was
// missing.
struct AppendedFile {
  std::string path;
  int64_t size = -1;
};

struct CheckpointRecord {
  ExportIdentity export_file;
  CheckpointPhase phase = CheckpointPhase::kMessages;
  uint64_t position = 0;
  std::vector<int64_t> counters;
  std::vector<AppendedFile> files;
  std::string digest_date;
  // The records of Digest.ini handled so far: how many are in the digest
  // progress file and the bytes they take there.
  uint64_t digests_done = 0;
  uint64_t digests_done_bytes = 0;
  // Records handled again by a resumed step, where the progress file's
  // record was of another subscription, by index.
  std::map<size_t, std::vector<std::string>> digests_redone;
  // Records done as a checkpoint that lists them itself has them.
  std::vector<std::vector<std::string>> digests_listed;
};

// Writes the record crash-safe: the file under its name is always a whole
// record, the old or the new one, and the new one is on the disk when this
// returns. Failures throw FileError.
void WriteCheckpoint(FileSystem& fs, const CheckpointRecord& record);

// The record in the checkpoint file; nullopt when there is none or it does
// not read as a whole record.
std::optional<CheckpointRecord> ReadCheckpoint(FileSystem& fs);

}  // namespace mailvane

#endif  // MAILVANE_APP_CHECKPOINT_FILE_H_
