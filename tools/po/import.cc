#include "po/import.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/run_lock.h"
#include "po/files.h"
#include "po/gateway_settings.h"
#include "po/import_journal.h"
#include "po/mailbox_delivery.h"
#include "po/mailbox_folders.h"
#include "po/names.h"
#include "po/outbound_queue.h"
#include "run/file_names.h"
#include "run/item_keyword.h"
#include "support/backup_rewrite.h"
#include "support/file_error.h"
#include "support/text.h"

namespace mailvane::po {
namespace {

// Written after a non-text item that another item or message follows.
const std::string kItemSeparator(40, ' ');

struct Line {
  std::string text;
  int number = 0;
  uint64_t start = 0;
};

// Lines of an import file with their numbers and positions, and one line
// of look-ahead.
class LineReader {
 public:
  explicit LineReader(InputFile& in) : in_(in) {}

  bool Next(Line& line) {
    if (pushed_) {
      line = std::move(*pushed_);
      pushed_.reset();
      return true;
    }
    line.start = in_.Tell();
    if (!in_.ReadLine(line.text)) return false;
    line.number = ++number_;
    return true;
  }
  void PushBack(Line line) { pushed_ = std::move(line); }
  // Where the line Next returns begins.
  uint64_t Position() const { return pushed_ ? pushed_->start : in_.Tell(); }

 private:
  InputFile& in_;
  int number_ = 0;
  std::optional<Line> pushed_;
};

struct TextPiece {
  bool include = false;  // text is then a post office path to include
  std::string text;
};

struct Attachment {
  std::string name;
  // Carried in the import file as data lines in [data_begin, data_end);
  // otherwise the post office file at path.
  bool carried = false;
  uint64_t data_begin = 0;
  uint64_t data_end = 0;
  std::string path;
};

struct ImportMessage {
  uint64_t begin = 0;
  uint64_t end = 0;
  int line = 0;  // of its "Message:" line
  std::vector<std::string> header;
  std::vector<std::string> folders;   // one per recipient mailbox
  std::string gateway_po;             // the SMTP gateway's post office, "" for none
  std::vector<std::string> internet;  // its recipients, for the outbound queue
  std::vector<TextPiece> text;
  std::vector<Attachment> attachments;
  int fault_line = 0;
  std::string fault;  // "" when the message can be delivered

  void Fail(int at, std::string reason) {
    if (!fault.empty()) return;
    fault_line = at;
    fault = std::move(reason);
  }
};

bool IsMessageLine(std::string_view line) { return EqualsIgnoreCase(line, "Message:"); }

bool IsIncludeLine(std::string_view line) { return StartsWithIgnoreCase(line, "INCLUDE:"); }

bool IsNonTextItem(std::string_view keyword) {
  return keyword == "FILE ITEM:" || keyword == "FAX ITEM:" || keyword == "GRAPHICS ITEM:";
}

// A text line without its colour changes ("^C" and a two-character code).
std::string WithoutColourCodes(std::string_view line) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '^' && i + 3 < line.size() && line[i + 1] == 'C') {
      i += 3;
      continue;
    }
    text += line[i];
  }
  return text;
}

// A file of the post office named by an import line, or "" after a fault.
std::string PostOfficeFile(FileSystem& fs, std::string_view named, int at, std::string_view what,
                           ImportMessage& message) {
  std::optional<std::string> path = PostOfficePath(named);
  if (!path) {
    message.Fail(at, std::string(what) + " \"" + std::string(named) +
                         "\" is not a file inside the post office");
    return "";
  }
  // Opened without following a link, so that no link inside the post
  // office can make the import deliver a file from elsewhere.
  const int error = NoFollowOpenError(fs, *path);
  if (error == ELOOP) {
    message.Fail(at, std::string(what) + " \"" + std::string(named) +
                         "\" is a symbolic link or lies behind one, which "
                         "the import does not follow");
    return "";
  }
  if (error != 0) {
    message.Fail(at,
                 std::string(what) + " no file \"" + std::string(named) + "\" in the post office");
    return "";
  }
  return *path;
}

