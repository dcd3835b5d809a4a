#include "po/import.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/run_lock.h"
#include "po/files.h"
#include "po/mailbox_folders.h"
#include "po/names.h"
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
  std::vector<std::string> folders;  // one per recipient mailbox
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
  if (message.folders.empty()) {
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

// One copy of the message into one mailbox, added to the message's group:
// the attachments first, then the message file, each moved into place
// whole, so a message is never seen without its attachments.
void Deliver(FileSystem& fs, MailboxFolders& folders, InputFile& in, const ImportMessage& message,
             const std::string& folder, AtomicGroup& group) {
  const std::string stem = folders.NextMessageStem(folder);
  if (!message.attachments.empty()) {
    fs.MakeDirectory(stem + ".att");
    for (const Attachment& attachment : message.attachments) {
      OutputFile& out = group.Add(stem + ".att/" + attachment.name);
      if (attachment.carried) {
        CopyCarried(in, attachment, out);
      } else {
        CopyPostOfficeFile(fs, attachment.path, out);
      }
    }
  }
  OutputFile& out = group.Add(stem + ".msg");
  for (const std::string& line : message.header) out.WriteLine(line);
  out.WriteLine("");
  for (const TextPiece& piece : message.text) {
    if (!piece.include) {
      out.WriteLine(piece.text);
      continue;
    }
    std::unique_ptr<InputFile> included = fs.OpenReadNoFollow(piece.text);
    std::string line;
    while (included->ReadLine(line)) out.WriteLine(line);
  }
}

struct Range {
  uint64_t begin;
  uint64_t end;
};

// Delivers one import file; false when anything stayed in it.
bool ImportFile(FileSystem& fs, MailboxFolders& folders, const std::string& shown_dir,
                const std::string& name, std::ostream& out, std::ostream& err) {
  const std::string shown = shown_dir + "/" + name;
  std::vector<Range> kept;
  size_t delivered = 0;
  size_t copies = 0;
  try {
    std::unique_ptr<InputFile> in = fs.OpenRead(name);
    if (in->Length() == 0) return true;
    LineReader reader(*in);
    Line line;
    int stray_line = 0;
    bool more = false;
    while ((more = reader.Next(line)) && !IsMessageLine(line.text)) {
      if (!line.text.empty() && stray_line == 0) stray_line = line.number;
    }
    if (stray_line > 0) {
      err << "mailvane-po: " << shown << ":" << stray_line
          << ": text before the first Message: line\n";
      kept.push_back({0, more ? line.start : in->Length()});
    }
    while (more) {
      ImportMessage message;
      ReadMessage(reader, line, fs, folders, EqualsIgnoreCase(name, kAdminFileName), message);
      if (!message.fault.empty()) {
        err << "mailvane-po: " << shown << ":" << message.fault_line << ": " << message.fault
            << "\n";
        kept.push_back({message.begin, message.end});
      } else {
        try {
          // The copies are flushed together, and only then put in place.
          AtomicGroup group(fs);
          for (const std::string& folder : message.folders) {
            Deliver(fs, folders, *in, message, folder, group);
          }
          group.Commit();
          copies += message.folders.size();
          ++delivered;
        } catch (const FileError& error) {
          err << "mailvane-po: " << shown << ":" << message.line
              << ": not delivered to every recipient (" << FileErrorText(error)
              << "); kept for the next import\n";
          kept.push_back({message.begin, message.end});
        }
      }
      more = reader.Next(line);
    }

    // Every copy delivered, and every folder made for one, is on the disk
    // before the import file lets go of its message.
    fs.SyncPending();
    // Only what could not be delivered stays, so nothing is delivered twice.
    AtomicFile rest(fs, name);
    std::string bytes;
    for (const Range& range : kept) {
      in->Seek(range.begin);
      while (in->Tell() < range.end &&
             in->ReadBytes(std::min<uint64_t>(range.end - in->Tell(), 1 << 16), bytes) > 0) {
        rest.out().Write(bytes);
      }
    }
    in.reset();
    rest.Commit();
  } catch (const FileError& error) {
    err << "mailvane-po: " << FileErrorText(error) << "; " << shown << " left as it is\n";
    return false;
  }
  out << "mailvane-po: " << shown << ": " << delivered << " message" << (delivered == 1 ? "" : "s")
      << " delivered (" << copies << " cop" << (copies == 1 ? "y" : "ies") << ")";
  if (!kept.empty()) out << ", " << kept.size() << " kept";
  out << "\n";
  return kept.empty();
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
                     std::ostream& err) {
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
  int status = 0;
  MailboxFolders folders(fs);
  for (const std::string& name : replies) {
    if (!RegularFileSize(fs, name)) continue;
    if (!ImportFile(fs, folders, post_office_dir, name, out, err)) status = 1;
  }
  return status;
}

}  // namespace mailvane::po
