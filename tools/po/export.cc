#include "po/export.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/run_lock.h"
#include "config/mailvane_ini.h"
#include "po/export_journal.h"
#include "po/files.h"
#include "po/mailbox_message.h"
#include "po/names.h"
#include "run/file_names.h"
#include "run/item_keyword.h"
#include "support/backup_rewrite.h"
#include "support/command_runner.h"
#include "support/file_error.h"
#include "support/services.h"
#include "support/text.h"

namespace mailvane::po {
namespace {

// Attachment bytes per data line (two hex digits each).
constexpr size_t kBytesPerDataLine = 64;

void Report(std::ostream& err, const MessageFault& fault) {
  err << "mailvane-po: " << fault.file;
  if (fault.line > 0) err << ":" << fault.line;
  err << ": " << fault.reason << "\n";
}

// The server's ExportMethod: with "I" every keyword line is followed by a
// numeric line. Taken from the post office's Mailvane.ini, read as the
// server reads it; "S" without one.
bool NumberedKeywords(FileSystem& fs) {
  if (!RegularFileSize(fs, kIniFileName)) return false;
  std::ostream quiet(nullptr);
  SystemCommandRunner commands;
  SystemClock clock;
  Services services(fs, clock, commands, quiet);
  Config config;
  ReadIni(services, config);
  return config.settings.export_method == "I";
}

class ExportWriter {
 public:
  ExportWriter(OutputFile& out, bool numbered) : out_(out), numbered_(numbered) {}

  // A keyword line, with its numeric line when the server expects one.
  void Keyword(std::string_view line, uint64_t number) {
    out_.WriteLine(line);
    if (numbered_) out_.WriteLine(std::to_string(number));
  }

  // A line of text: one the server would take for a keyword, or the
  // import utility for an inclusion, is shifted by a blank.
  void Text(const std::string& line) {
    if (!KeywordPrefix(line).empty() || StartsWithIgnoreCase(line, "INCLUDE:")) {
      out_.WriteLine(" " + line);
    } else {
      out_.WriteLine(line);
    }
  }

  OutputFile& out() { return out_; }

 private:
  OutputFile& out_;
  bool numbered_;
};

void WriteMessage(FileSystem& box, const MailboxMessage& message, uint64_t number,
                  const DateTime& now, ExportWriter& writer) {
  OutputFile& out = writer.out();
  writer.Keyword("Message:", number);
  if (!message.has_date) out.WriteLine("Date: " + now.date + " " + now.time);
  for (const std::string& line : message.header) out.WriteLine(line);
  writer.Keyword("Contents:", 1);
  uint64_t item = 1;
  writer.Keyword("Text item: ", item);
  {
    std::unique_ptr<InputFile> in = box.OpenReadNoFollow(message.file);
    in->Seek(message.text_start);
    std::string line;
    while (in->ReadLine(line)) writer.Text(line);
  }
  for (const MailboxAttachment& attachment : message.attachments) {
    writer.Keyword("File item: " + attachment.name + " " + std::to_string(attachment.size), ++item);
    // A link put in place since the message was read fails the export.
    std::unique_ptr<InputFile> in = box.OpenReadNoFollow(attachment.path);
    std::string bytes;
    while (in->ReadBytes(kBytesPerDataLine, bytes) > 0) {
      out.WriteLine(HexPairs(bytes));
    }
    // The data ends at an empty line; an item without data needs a second
    // one, since a reader skips one empty line before the data.
    out.WriteLine("");
    if (attachment.size == 0) out.WriteLine("");
  }
}

// The targets of a plan's moves, found in any case. It holds indexes into
// the moves rather than copies of the names, so that an export of many
// messages holds each name once; kProbe stands for the name looked for.
class TakenTargets {
 public:
  explicit TakenTargets(const std::vector<ExportMove>& moves)
      : names_(0, Hash{this}, Equal{this}), moves_(moves) {}

  bool Taken(const std::string& name) {
    probe_ = &name;
    return names_.count(kProbe) > 0;
  }
  void Take(size_t move) { names_.insert(move); }

 private:
  static constexpr size_t kProbe = static_cast<size_t>(-1);
  std::string_view Name(size_t i) const { return i == kProbe ? *probe_ : moves_[i].target; }
  struct Hash {
    const TakenTargets* owner;
    size_t operator()(size_t i) const { return HashIgnoringCase(owner->Name(i)); }
  };
  struct Equal {
    const TakenTargets* owner;
    bool operator()(size_t a, size_t b) const {
      return EqualsIgnoreCase(owner->Name(a), owner->Name(b));
    }
  };