void ReadHeaderLine(const Line& line, ImportMessage& message, std::set<std::string>& seen) {
  const std::string& text = line.text;
  if (text.empty()) return;
  const bool bcc = StartsWithIgnoreCase(text, "BCC: ");
  if (bcc || StartsWithIgnoreCase(text, "TO: ") || StartsWithIgnoreCase(text, "CC: ")) {
    std::string_view address = std::string_view(text).substr(text.find(' ') + 1);
    if (IsGatewayAddress(address, message.gateway_po)) {
      if (seen.insert(ToUpper(TrimBlanks(address))).second) {
        message.internet.push_back(TrimBlanks(address));
      }
      if (!bcc) message.header.push_back(text);
      return;
    }
    std::optional<std::string> folder = MailboxFolderName(address);
    if (!folder) {
      message.Fail(line.number, TrimBlanks(address).empty() ? "a recipient line without an address"
                                                            : "a recipient address too long for a "
                                                              "mailbox name");
    } else if (seen.insert(ToUpper(*folder)).second) {
      message.folders.push_back(*folder);
    }
  }
  // Blind copies do not show their recipients.
  if (!bcc) message.header.push_back(text);
}

// A non-text item from its item line: the data lines that follow, up to
// the item's end (an empty line or the item separator, both dropped, or
// the next item, inclusion or message).
void ReadItem(LineReader& reader, const Line& item_line, std::string_view keyword, FileSystem& fs,
              bool may_name_files, ImportMessage& message) {
  const std::string title = TrimBlanks(item_line.text.substr(keyword.size()));
  Attachment attachment;
  bool data = false;
  Line line;
  while (reader.Next(line)) {
    if (IsDataLine(line.text)) {
      if (!data) attachment.data_begin = line.start;
      data = true;
      attachment.data_end = reader.Position();
      continue;
    }
    if (line.text.empty() || line.text == kItemSeparator) break;
    if (IsMessageLine(line.text) || !KeywordPrefix(line.text).empty() || IsIncludeLine(line.text)) {
      reader.PushBack(std::move(line));
      break;
    }
    message.Fail(line.number,
                 "not a data line of the item \"" + item_line.text + "\": \"" + line.text + "\"");
  }
  // "<name> <more>" carries its data (none for an empty file); a single
  // word without data names a file of the post office, but only in the
  // server's replies: in postings that would let a poster have any file
  // of the post office sent to the list.
  if (data || title.empty() || title.find(' ') != std::string::npos || !may_name_files) {
    attachment.carried = true;
    attachment.name = PlainFileName(title.substr(0, title.find(' ')));
  } else {
    attachment.path = PostOfficeFile(fs, title, item_line.number, "File item:", message);
    attachment.name = PlainFileName(title.substr(title.find_last_of("\\/") + 1));
  }
  message.attachments.push_back(std::move(attachment));
}

// Reads a message from its "Message:" line up to the next one or the end.
void ReadMessage(LineReader& reader, const Line& first, FileSystem& fs, MailboxFolders& folders,
                 bool may_name_files, ImportMessage& message) {
  message.begin = first.start;
  message.line = first.number;
  message.gateway_po = folders.queued_post_office();
  std::set<std::string> seen;
  bool contents = false;
  Line line;
  while (reader.Next(line)) {
    if (IsMessageLine(line.text)) {
      reader.PushBack(std::move(line));
      break;
    }
    if (!contents) {
      if (EqualsIgnoreCase(line.text, "Contents:")) {
        contents = true;
      } else {
        ReadHeaderLine(line, message, seen);
      }
      continue;
    }
    const std::string_view keyword = KeywordPrefix(line.text);
    if (keyword == "TEXT ITEM:" || keyword == "FORWARD ITEM:") {
      std::string title = TrimBlanks(line.text.substr(keyword.size()));
      if (!title.empty()) message.text.push_back({false, title});
    } else if (IsNonTextItem(keyword)) {
      ReadItem(reader, line, keyword, fs, may_name_files, message);
    } else if (IsIncludeLine(line.text)) {
      const std::string named = TrimBlanks(line.text.substr(8));
      std::string path = PostOfficeFile(fs, named, line.number, "Include:", message);
      message.text.push_back({true, path});
    } else if (!StartsWith(line.text, "^B")) {
      // A "^B" line sets the colours; it is no text.
      message.text.push_back({false, WithoutColourCodes(line.text)});
    }
  }
  message.end = reader.Position();
  if (message.folders.empty() && message.internet.empty()) {
    message.Fail(message.line, "a message without a recipient (To:, cc: or bcc:)");
  }
  // What would fail for every import is found before any copy is made, so
  // that no recipient gets the message again and again.
  for (const std::string& folder : message.folders) {
    std::string problem = folders.Problem(folder);
    if (!problem.empty()) message.Fail(message.line, std::move(problem));
  }
  // One message never holds two attachments of the same name.
  std::set<std::string> names;
  for (Attachment& attachment : message.attachments) {
    std::string name = attachment.name;
    for (int n = 2; !names.insert(ToUpper(name)).second; ++n) {
      name = std::to_string(n) + "-" + attachment.name;
    }
    attachment.name = name;
  }
}

