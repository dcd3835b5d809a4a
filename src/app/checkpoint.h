// The run's checkpoint: after messages handled (grouped in time, runs of
// postings and runs of command mail apart) and through the digest step,
// the run records how far it has come and how long the files it appends
// to were at that moment. A run that finds the checkpoint of an earlier
// run over the same export file cuts those files back to the recorded
// lengths (dropping the output of the messages after it) and goes on from
// there, so no copy is lost and none is sent twice.
#ifndef MAILVANE_APP_CHECKPOINT_H_
#define MAILVANE_APP_CHECKPOINT_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/checkpoint_file.h"
#include "app/digest_progress_file.h"
#include "digest/digest_sender.h"
#include "run/progress.h"
#include "run/run.h"

namespace mailvane {

class Checkpoint : public RunProgress, public DigestProgress {
 public:
  // appended: the files the run appends to whatever its messages are (the
  // import files, the log last); archives: the archive files the day's
  // postings may go to. Others are added when first appended to.
  Checkpoint(Run& run, std::vector<std::string> appended, std::vector<std::string> archives);
  // The file system flushes at once again.
  ~Checkpoint() override;
  Checkpoint(const Checkpoint&) = delete;
  Checkpoint& operator=(const Checkpoint&) = delete;

  // Before anything is appended: reads an earlier run's checkpoint. For the
  // same export file the appended files are cut back to its lengths; a
  // checkpoint of another export file is removed. Failures throw FileError.
  void Recover();
  // Once the log is open: says there what Recover found.
  void LogRecovery();

  // The export and import files are open: the read position is set where
  // the earlier run stopped, its counters are taken over, and the first
  // checkpoint is written. False when no message is left to read.
  bool BeginMessages();
  void MessageBoundary(uint64_t position, bool changed_state) override;
  void StateChangeAhead(uint64_t message_start) override;
  void StateReadAhead(uint64_t message_start) override;
  void KeepApart() override;
  void WillAppend(std::string_view path) override;

  // True when an earlier run stopped inside the digest step, whose day
  // digest_day() then is.
  bool ResumingDigests() const;
  const std::string& digest_day() const { return record_.digest_date; }
  // The digest step of day begins; out receives the digests.
  void BeginDigests(std::string_view day, MessageWriter& out);
  const std::vector<std::string>* Done(size_t index) override;
  void RecordDone(size_t index, const std::vector<std::string>& record,
                  std::string_view line) override;
  void AllDone() override;
  // out is closed.
  void EndDigests() {
    digest_out_ = nullptr;
    progress_.reset();
  }

  // The run ended and everything it wrote is flushed: a run over the same
  // export file has only the end-of-run steps left to do. Without messages
  // read the checkpoint is removed.
  void Complete();
  // A run ended by its fatal report: what the log got after the last
  // checkpoint (the report) is kept by the next run.
  void KeepLog();

 private:
  enum class Found { kNothing, kOtherExport, kResume, kDone };

  // Where a command mail inside a group of them starts: the position, the
  // counters and the lengths of the appended files then.
  struct Mark {
    uint64_t position = 0;
    RunStatistics counters;
    std::vector<std::pair<size_t, int64_t>> sizes;
  };

  // Hands the buffered output on, has it reach the disk, and records the
  // lengths of the appended files with phase and position.
  void Commit(CheckpointPhase phase, uint64_t position);
  // The same with the counters as they stood at the last message boundary.
  // Without flush, nothing is flushed before the checkpoint is written.
  void Commit(CheckpointPhase phase, uint64_t position, const RunStatistics& counters,
              bool flush = true);
  // The checkpoint at the mark: the messages before the one in flight are
  // done.
  void CommitAtMark();
  // Hands the buffered output of the appended files on to the file system.
  void HandOn();
  // Writes the record with phase, position and counters; nothing is left
  // uncommitted.
  void Record(CheckpointPhase phase, uint64_t position, const RunStatistics& counters);
  // Keeps the mark of the command mail starting at position.
  void SetMark(uint64_t position);
  // Starts deferring the directory flushes of rewrites to the checkpoints.
  void DeferFlushes();
  // True when the time to group checkpoints over is up.
  bool CommitDue() const;
  // Starts keeping track of the files appended to whatever the messages.
  void TrackAppended();
  // Keeps track of path from now (always: its length is taken at every
  // checkpoint, not only after it was appended to).
  void Track(std::string_view path, bool always);
  // The length of path now, -1 when it is missing.
  int64_t SizeOf(std::string_view path);
  // Cuts one file back to its recorded length.
  void CutBack(const AppendedFile& file);
  // The digest progress file of a step begun (resume: going on with the
  // records the checkpoint has as done).
  std::unique_ptr<DigestProgressFile> OpenDigestProgress(bool resume);
  // The digest step is over: the checkpoint keeps nothing of it.
  void ForgetDigests();
  // Removes the digest progress file, once no checkpoint counts on it.
  void RemoveDigestProgress();
  void TakeOverCounters();

  Run& run_;
  CheckpointFile file_;
  std::vector<std::string> appended_;
  std::vector<std::string> archives_;
  CheckpointRecord record_;
  // Index into record_.files by upper-case path.
  std::unordered_map<std::string, size_t> tracked_;
  std::set<size_t> always_;   // files taken at every checkpoint
  std::set<size_t> touched_;  // archive files appended to since the last
  Found found_ = Found::kNothing;
  bool active_ = false;
  // This run has written a checkpoint.
  bool recorded_ = false;
  MessageWriter* digest_out_ = nullptr;
  std::unique_ptr<DigestProgressFile> progress_;  // while the digest step runs
  std::vector<std::string> shorter_;              // files found shorter than recorded
  std::chrono::steady_clock::time_point last_commit_;
  // The counters at the start of the message in flight.
  RunStatistics at_boundary_;
  // Since the last checkpoint: command mail may have changed state files;
  // other messages wrote what the state files said then.
  bool uncommitted_state_ = false;
  bool uncommitted_output_ = false;
  // The message in flight makes a change that is not grouped.
  bool ungrouped_in_flight_ = false;
  std::optional<Mark> mark_;
};

}  // namespace mailvane

#endif  // MAILVANE_APP_CHECKPOINT_H_