  std::unordered_set<size_t, Hash, Equal> names_;
  const std::vector<ExportMove>& moves_;
  const std::string* probe_ = nullptr;
};

// A name in the exported folder free for the message and its attachment
// folder, and not taken by another move: the message's own, else with
// "-2", "-3" ... before ".msg".
std::string FreeExportedName(FileSystem& box, const std::string& file, TakenTargets& taken) {
  const std::string stem = file.substr(0, file.size() - 4);
  const std::string extension = file.substr(file.size() - 4);
  const std::string base = std::string(kExportedFolder) + "/";
  for (int n = 1;; ++n) {
    std::string candidate = file;
    if (n > 1) candidate = stem + "-" + std::to_string(n) + extension;
    if (!taken.Taken(candidate) && !box.Exists(base + candidate) &&
        !box.Exists(base + AttachmentFolderName(candidate))) {
      return candidate;
    }
  }
}

// Writes the export file under its temporary name and has it on the disk,
// under that name. It takes the message files in name order, but for those
// an unfinished export has still to move, each written as soon as it is
// read, and appends its move (without a target yet) to moves, so that only
// the names of the exported messages are held; a message that cannot be
// exported is reported and stays (status 1). Returns the count exported.
size_t WriteExportTemp(FileSystem& po, FileSystem& box, const ExportRequest& request,
                       const DateTime& now, std::vector<ExportMove>& moves, std::ostream& err,
                       int& status) {
  std::set<std::string> skipped;
  for (const ExportMove& move : moves) skipped.insert(ToUpper(move.message));
  std::vector<std::string> names = box.List("");
  std::sort(names.begin(), names.end());
  moves.reserve(moves.size() + std::count_if(names.begin(), names.end(), [](const auto& name) {
                  return IsMessageFileName(name);
                }));
  const std::string temp = ExportTempName(po);
  std::unique_ptr<OutputFile> file = po.Create(temp);
  ExportWriter writer(*file, NumberedKeywords(po));
  size_t exported = 0;
  for (const std::string& name : names) {
    if (!IsMessageFileName(name) || skipped.count(ToUpper(name)) || !RegularFileSize(box, name)) {
      continue;
    }
    MailboxMessage message;
    MessageFault fault;
    if (ReadMailboxMessage(box, name, message, fault)) {
      WriteMessage(box, message, ++exported, now, writer);
      moves.push_back({std::move(message.file), "", std::move(message.attachment_folder)});
    } else {
      fault.file = request.mailbox_dir + "/" + fault.file;
      Report(err, fault);
      status = 1;
    }
  }
  file->Close();
  // Its bytes and its name: the journal, which names no file, must never
  // reach the disk before the file it speaks of.
  po.SyncPending();
  return exported;
}

// Gives the moves from first on (those of the messages exported now) their
// targets, after the moves still pending before them.
void PlanTargets(FileSystem& box, std::vector<ExportMove>& moves, size_t first) {
  TakenTargets taken(moves);
  for (size_t i = 0; i < first; ++i) taken.Take(i);
  for (size_t i = first; i < moves.size(); ++i) {
    moves[i].target = FreeExportedName(box, moves[i].message, taken);
    taken.Take(i);
  }
}

// Puts the export file written under its temporary name in place.
void PlaceExport(FileSystem& po) {
  po.Rename(ExportTempName(po), kExportFileName);
  po.SyncDirectory("");
}

// Takes back an export that failed before it was put in place: the
// journal first (back to the moves an earlier export left, or gone), since
// with it the temporary file would be put in place by the next export.
void DiscardExport(FileSystem& po, const ExportPlan& earlier) {
  try {
    if (!earlier.moves.empty()) {
      WriteExportJournal(po, earlier);
    } else if (po.Exists(kExportJournalName)) {
      po.Remove(kExportJournalName);
      po.SyncDirectory("");
    }
    if (po.Exists(ExportTempName(po))) po.Remove(ExportTempName(po));
  } catch (const FileError&) {
    // What stays is finished by the next export.
  }
}

// Makes a move unless it was made (its target is there); a message that
// is gone from the folder has nothing to move.
void Move(FileSystem& box, const ExportMove& move) {
  const std::string base = std::string(kExportedFolder) + "/";
  if (box.Exists(base + move.target)) return;
  if (!box.Exists(move.message)) return;
  if (!box.IsDirectory(kExportedFolder)) box.MakeDirectory(kExportedFolder);
  const std::string folder = base + AttachmentFolderName(move.target);
  if (!move.attachment_folder.empty() && box.Exists(move.attachment_folder) &&
      !box.Exists(folder)) {
    box.Rename(move.attachment_folder, folder);
  }
  box.Rename(move.message, base + move.target);
}

// Makes the plan's moves and has them on the disk; then the journal keeps
// only the moves that failed, or goes. False after any failure, reported.
bool MoveAll(FileSystem& po, FileSystem& box, const ExportPlan& plan, const ExportRequest& request,
             std::ostream& err) {
  ExportPlan failed{plan.mailbox, {}};
  for (const ExportMove& move : plan.moves) {
    try {
      Move(box, move);
    } catch (const FileError& error) {
      err << "mailvane-po: " << request.mailbox_dir << "/" << move.message
          << ": exported but not moved (" << FileErrorText(error)
          << "); the next export moves it and leaves it out\n";
      failed.moves.push_back(move);
    }
  }
  try {
    // The moves are on the disk before the journal lets go of them.
    box.SyncPending();
    if (!failed.moves.empty()) {
      WriteExportJournal(po, failed);
      return false;
    }
    // Gone from the disk before the next export writes a new export file.
    po.Remove(kExportJournalName);
    po.SyncDirectory("");
  } catch (const FileError& error) {
    err << "mailvane-po: " << FileErrorText(error)
        << "; the moves out of the mailbox may not be on the disk\n";
    return false;
  }
  return true;
}

// True when both name one folder, however spelled.
bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code error;
  return a == b || std::filesystem::equivalent(a, b, error);
}

void ReportExported(size_t count, const std::string& export_path, std::ostream& out) {
  out << "mailvane-po: " << count << " message" << (count == 1 ? "" : "s") << " exported to "
      << export_path << "\n";
}

// Finishes an export stopped half way, as its journal says: puts its
// export file in place when still under the temporary name, and makes its
// moves. Returns the exit status when this is the export of the call (or
// it cannot be finished); nullopt when a new export may follow, with the
// moves that failed again in pending.
std::optional<int> FinishExport(FileSystem& po, FileSystem& box, const ExportRequest& request,
                                const std::string& export_path, std::vector<ExportMove>& pending,
                                std::ostream& out, std::ostream& err) {
  std::optional<ExportPlan> plan = ReadExportJournal(po);
  if (!SameFolder(plan->mailbox, request.mailbox_dir)) {
    err << "mailvane-po: " << request.post_office_dir << "/" << kExportJournalName
        << ": an export from " << plan->mailbox
        << " stopped half way; export from that folder to finish it first\n";
    return 1;
  }
  const bool placed = po.Exists(ExportTempName(po));
  if (placed) {
    if (RegularFileSize(po, kExportFileName).value_or(0) > 0) {
      err << "mailvane-po: " << export_path
          << ": holds an export while an earlier one waits to be put in its place\n";
      return 1;
    }
    PlaceExport(po);
  }
  const bool moved = MoveAll(po, box, *plan, request, err);
  if (placed) {
    out << "mailvane-po: finished an export that an earlier one stopped half way\n";
    ReportExported(plan->moves.size(), export_path, out);
    return moved ? 0 : 1;
  }
  if (!moved) pending = ReadExportJournal(po).value_or(ExportPlan{}).moves;
  return std::nullopt;
}

}  // namespace