void CopyCarried(InputFile& in, const Attachment& attachment, OutputFile& out) {
  const uint64_t resume = in.Tell();
  in.Seek(attachment.data_begin);
  std::string line;
  std::string bytes;
  while (in.Tell() < attachment.data_end && in.ReadLine(line)) {
    bytes.clear();
    AppendDataBytes(line, bytes);
    out.Write(bytes);
  }
  in.Seek(resume);
}

void CopyPostOfficeFile(FileSystem& fs, const std::string& path, OutputFile& out) {
  std::unique_ptr<InputFile> in = fs.OpenReadNoFollow(path);
  std::string chunk;
  while (in->ReadBytes(size_t{64} * 1024, chunk) > 0) out.Write(chunk);
}

// A message of an import file as its copies hold it; the outbound queue's
// copy begins with the message's Internet recipients.
class ImportedContent : public MailboxContent {
 public:
  ImportedContent(FileSystem& fs, InputFile& in, const ImportMessage& message, bool queued = false)
      : fs_(fs), in_(in), message_(message), queued_(queued) {
    names_.reserve(message.attachments.size());
    for (const Attachment& attachment : message.attachments) names_.push_back(attachment.name);
  }

  const std::vector<std::string>& AttachmentNames() const override { return names_; }

  void WriteAttachment(size_t index, OutputFile& out) override {
    const Attachment& attachment = message_.attachments[index];
    if (attachment.carried) {
      CopyCarried(in_, attachment, out);
    } else {
      CopyPostOfficeFile(fs_, attachment.path, out);
    }
  }

  void WriteMessage(OutputFile& out) override {
    if (queued_) {
      for (const std::string& address : message_.internet) {
        out.WriteLine(std::string(kEnvelopePrefix) + address);
      }
      out.WriteLine("");
    }
    for (const std::string& line : message_.header) out.WriteLine(line);
    out.WriteLine("");
    for (const TextPiece& piece : message_.text) {
      if (!piece.include) {
        out.WriteLine(piece.text);
        continue;
      }
      std::unique_ptr<InputFile> included = fs_.OpenReadNoFollow(piece.text);
      std::string line;
      while (included->ReadLine(line)) out.WriteLine(line);
    }
  }

 private:
  FileSystem& fs_;
  InputFile& in_;
  const ImportMessage& message_;
  bool queued_;
  std::vector<std::string> names_;
};

struct Range {
  uint64_t begin;
  uint64_t end;
};

// One import file taken over under its work name, on its way through.
struct ImportWork {
  std::string work;    // the work name
  std::string origin;  // the import file, as spelled on disk
  std::string shown;   // the import file as messages name it
  JournalState journal;
  std::vector<Range> kept;
  size_t delivered = 0;
  size_t copies = 0;
  size_t queued = 0;  // messages handed to the outbound queue
};

