// The run's checkpoint: when it is written, what a run that finds one does.
#include "app/checkpoint.h"

#include "support/file_error.h"
#include "support/text.h"

namespace mailvane {
namespace {

constexpr std::string_view kExportName = "Mailvane.exp";

// The run counters in a fixed order, for the checkpoint.
std::vector<int64_t*> Counters(RunStatistics& st) {
  return {&st.messages_received,   &st.messages_distributed,   &st.recipients_written,
          &st.batches_written,     &st.automatic_replies,      &st.archive_messages_written,
          &st.ade_updates_written, &st.admin_messages_written, &st.digests_sent,
          &st.messages_receipted,  &st.messages_returned,      &st.messages_filtered,
          &st.messages_truncated,  &st.loops_returned};
}

}  // namespace

Checkpoint::Checkpoint(Run& run, std::vector<std::string> appended,
                       std::vector<std::string> archives)
    : run_(run), file_(run.fs), appended_(std::move(appended)), archives_(std::move(archives)) {}

Checkpoint::~Checkpoint() { run_.fs.DeferFlushes(false); }

void Checkpoint::DeferFlushes() {
  // Every commit of the run (each checkpoint, the end-of-run flush) first
  // flushes what is pending, so a rewrite's directory may wait for it: a
  // power failure before then brings back the old version, which is the
  // state the last checkpoint describes.
  run_.fs.DeferFlushes(true);
}

void Checkpoint::Recover() {
  const ExportIdentity current = IdentifyExport(run_.fs, kExportName);
  std::optional<CheckpointRecord> earlier = file_.Read();
  if (!earlier || !(earlier->export_file == current)) {
    if (run_.fs.Exists(kCheckpointFileName)) {
      // An earlier export's: its messages are not this file's. Kept for
      // the first checkpoint to go over in place, it counts for nothing
      // should that be lost.
      if (!earlier || !file_.InPlace()) file_.Remove();
      found_ = Found::kOtherExport;
    }
    record_ = CheckpointRecord{};
    record_.export_file = current;
    return;
  }
  record_ = std::move(*earlier);
  for (size_t i = 0; i < record_.files.size(); ++i) {
    tracked_.emplace(ToUpper(record_.files[i].path), i);
  }
  if (record_.phase == CheckpointPhase::kComplete) {
    found_ = Found::kDone;
    return;
  }
  found_ = Found::kResume;
  for (const AppendedFile& file : record_.files) CutBack(file);
  if (record_.phase == CheckpointPhase::kDigests && record_.digests_done > 0) {
    CutBack(
        {std::string(kDigestProgressFileName), static_cast<int64_t>(record_.digests_done_bytes)});
  }
}

void Checkpoint::CutBack(const AppendedFile& file) {
  if (!run_.fs.Exists(file.path)) {
    if (file.size > 0) shorter_.push_back(file.path);
    return;
  }
  if (file.size < 0) {
    run_.fs.Remove(file.path);
    return;
  }
  // A file found shorter was emptied or cut by someone else (an import
  // run by hand): it is left as it is.
  if (run_.fs.Status(file.path).size < static_cast<uint64_t>(file.size)) {
    shorter_.push_back(file.path);
    return;
  }
  run_.fs.Truncate(file.path, static_cast<uint64_t>(file.size));
}

void Checkpoint::LogRecovery() {
  Log& log = run_.log;
  if (found_ == Found::kResume) {
    log.WriteLog(2, "Warning - an earlier run over " + std::string(kExportName) +
                        " stopped half way - going on where it stopped");
  } else if (found_ == Found::kDone) {
    log.WriteLog(3, "an earlier run handled every message of " + std::string(kExportName) +
                        " - none is sent again");
  }
  for (const std::string& path : shorter_) {
    log.WriteLog(2, "Warning - " + path + " is shorter than when the run stopped");
  }
}

void Checkpoint::TakeOverCounters() {
  std::vector<int64_t*> counters = Counters(run_.stats);
  for (size_t i = 0; i < counters.size() && i < record_.counters.size(); ++i) {
    *counters[i] = record_.counters[i];
  }
}

void Checkpoint::TrackAppended() {
  for (const std::string& path : appended_) Track(path, true);
  // Known from the start, the archive files need no checkpoint of their
  // own when first appended to.
  for (const std::string& path : archives_) Track(path, false);
  active_ = true;
}

void Checkpoint::Track(std::string_view path, bool always) {
  auto [it, added] = tracked_.try_emplace(ToUpper(path), record_.files.size());
  if (added) record_.files.push_back({std::string(path), SizeOf(path)});
  if (always) always_.insert(it->second);
}

bool Checkpoint::BeginMessages() {
  TrackAppended();
  if (found_ == Found::kDone) return false;
  if (found_ == Found::kResume) {
    TakeOverCounters();
    if (record_.phase != CheckpointPhase::kMessages) return false;
    run_.export_file->Seek(record_.position);
  } else if (record_.export_file.size == 0) {
    // An empty export has nothing to send again: the digest step, when
    // there is one, writes the run's first checkpoint.
    return true;
  }
  // A fresh run's first checkpoint records what earlier runs left, which
  // they flushed before they ended: it needs no flush of its own.
  Commit(CheckpointPhase::kMessages, record_.position, run_.stats, found_ == Found::kResume);
  DeferFlushes();
  return true;
}

void Checkpoint::MessageBoundary(uint64_t position, bool changed_state) {
  if (!active_) return;
  at_boundary_ = run_.stats;
  mark_.reset();
  uncommitted_state_ = uncommitted_state_ || changed_state;
  // An ungrouped change is followed by the checkpoint at once, so that it
  // is never done again over the changes of later messages.
  const bool alone = ungrouped_in_flight_;
  ungrouped_in_flight_ = false;
  if (alone || CommitDue()) Commit(CheckpointPhase::kMessages, position);
}

void Checkpoint::StateChangeAhead(uint64_t message_start) {
  if (!active_ || record_.position == message_start) return;
  // Messages since the last checkpoint wrote what the state files said
  // then: the checkpoint stands between them and the changes, so that
  // none of them is ever done again over the changed state.
  if (uncommitted_output_) {
    Commit(CheckpointPhase::kMessages, message_start, at_boundary_);
    return;
  }
  // Command mail after command mail is grouped: done again after a crash,
  // each finds the changes of the group made, and answers by them.
  SetMark(message_start);
}

void Checkpoint::StateReadAhead(uint64_t message_start) {
  if (!active_) return;
  // What this message writes depends on the changes of the command mail
  // before it, which a crash after it must never do again.
  if (uncommitted_state_ && record_.position != message_start) {
    Commit(CheckpointPhase::kMessages, message_start, at_boundary_);
  }
  uncommitted_output_ = true;
}

void Checkpoint::KeepApart() {
  if (!active_ || ungrouped_in_flight_) return;
  ungrouped_in_flight_ = true;
  // Without a mark the checkpoint stands at the message in flight already.
  if (mark_) CommitAtMark();
}

void Checkpoint::SetMark(uint64_t position) {
  HandOn();
  Mark mark{position, at_boundary_, {}};
  for (size_t i : always_) mark.sizes.emplace_back(i, SizeOf(record_.files[i].path));
  for (size_t i : touched_) mark.sizes.emplace_back(i, SizeOf(record_.files[i].path));
  mark_ = std::move(mark);
}

void Checkpoint::CommitAtMark() {
  const std::string_view breakpoint = run_.trace.breakpoint();
  HandOn();
  // The changes the message in flight made so far are flushed with the
  // rest: done again, it finds them made, as any message in flight may.
  run_.trace.SetBreakPoint("flush");
  run_.fs.SyncPending();
  run_.trace.SetBreakPoint("checkpoint");
  const Mark mark = std::move(*mark_);
  // Files first appended to after the mark keep the lengths from before.
  for (const auto& [i, size] : mark.sizes) record_.files[i].size = size;
  Record(CheckpointPhase::kMessages, mark.position, mark.counters);
  run_.trace.SetBreakPoint(breakpoint);
}

void Checkpoint::WillAppend(std::string_view path) {
  if (!active_) return;
  auto it = tracked_.find(ToUpper(path));
  if (it != tracked_.end()) {
    touched_.insert(it->second);
    return;
  }
  // Its length before the run's output is recorded before that output
  // starts; the other lengths stay as last recorded.
  Track(path, false);
  touched_.insert(record_.files.size() - 1);
  file_.Write(record_);
  recorded_ = true;
}

bool Checkpoint::ResumingDigests() const {
  return found_ == Found::kResume && record_.phase == CheckpointPhase::kDigests;
}

void Checkpoint::BeginDigests(std::string_view day, MessageWriter& out) {
  // Without an export file read, the digest step alone is kept track of.
  if (!active_) TrackAppended();
  const bool resume = ResumingDigests() && record_.digest_date == day;
  record_.digest_date = std::string(day);
  digest_out_ = &out;
  progress_ = OpenDigestProgress(resume);
  // As the first checkpoint of a fresh run, it needs no flush either.
  Commit(CheckpointPhase::kDigests, record_.position, run_.stats,
         recorded_ || found_ == Found::kResume);
  DeferFlushes();
}

std::unique_ptr<DigestProgressFile> Checkpoint::OpenDigestProgress(bool resume) {
  FileSystem& fs = run_.fs;
  if (resume && !record_.digests_listed.empty()) {
    // A checkpoint that lists its records itself: they move into the file.
    std::unique_ptr<DigestProgressFile> file = DigestProgressFile::Start(fs);
    for (const std::vector<std::string>& done : record_.digests_listed) file->Append(done);
    record_.digests_listed.clear();
    record_.digests_done = file->count();
    record_.digests_done_bytes = file->bytes();
    file->Close();
  }
  if (resume && record_.digests_done > 0 &&
      SizeOf(kDigestProgressFileName) == static_cast<int64_t>(record_.digests_done_bytes)) {
    return DigestProgressFile::Resume(fs, record_.digests_done, record_.digests_done_bytes);
  }
  // A new step, or a file found shorter than recorded (logged at the
  // recovery): no record counts as done.
  record_.digests_done = 0;
  record_.digests_done_bytes = 0;
  record_.digests_redone.clear();
  record_.digests_listed.clear();
  return DigestProgressFile::Start(fs);
}

const std::vector<std::string>* Checkpoint::Done(size_t index) {
  if (progress_ == nullptr) return nullptr;
  const std::vector<std::string>* kept = progress_->Kept(index);
  auto redone = record_.digests_redone.find(index);
  return redone != record_.digests_redone.end() ? &redone->second : kept;
}

void Checkpoint::RecordDone(size_t index, const std::vector<std::string>& record,
                            std::string_view line) {
  // A record over several lines sends nothing and is written back as it
  // was read; it is kept as one that matches no record. Its line holds a
  // line break exactly when one of its items does.
  const bool one_line = !HasLineBreak(line);
  static const std::vector<std::string> kNone;
  if (progress_ == nullptr) return;
  if (index < progress_->count()) {
    record_.digests_redone[index] = one_line ? record : kNone;
  } else {
    while (progress_->count() < index) progress_->Append(kNone);
    progress_->AppendLine(one_line ? line : std::string_view());
  }
  if (CommitDue()) {
    Commit(CheckpointPhase::kDigests, record_.position);
  }
}

void Checkpoint::AllDone() {
  // Every digest is on the disk before Digest.ini says it was sent.
  Commit(CheckpointPhase::kDigests, record_.position);
}

void Checkpoint::ForgetDigests() {
  progress_.reset();
  record_.digest_date.clear();
  record_.digests_done = 0;
  record_.digests_done_bytes = 0;
  record_.digests_redone.clear();
  record_.digests_listed.clear();
}

void Checkpoint::RemoveDigestProgress() {
  // Its records are in Digest.ini, and the last digest day is today's.
  if (run_.fs.Exists(kDigestProgressFileName)) run_.fs.Remove(kDigestProgressFileName);
}

void Checkpoint::Complete() {
  if (!record_.export_file.present || record_.export_file.size == 0) {
    ForgetDigests();
    // Without messages a second run has nothing to send again: no
    // checkpoint is left behind.
    file_.Remove();
    RemoveDigestProgress();
    active_ = false;
    return;
  }
  active_ = true;
  ForgetDigests();
  record_.phase = CheckpointPhase::kComplete;
  // Everything the run wrote is on the disk already; the mark is, before
  // the run ends and the export file may be emptied.
  run_.fs.DeferFlushes(false);
  file_.Write(record_);
  RemoveDigestProgress();
}

void Checkpoint::KeepLog() {
  run_.fs.DeferFlushes(false);
  if (!active_) return;
  auto it = tracked_.find(ToUpper(appended_.back()));
  if (it == tracked_.end()) return;
  AppendedFile& log = record_.files[it->second];
  log.size = SizeOf(log.path);
  file_.Write(record_);
}

void Checkpoint::Commit(CheckpointPhase phase, uint64_t position) {
  Commit(phase, position, run_.stats);
}

void Checkpoint::Commit(CheckpointPhase phase, uint64_t position, const RunStatistics& counters,
                        bool flush) {
  const std::string_view breakpoint = run_.trace.breakpoint();
  HandOn();
  // What the checkpoint counts as written is on the disk before it says so
  // (and the cuts of a resumed run before anything follows them), and so
  // is every change of a state file made before it.
  run_.trace.SetBreakPoint("flush");
  if (flush) run_.fs.SyncPending();
  run_.trace.SetBreakPoint("checkpoint");
  // Only the files appended to since the last checkpoint can have grown.
  for (size_t i : always_) record_.files[i].size = SizeOf(record_.files[i].path);
  for (size_t i : touched_) record_.files[i].size = SizeOf(record_.files[i].path);
  touched_.clear();
  if (progress_ != nullptr) {
    record_.digests_done = progress_->count();
    record_.digests_done_bytes = progress_->bytes();
  }
  Record(phase, position, counters);
  run_.trace.SetBreakPoint(breakpoint);
}

void Checkpoint::HandOn() {
  if (run_.import_file != nullptr) run_.import_file->Flush();
  if (digest_out_ != nullptr) digest_out_->Flush();
  if (progress_ != nullptr) progress_->Flush();
  run_.log.Flush();
}

void Checkpoint::Record(CheckpointPhase phase, uint64_t position, const RunStatistics& counters) {
  record_.phase = phase;
  record_.position = position;
  record_.counters.clear();
  RunStatistics copy = counters;
  for (int64_t* counter : Counters(copy)) record_.counters.push_back(*counter);
  file_.Write(record_);
  recorded_ = true;
  last_commit_ = std::chrono::steady_clock::now();
  uncommitted_state_ = false;
  uncommitted_output_ = false;
  mark_.reset();
}

bool Checkpoint::CommitDue() const {
  // Postings only append, so their checkpoints can be grouped: on resume
  // the output after the last one is cut back and written again. A longer
  // interval means fewer flushes and more work done again after a crash.
  return std::chrono::steady_clock::now() - last_commit_ >= run_.checkpoint_interval;
}

int64_t Checkpoint::SizeOf(std::string_view path) {
  if (!run_.fs.Exists(path)) return -1;
  return static_cast<int64_t>(run_.fs.Status(path).size);
}

}  // namespace mailvane