int ExportMailbox(const ExportRequest& request, Clock& clock, std::ostream& out,
                  std::ostream& err) {
  if (!IsDirectoryPath(request.mailbox_dir)) {
    err << "mailvane-po: " << request.mailbox_dir << ": no such mailbox folder\n";
    return 1;
  }
  if (!IsDirectoryPath(request.post_office_dir)) {
    err << "mailvane-po: " << request.post_office_dir << ": no such post office directory\n";
    return 1;
  }
  // A run of the server in the post office waits for the export, and the
  // export for a run.
  RunLock lock(request.post_office_dir);
  RealFileSystem po(request.post_office_dir);
  RealFileSystem box(request.mailbox_dir);
  return ExportMailbox(po, box, request, clock, out, err);
}

int ExportMailbox(FileSystem& po, FileSystem& box, const ExportRequest& request, Clock& clock,
                  std::ostream& out, std::ostream& err) {
  const std::string export_path = request.post_office_dir + "/" + po.Resolve(kExportFileName);
  std::vector<ExportMove> pending;
  try {
    if (po.Exists(kExportJournalName)) {
      std::optional<int> finished = FinishExport(po, box, request, export_path, pending, out, err);
      if (finished) return *finished;
    }
  } catch (const FileError& error) {
    err << "mailvane-po: " << FileErrorText(error)
        << "; an export stopped half way could not be finished, nothing exported\n";
    return 1;
  }
  if (RegularFileSize(po, kExportFileName).value_or(0) > 0) {
    err << "mailvane-po: " << export_path
        << ": still holds an earlier export; run mailvane on it and empty it "
           "before the next export\n";
    return 1;
  }
  int status = 0;
  const ExportPlan earlier{request.mailbox_dir, pending};
  ExportPlan plan{request.mailbox_dir, std::move(pending)};
  size_t exported = 0;
  try {
    const size_t first = plan.moves.size();
    exported = WriteExportTemp(po, box, request, clock.Now(), plan.moves, err, status);
    PlanTargets(box, plan.moves, first);
    // Nothing is moved unless the whole export file is on the disk, and
    // the journal says what is to be moved.
    WriteExportJournal(po, plan);
  } catch (const FileError& error) {
    err << "mailvane-po: " << FileErrorText(error) << "; nothing exported\n";
    DiscardExport(po, earlier);
    return 1;
  }
  try {
    PlaceExport(po);
  } catch (const FileError& error) {
    err << "mailvane-po: " << FileErrorText(error) << "; the next export puts " << export_path
        << " in place\n";
    return 1;
  }
  if (!MoveAll(po, box, plan, request, err)) status = 1;
  ReportExported(exported, export_path, out);
  return status;
}

}  // namespace mailvane::po