// The stems of the message's copies: those an earlier attempt recorded,
// else new ones, recorded before any copy is made.
std::vector<std::string> StemsOf(const ImportMessage& message, MailboxFolders& folders,
                                 ImportWork& work, JournalWriter& journal) {
  auto recorded = work.journal.stems.find(message.begin);
  if (recorded != work.journal.stems.end()) {
    for (const std::string& stem : recorded->second) folders.MakeFolderOf(stem);
    return recorded->second;
  }
  std::vector<std::string> stems;
  stems.reserve(message.folders.size() + 1);
  for (const std::string& folder : message.folders) {
    stems.push_back(folders.NextMessageStem(folder));
  }
  // Copies for the Internet wait in the SMTP gateway's queue.
  if (!message.internet.empty()) stems.push_back(folders.NextQueueStem());
  journal.RecordCopies(message.begin, stems);
  return stems;
}

// Delivers a message that can be delivered to every recipient, or keeps it.
void DeliverOrKeep(FileSystem& fs, MailboxFolders& folders, InputFile& in,
                   const ImportMessage& message, ImportWork& work, JournalWriter& journal,
                   std::ostream& err) {
  if (!message.fault.empty()) {
    err << "mailvane-po: " << work.shown << ":" << message.fault_line << ": " << message.fault
        << "\n";
    work.kept.push_back({message.begin, message.end});
    return;
  }
  std::vector<std::string> stems;
  try {
    stems = StemsOf(message, folders, work, journal);
    const auto queued = std::stable_partition(stems.begin(), stems.end(),
                                              [](const std::string& s) { return !IsQueueStem(s); });
    const std::vector<std::string> queue(queued, stems.end());
    stems.erase(queued, stems.end());
    ImportedContent content(fs, in, message);
    work.copies += DeliverMessage(fs, stems, content);
    if (!queue.empty()) {
      ImportedContent queued_content(fs, in, message, true);
      DeliverMessage(fs, queue, queued_content);
      ++work.queued;
    }
    ++work.delivered;
  } catch (const FileError& error) {
    // The journal still names these stems for the message: no later
    // message may get them.
    for (const std::string& stem : stems) folders.Reserve(stem);
    err << "mailvane-po: " << work.shown << ":" << message.line
        << ": not delivered to every recipient (" << FileErrorText(error)
        << "); kept for the next import\n";
    work.kept.push_back({message.begin, message.end});
  }
}

// Reads the work file and delivers each of its messages.
void DeliverWork(FileSystem& fs, MailboxFolders& folders, InputFile& in, ImportWork& work,
                 JournalWriter& journal, std::ostream& err) {
  LineReader reader(in);
  Line line;
  int stray_line = 0;
  bool more = false;
  while ((more = reader.Next(line)) && !IsMessageLine(line.text)) {
    if (!line.text.empty() && stray_line == 0) stray_line = line.number;
  }
  if (stray_line > 0) {
    err << "mailvane-po: " << work.shown << ":" << stray_line
        << ": text before the first Message: line\n";
    work.kept.push_back({0, more ? line.start : in.Length()});
  }
  const bool replies = EqualsIgnoreCase(work.origin, kAdminFileName);
  while (more) {
    ImportMessage message;
    ReadMessage(reader, line, fs, folders, replies, message);
    DeliverOrKeep(fs, folders, in, message, work, journal, err);
    more = reader.Next(line);
  }
}

void CopyRange(InputFile& in, uint64_t begin, uint64_t end, OutputFile& out) {
  std::string bytes;
  in.Seek(begin);
  while (in.Tell() < end && in.ReadBytes(std::min<uint64_t>(end - in.Tell(), 1 << 16), bytes) > 0) {
    out.Write(bytes);
  }
}

// Writes the kept file: the first kept_size bytes of from, then what the
// import file holds now (a run of the server may have started it anew).
void WriteKept(FileSystem& fs, InputFile& from, const std::vector<Range>& ranges,
               const std::string& origin) {
  AtomicFile kept(fs, kKeptName);
  for (const Range& range : ranges) CopyRange(from, range.begin, range.end, kept.out());
  if (RegularFileSize(fs, origin)) {
    std::unique_ptr<InputFile> current = fs.OpenRead(origin);
    CopyRange(*current, 0, current->Length(), kept.out());
  }
  kept.Commit();
}

