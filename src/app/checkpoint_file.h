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

// The checkpoint file as one run keeps it: two records of a fixed size
// after a header line, each with its sequence number and a check sum,
// written in turn, so that the one not being written is always whole and
// the newer whole one counts. A record goes over the older one in place
// (one flush of the file); a file of another form, or too small for the
// record, is written anew through a temporary file and a rename.
class CheckpointFile {
 public:
  explicit CheckpointFile(FileSystem& fs) : fs_(fs) {}

  // The newest whole record in the file, of this form or of the earlier
  // one (one record of text lines); nullopt when there is none or none
  // reads whole. Failures to open it count as none.
  std::optional<CheckpointRecord> Read();
  // Writes the record crash-safe: the file under its name always holds a
  // whole record, the last one or this one, and this one is on the disk
  // when Write returns. Failures throw FileError.
  void Write(const CheckpointRecord& record);
  // True when the next Write goes in place.
  bool InPlace() const { return newest_ >= 0; }
  // Removes the file, when there. Failures throw FileError.
  void Remove();

 private:
  // Writes the file anew, the record first, the other slot blank.
  void WriteWhole(const std::string& slot_text);

  FileSystem& fs_;
  uint64_t sequence_ = 0;  // of the newest record in the file
  int newest_ = -1;        // its slot; -1 while none may be written in place
  size_t slot_size_ = 0;
  size_t header_size_ = 0;
};

// Writes the record as the only one of a new checkpoint file
// (CheckpointFile::Write). Failures throw FileError.
void WriteCheckpoint(FileSystem& fs, const CheckpointRecord& record);

// The record in the checkpoint file (CheckpointFile::Read).
std::optional<CheckpointRecord> ReadCheckpoint(FileSystem& fs);

}  // namespace mailvane

#endif  // MAILVANE_APP_CHECKPOINT_FILE_H_
