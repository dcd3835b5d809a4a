#include "app/run_driver.h"

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>

#include "app/checkpoint.h"
#include "app/fatal_report.h"
#include "app/message_flow.h"
#include "commands/command_line.h"
#include "config/ini_value.h"
#include "config/mailvane_ini.h"
#include "digest/archive_writer.h"
#include "digest/digest_sender.h"
#include "gateway/directory_exchange.h"
#include "run/create_header.h"
#include "run/item_keyword.h"
#include "support/dates.h"
#include "support/error_policy.h"
#include "support/file_error.h"
#include "support/line_append.h"
#include "support/text.h"

namespace mailvane {
namespace {

const std::string kSeparator(70, '-');

void ApplyLogSettings(Run& run) {
  const Settings& s = run.settings();
  run.log.Configure(s.log_level, s.log_screen, s.log_type);
}

std::string LogFileName(Run& run) {
  const std::string& type = run.settings().log_type;
  if (type == "S" || type == "N") return "Mailvane.log";
  return "logs\\mv" + ConvDateFile(run.trace, run.clock.Now().date) + ".log";
}

// Opens the default language file, falling back to English.
// Without any language file every reply would lose its text, so the run
// stops with the fatal report naming the file.
void OpenDefaultLanguage(Run& run) {
  Settings& s = run.settings();
  for (int attempt = 0;; ++attempt) {
    try {
      run.language.default_file = run.fs.OpenRead(s.default_language + ".LRI");
      return;
    } catch (const FileError& error) {
      if (error.code() != kFileNotFound) {
        run.log.WriteLog(2, "problem with opening resource file");
        throw;
      }
      if (attempt > 0 || EqualsIgnoreCase(s.default_language, "ENGLISH")) {
        throw;
      }
    }
    run.log.WriteLog(3, "default language file not found - trying alternative");
    s.default_language = "English";
  }
}

// The archive files the day's postings may be appended to.
std::vector<std::string> TodaysArchives(Run& run) {
  std::vector<std::string> files;
  const std::string today = run.clock.Now().date;
  for (const ListEntry& list : run.config.lists) {
    if (list.archive == "A" && !list.file.empty()) {
      files.push_back(ArchiveFileName(run, list.file, today));
    }
  }
  return files;
}

// recover runs once the settings are read, before anything is appended.
template <typename Recover>
void StartUp(Run& run, Recover&& recover) {
  Settings& s = run.settings();
  Trace& trace = run.trace;
  trace.SetBreakPoint("checkini");
  if (!IsFile(run, kIniFileName)) {
    run.log.WriteLog(2, "INI file missing - creating default file");
    RewriteIni(run, run.config);
  }

  trace.SetBreakPoint("readini");
  std::vector<IniProblem> problems;
  ReadIni(run, run.config, &problems);
  s.BuildHighlightCodes();
  run.language.ResizeCache(s.resource_cache_size);
  ApplyLogSettings(run);
  trace.SetBreakPoint("checkpoint");
  recover();

  trace.SetBreakPoint("openlogs");
  // These directories usually exist already: a failure is no news.
  (void)IgnoreAndFlag(run, [&] { run.fs.MakeDirectory("logs"); });
  (void)IgnoreAndFlag(run, [&] { run.fs.MakeDirectory(kServerFileBase); });
  run.log.Open(run.fs, LogFileName(run));

  run.log.WriteLog(-1, kSeparator);
  run.log.WriteLog(-1, "Mailing List Manager for cc:mail " + std::string(kVersion));
  run.log.WriteLog(-1, kCopyrightLine);
  // The lines of Mailvane.ini not taken as written; the log is open only now.
  for (const IniProblem& problem : problems) {
    run.log.WriteLog(2, "Warning - " + std::string(kIniFileName) + " line" +
                            SignedText(problem.line) + ": " + problem.reason);
  }
  for (const ListEntry& entry : run.config.set_aside_lists) {
    run.log.WriteLog(
        2, "Warning - list not used, its name is no plain name - " + OnOneLine(entry.name));
  }

  trace.SetBreakPoint("open_default-lri");
  OpenDefaultLanguage(run);

  trace.SetBreakPoint("mainsection");
  const DateTime now = run.clock.Now();
  run.log.WriteLog(-1, kSeparator);
  run.log.WriteLog(1, "beginning at   " + now.date + " , " + now.time);
  run.log.WriteLog(-1, kSeparator);
}

// Opens the export file for the main loop and starts the progress display;
// false when there is no export file to read.
bool OpenExport(Run& run) {
  run.trace.SetBreakPoint("openexport");
  try {
    run.export_file = run.fs.OpenRead(kExportFileName, Share::kDenyRead);
  } catch (const FileError&) {
    run.log.WriteLog(2, "no input file present");
    return false;
  }
  run.log.StartProgress(run.export_file->Length());
  if (run.settings().log_screen > 0) {
    const std::string name(kProgramName);
    run.log.ScreenLine(name + ":");
    run.log.ScreenLine(name + ":   0%--+----+----+----+---50%---+----+----+----+-100%");
    run.log.Screen(name + ":   ");
  }
  return true;
}

void MainLoop(Run& run) {
  run.trace.SetBreakPoint("mainloop");
  InputFile& in = *run.export_file;
  MessageFlow flow(run);
  // Kept over the lines, so that reading a line allocates nothing.
  std::string line;
  while (true) {
    if (in.AtEnd()) {
      // The last message may still owe batches.
      if (flow.ContinuePendingBatch()) continue;
      break;
    }
    const uint64_t line_start = in.Tell();
    in.ReadLine(line);
    const std::string keyword = ItemKeyword(run.settings(), in, line);
    if (run.log.Wants(9)) run.log.WriteLog(9, "[read] " + MaskedMailLine(line));
    run.log.ShowProgress(in.Tell() / 128);
    flow.Dispatch(line, keyword, line_start);
  }
}

void CloseExportAndImport(Run& run) {
  if (run.settings().log_screen > 0) {
    run.log.FinishProgress();
    run.log.ScreenLine(std::string(kProgramName) + ":");
  }
  run.trace.SetBreakPoint("export_close");
  run.export_file.reset();
  run.trace.SetBreakPoint("import_close");
  if (run.import_file != nullptr) {
    std::unique_ptr<MessageWriter> import_file = std::move(run.import_file);
    import_file->Close();
  }
}

// Sends the digests, once a calendar day, and stores the day as the last
// digest day. A digest step an earlier run left half done is finished for
// its own day.
void DigestStep(Run& run, Checkpoint& checkpoint) {
  run.trace.SetBreakPoint("digestproc");
  Settings& s = run.settings();
  const std::string today =
      checkpoint.ResumingDigests() ? checkpoint.digest_day() : run.clock.Now().date;
  if (CompareDates(today, s.last_digest) <= 0) return;
  std::unique_ptr<MessageWriter> digests =
      MessageWriter::Append(run.fs, kDigestImportFileName, Share::kAll);
  checkpoint.BeginDigests(today, *digests);
  SendDigests(run, *digests, today, &checkpoint);
  digests->Close();
  checkpoint.EndDigests();
  s.last_digest = today;
  PutIniValue(run, "Config", "LastDigest", s.last_digest);
}

void WriteStatistics(Run& run) {
  const RunStatistics& st = run.stats;
  Log& log = run.log;
  log.WriteLog(1, SignedText(st.messages_received) + " messages received");
  log.WriteLog(1, SignedText(st.messages_distributed) + " messages distributed to" +
                      SignedText(st.recipients_written) + " recipients in" +
                      SignedText(st.batches_written) + " batches.");
  const struct {
    int64_t value;
    const char* text;
  } optional_lines[] = {
      {st.automatic_replies, " automatic replies generated"},
      {st.archive_messages_written, " archive messages written"},
      {st.ade_updates_written, " ADE updates written"},
      {st.admin_messages_written, " Admin messages written"},
      {st.digests_sent, " digests sent"},
      {st.messages_receipted, " messages receipted"},
      {st.messages_returned, " messages returned (all reasons)"},
      {st.messages_filtered, " messages returned (filtered subject)"},
      {st.messages_truncated, " messages truncated (breach MaxLines)"},
      {st.loops_returned, " messages returned (suspected mail loops)"},
  };
  for (const auto& entry : optional_lines) {
    if (entry.value > 0) log.WriteLog(1, SignedText(entry.value) + entry.text);
  }
}

// The end of a run: closes the default language file, logs the closing
// lines and the run's statistics, flushes everything the run changed to
// the disk, and removes the log when the log type keeps none.
void FinishRun(Run& run) {
  Log& log = run.log;
  run.trace.SetBreakPoint("lri_close");
  run.language.default_file.reset();

  run.trace.SetBreakPoint("logstats");
  if (run.settings().log_screen > 0) log.ScreenLine(std::string(kProgramName) + ":");
  const DateTime now = run.clock.Now();
  log.WriteLog(-1, kSeparator);
  log.WriteLog(1, "terminating at " + now.date + " " + now.time);
  log.WriteLog(-1, kSeparator);
  WriteStatistics(run);
  log.WriteLog(-1, kSeparator);

  // Everything the run sent and changed, its log included, is on the disk
  // before the run ends and the export file may be emptied: one flush of
  // each file and directory changed.
  run.trace.SetBreakPoint("flush");
  log.Flush();
  run.fs.SyncPending();
  log.Close();
  if (run.settings().log_type == "N") {
    run.trace.SetBreakPoint("logkill");
    // A log that stays is only more than was asked for.
    (void)IgnoreAndFlag(run, [&] { run.fs.Remove(LogFileName(run)); });
    run.fs.SyncPending();
  }
  run.trace.SetBreakPoint("terminate");
}

// Runs step, turning a failure into the fatal report, which is kept in
// outcome. False when it failed.
template <typename Step>
bool Guarded(Run& run, RunOutcome& outcome, Step&& step) {
  FatalFailure failure;
  try {
    step();
    return true;
  } catch (const FileError& error) {
    failure = {error.code(), error.os_error(), error.path()};
  } catch (const std::bad_alloc&) {
    failure = {kOutOfMemory, ENOMEM, "memory"};
  } catch (const std::length_error&) {
    failure = {kOutOfMemory, ENOMEM, "memory"};
  } catch (const std::exception& error) {
    failure = {kInternalError, 0, error.what()};
  }
  outcome.failed = true;
  try {
    outcome.report += WriteFatalReport(run, failure);
  } catch (const FileError&) {
    // The log file itself failed: the report goes to the screen alone.
    outcome.report += WriteFatalReport(run, failure);
  }
  return false;
}

}  // namespace

RunOutcome RunMailvane(Run& run) {
  RunOutcome outcome;
  run.trace.SetBreakPoint("init");
  std::unique_ptr<Checkpoint> checkpoint;
  Guarded(run, outcome, [&] {
    StartUp(run, [&] {
      // The log is last: a run ended by its fatal report keeps it whole.
      checkpoint = std::make_unique<Checkpoint>(
          run,
          std::vector<std::string>{std::string(kImportFileName), std::string(kAdminFileName),
                                   std::string(kDirectoryExchangeFileName), LogFileName(run)},
          TodaysArchives(run));
      checkpoint->Recover();
    });
    checkpoint->LogRecovery();
    run.progress = checkpoint.get();
    if (OpenExport(run)) {
      run.trace.SetBreakPoint("openimport");
      run.import_file = MessageWriter::Append(run.fs, kImportFileName, Share::kDenyWrite);
      if (checkpoint->BeginMessages()) MainLoop(run);
      CloseExportAndImport(run);
    }
    DigestStep(run, *checkpoint);
  });
  run.progress = nullptr;
  // A failure here can only be the log itself; what is left is reported on
  // the screen.
  if (!Guarded(run, outcome, [&] { FinishRun(run); })) {
    (void)IgnoreAndFlag(run, [&] { run.log.Close(); });
  }
  if (checkpoint != nullptr) {
    // FinishRun flushed everything the run wrote.
    if (outcome.failed) {
      // The run has failed already; the report says so either way.
      (void)IgnoreAndFlag(run, [&] { checkpoint->KeepLog(); });
    } else {
      Guarded(run, outcome, [&] { checkpoint->Complete(); });
    }
  }
  return outcome;
}

}  // namespace mailvane