// Removes the journal of a work file let go of. The removal is on the disk
// before the next file is taken over, which would else find the journal
// as its own after a power failure.
void RemoveJournal(FileSystem& fs) {
  if (!fs.Exists(kJournalName)) return;
  fs.Remove(kJournalName);
  fs.SyncDirectory("");
}

// Puts the kept file in place of the import file and lets go of the
// journal.
void PlaceKept(FileSystem& fs, const std::string& origin) {
  fs.Rename(kKeptName, origin);
  fs.SyncDirectory("");
  RemoveJournal(fs);
}

// Lets go of the work file once every message is delivered or kept: what
// was kept goes back to the import file, which is left empty otherwise.
void ReleaseWork(FileSystem& fs, std::unique_ptr<InputFile> in, ImportWork& work,
                 JournalWriter& journal) {
  if (work.kept.empty()) {
    in.reset();
    fs.Remove(work.work);
    if (!fs.Exists(work.origin)) fs.Create(work.origin)->Close();
    // No journal may outlive its work file on the disk: the next import
    // would take it for the journal of its own.
    fs.SyncDirectory("");
    RemoveJournal(fs);
    return;
  }
  uint64_t size = 0;
  for (const Range& range : work.kept) size += range.end - range.begin;
  journal.RecordKept(size, work.origin);
  WriteKept(fs, *in, work.kept, work.origin);
  in.reset();
  fs.Remove(work.work);
  fs.SyncDirectory("");
  PlaceKept(fs, work.origin);
}

void ReportWork(const ImportWork& work, std::ostream& out) {
  out << "mailvane-po: " << work.shown << ": " << work.delivered << " message"
      << (work.delivered == 1 ? "" : "s") << " delivered (" << work.copies << " cop"
      << (work.copies == 1 ? "y" : "ies") << ")";
  if (work.queued > 0) out << ", " << work.queued << " queued for the SMTP gateway";
  if (!work.kept.empty()) out << ", " << work.kept.size() << " kept";
  out << "\n";
}

// Delivers the messages of a work file and lets go of it; false when
// anything stayed.
bool FinishWork(FileSystem& fs, MailboxFolders& folders, ImportWork& work, std::ostream& out,
                std::ostream& err) {
  for (const auto& [begin, stems] : work.journal.stems) {
    for (const std::string& stem : stems) folders.Reserve(stem);
  }
  try {
    std::unique_ptr<InputFile> in = fs.OpenRead(work.work);
    JournalWriter journal(fs, work.journal.whole_size);
    DeliverWork(fs, folders, *in, work, journal, err);
    // Every copy delivered, and every folder made for one, is on the disk
    // before the work file lets go of its message.
    fs.SyncPending();
    ReleaseWork(fs, std::move(in), work, journal);
  } catch (const FileError& error) {
    err << "mailvane-po: " << FileErrorText(error) << "; the rest of " << work.shown
        << " waits for the next import\n";
    return false;
  }
  ReportWork(work, out);
  return work.kept.empty();
}

// Delivers one import file; false when anything stayed in it.
bool ImportFile(FileSystem& fs, MailboxFolders& folders, const std::string& shown_dir,
                const std::string& name, std::ostream& out, std::ostream& err) {
  ImportWork work{WorkName(name), name, shown_dir + "/" + name, {}, {}, 0, 0};
  try {
    if (fs.Status(name).size == 0) return true;
    if (fs.Exists(work.work)) {
      err << "mailvane-po: " << shown_dir << "/" << fs.Resolve(work.work)
          << ": an earlier import's work file is still there; " << work.shown
          << " waits for the next import\n";
      return false;
    }
    // From here on a run of the server appends to a new import file.
    fs.Rename(name, work.work);
  } catch (const FileError& error) {
    err << "mailvane-po: " << FileErrorText(error) << "; " << work.shown << " left as it is\n";
    return false;
  }
  return FinishWork(fs, folders, work, out, err);
}

