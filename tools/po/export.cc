#include "po/export.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/run_lock.h"
#include "config/mailvane_ini.h"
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
  ReadINI(services, config);
  return config.settings.ExportMethod == "I";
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

// A name in the exported folder free for the message and its attachment
// folder: the message's own, else with "-2", "-3" ... before ".msg".
std::string FreeExportedName(FileSystem& box, const std::string& file) {
  const std::string stem = file.substr(0, file.size() - 4);
  const std::string extension = file.substr(file.size() - 4);
  const std::string base = std::string(kExportedFolder) + "/";
  for (int n = 1;; ++n) {
    std::string candidate = file;
    if (n > 1) candidate = stem + "-" + std::to_string(n) + extension;
    if (!box.Exists(base + candidate) && !box.Exists(base + AttachmentFolderName(candidate))) {
      return candidate;
    }
  }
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
  std::optional<uint64_t> previous = RegularFileSize(po, kExportFileName);
  if (previous.value_or(0) > 0) {
    err << "mailvane-po: " << export_path
        << ": still holds an earlier export; run mailvane on it and empty it "
           "before the next export\n";
    return 1;
  }

  int status = 0;
  std::vector<MailboxMessage> messages;
  try {
    std::vector<std::string> names = box.List("");
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (!IsMessageFileName(name) || !RegularFileSize(box, name)) continue;
      MailboxMessage message;
      MessageFault fault;
      if (ReadMailboxMessage(box, name, message, fault)) {
        messages.push_back(std::move(message));
      } else {
        fault.file = request.mailbox_dir + "/" + fault.file;
        Report(err, fault);
        status = 1;
      }
    }

    // Nothing is moved unless the whole export file is in place and on the
    // disk (the commit flushes it).
    const DateTime now = clock.Now();
    AtomicFile file(po, kExportFileName);
    ExportWriter writer(file.out(), NumberedKeywords(po));
    uint64_t number = 0;
    for (const MailboxMessage& message : messages) {
      WriteMessage(box, message, ++number, now, writer);
    }
    file.Commit();
  } catch (const FileError& error) {
    err << "mailvane-po: " << FileErrorText(error) << "; nothing exported\n";
    return 1;
  }

  for (const MailboxMessage& message : messages) {
    try {
      if (!box.IsDirectory(kExportedFolder)) box.MakeDirectory(kExportedFolder);
      const std::string target = FreeExportedName(box, message.file);
      const std::string base = std::string(kExportedFolder) + "/";
      if (!message.attachment_folder.empty()) {
        box.Rename(message.attachment_folder, base + AttachmentFolderName(target));
      }
      box.Rename(message.file, base + target);
    } catch (const FileError& error) {
      err << "mailvane-po: " << request.mailbox_dir << "/" << message.file
          << ": exported but not moved (" << FileErrorText(error)
          << "); move it away before the next export\n";
      status = 1;
    }
  }
  // The moves are on the disk before the export is reported done.
  try {
    box.SyncPending();
  } catch (const FileError& error) {
    err << "mailvane-po: " << FileErrorText(error)
        << "; the moves out of the mailbox may not be on the disk\n";
    status = 1;
  }
  out << "mailvane-po: " << messages.size() << " message" << (messages.size() == 1 ? "" : "s")
      << " exported to " << export_path << "\n";
  return status;
}

}  // namespace mailvane::po