// Gives back what an import kept whose work file is already gone: the
// kept messages at the start of the kept file, before what the import file
// holds now.
void PlaceKeptAgain(FileSystem& fs, const JournalState& journal) {
  const std::string origin =
      fs.Resolve(journal.origin.empty() ? std::string(kImportFileName) : journal.origin);
  std::unique_ptr<InputFile> kept = fs.OpenRead(kKeptName);
  const uint64_t size = std::min(journal.kept_size.value_or(kept->Length()), kept->Length());
  WriteKept(fs, *kept, {{0, size}}, origin);
  kept.reset();
  PlaceKept(fs, origin);
}

// The work file an import stopped half way left, "" when there is none.
std::string FoundWork(FileSystem& fs) {
  for (std::string_view name : {kAdminFileName, kImportFileName}) {
    if (fs.Exists(WorkName(name))) return fs.Resolve(WorkName(name));
  }
  return "";
}

bool FinishFound(FileSystem& fs, MailboxFolders& folders, const std::string& shown_dir,
                 std::ostream& out, std::ostream& err) {
  JournalState journal = ReadJournal(fs);
  const std::string found = FoundWork(fs);
  if (found.empty()) {
    if (fs.Exists(kKeptName)) {
      // What is given back could not be delivered.
      PlaceKeptAgain(fs, journal);
      return false;
    }
    // The journal of a work file already let go of.
    RemoveJournal(fs);
    return true;
  }
  // The kept file of a release that had not yet let go of the work file
  // is written again.
  if (fs.Exists(kKeptName)) fs.Remove(kKeptName);
  const std::string origin =
      fs.Resolve(journal.origin.empty() ? ImportNameOfWork(found) : journal.origin);
  out << "mailvane-po: finishing the import of " << shown_dir << "/" << origin
      << " that an earlier import stopped half way\n";
  ImportWork work{found, origin, shown_dir + "/" + origin, std::move(journal), {}, 0, 0};
  return FinishWork(fs, folders, work, out, err);
}

// Finishes what an import stopped half way left; false when anything
// stayed or the rest could not be finished.
bool FinishInterrupted(FileSystem& fs, MailboxFolders& folders, const std::string& shown_dir,
                       std::ostream& out, std::ostream& err) {
  try {
    if (!fs.Exists(kJournalName) && !fs.Exists(kKeptName) &&
        !fs.Exists(WorkName(kImportFileName)) && !fs.Exists(WorkName(kAdminFileName))) {
      return true;
    }
    return FinishFound(fs, folders, shown_dir, out, err);
  } catch (const FileError& error) {
    err << "mailvane-po: " << FileErrorText(error)
        << "; an import stopped half way could not be finished\n";
    return false;
  }
}

}  // namespace

int ImportPostOffice(const std::string& post_office_dir, std::ostream& out, std::ostream& err) {
  if (!IsDirectoryPath(post_office_dir)) {
    err << "mailvane-po: " << post_office_dir << ": no such post office directory\n";
    return 1;
  }
  // The server's import files are complete only between runs.
  RunLock lock(post_office_dir);
  RealFileSystem fs(post_office_dir);
  return ImportPostOffice(fs, post_office_dir, out, err);
}

int ImportPostOffice(FileSystem& fs, const std::string& post_office_dir, std::ostream& out,
                     std::ostream& err, size_t kept_mailboxes) {
  // Every spelling of the import file names. Replies come first: a
  // subscriber reads the welcome before the list's first posting.
  std::vector<std::string> replies;
  std::vector<std::string> postings;
  for (const std::string& name : fs.List("")) {
    if (EqualsIgnoreCase(name, kAdminFileName)) replies.push_back(name);
    if (EqualsIgnoreCase(name, kImportFileName)) postings.push_back(name);
  }
  std::sort(replies.begin(), replies.end());
  std::sort(postings.begin(), postings.end());
  replies.insert(replies.end(), postings.begin(), postings.end());
  MailboxFolders folders(fs, kept_mailboxes);
  folders.QueueFor(QueuedPostOffice(fs));
  int status = FinishInterrupted(fs, folders, post_office_dir, out, err) ? 0 : 1;
  for (const std::string& name : replies) {
    if (!RegularFileSize(fs, name)) continue;
    if (!ImportFile(fs, folders, post_office_dir, name, out, err)) status = 1;
  }
  return status;
}

}  // namespace mailvane::po
