// PUT: storing the files attached to a command mail in a list's archive
// directory. What one mail and one day may store is limited (MaxPutFiles,
// MaxPutSize, MaxPutFilesPerDay, MaxPutSizePerDay); the day's count is
// kept in "Uploads.ini", rewritten whole before each file is written, so
// that a crash can only overcount. Names the server reads itself are
// never written.
#include <memory>
#include <vector>

#include "commands/archive_commands.h"
#include "config/list_table.h"
#include "lists/authority.h"
#include "run/create_header.h"
#include "run/export_reader.h"
#include "run/item_keyword.h"
#include "support/backup_rewrite.h"
#include "support/error_policy.h"
#include "support/file_error.h"
#include "support/text.h"

namespace mailvane {
namespace {

constexpr std::string_view kUploadsFileName = "Uploads.ini";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pair of hex characters (or a last single one) as a byte; digits
// after a character that is none count for nothing.
char HexByte(std::string_view pair) {
  int value = 0;
  for (char c : pair) {
    int digit = HexDigit(c);
    if (digit < 0) break;
    value = value * 16 + digit;
  }
  return static_cast<char>(value);
}

// What PUT has stored on one day.
struct Uploads {
  std::string date;
  uint64_t files = 0;
  uint64_t bytes = 0;
};

uint64_t CountOf(std::string_view text) {
  const double value = LeadingNumber(text);
  return value > 0 && value < 9.0e18 ? static_cast<uint64_t>(value) : 0;
}

// Today's uploads; a missing or unreadable file, or another day's, counts
// nothing.
Uploads ReadUploads(Run& run) {
  Uploads today{run.clock.Now().date};
  Uploads stored;
  try {
    auto in = run.fs.OpenRead(kUploadsFileName);
    std::string line;
    while (in->ReadLine(line)) {
      if (StartsWithIgnoreCase(line, "Date=")) stored.date = line.substr(5);
      if (StartsWithIgnoreCase(line, "Files=")) stored.files = CountOf(Tail(line, 6));
      if (StartsWithIgnoreCase(line, "Bytes=")) stored.bytes = CountOf(Tail(line, 6));
    }
  } catch (const FileError&) {
    return today;
  }
  return stored.date == today.date ? stored : today;
}

void WriteUploads(Run& run, const Uploads& uploads) {
  AtomicFile file(run.fs, kUploadsFileName);
  file.out().WriteLine("[Uploads]");
  file.out().WriteLine("Date=" + uploads.date);
  file.out().WriteLine("Files=" + std::to_string(uploads.files));
  file.out().WriteLine("Bytes=" + std::to_string(uploads.bytes));
  file.Commit();
}

// A file item of the mail: where its line is and the name it gives.
struct FileItem {
  uint64_t position;
  std::string name;
};

// The export file read line by line, with where the current line began.
struct LineReader {
  InputFile& in;
  std::string line = {};
  uint64_t position = 0;
  bool Next() {
    position = in.Tell();
    return in.ReadLine(line);
  }
};

// Reads an item's data lines from after its "File item:" line: hex
// pairs, after one optional empty line, up to an empty line or the next
// message. Calls data with each line and leaves the line after them
// current; false at the end of the file.
template <typename Data>
bool ReadItemData(LineReader& r, Data data) {
  bool more = r.Next();
  if (more && r.line.empty()) more = r.Next();
  while (more && !r.line.empty() && r.line != "Message:") {
    data(r.line);
    more = r.Next();
  }
  return more;
}

// The file items of the mail that give a plain name, in one pass.
std::vector<FileItem> FileItems(Run& run, CommandMail& mail) {
  const Settings& s = run.settings();
  LineReader r{*run.export_file};
  r.in.Seek(mail.message_start);
  r.Next();
  ItemKeyword(s, r.in, r.line);
  std::vector<FileItem> items;
  bool more = r.Next();
  while (more) {
    const std::string keyword = ItemKeyword(s, r.in, r.line);
    if (keyword == "MESSAGE:") break;
    if (keyword == "FILE ITEM:") {
      const std::string rest = Tail(r.line, 11);
      const size_t blank = rest.find(' ');
      std::string name = rest.substr(0, blank);
      if (blank != std::string::npos && IsPlainFileName(name)) {
        items.push_back({r.position, std::move(name)});
        more = ReadItemData(r, [](const std::string&) {});
        continue;
      }
    }
    more = r.Next();
  }
  return items;
}

// Stores one file item in dir; the refusal's text key when it is not
// stored (and no further item may be).
const char* StoreItem(Run& run, CommandMail& mail, const std::string& dir, const FileItem& item) {
  const Settings& s = run.settings();
  const std::string path = dir + "\\" + item.name;
  if (IsServerFileName(item.name)) return "lmt006";
  if (run.fs.Exists(path)) return "aput03";
  LineReader r{*run.export_file};
  r.in.Seek(item.position);
  r.Next();
  uint64_t size = 0;
  ReadItemData(r, [&](const std::string& line) { size += (line.size() + 1) / 2; });
  Uploads today = ReadUploads(run);
  if (mail.put_files + 1 > LimitOf(s.max_put_files) ||
      today.files + 1 > LimitOf(s.max_put_files_per_day)) {
    return "lmt005";
  }
  if (mail.put_bytes + size > LimitOf(s.max_put_size) ||
      today.bytes + size > LimitOf(s.max_put_size_per_day)) {
    return "lmt004";
  }
  std::unique_ptr<OutputFile> file;
  try {
    file = run.fs.Create(path);
  } catch (const FileError&) {
    return "aput04";
  }
  // Counted before the data is written: a failure can only overcount.
  ++today.files;
  today.bytes += size;
  WriteUploads(run, today);
  ++mail.put_files;
  mail.put_bytes += size;
  r.in.Seek(item.position);
  r.Next();
  ReadItemData(r, [&](const std::string& line) {
    std::string data;
    for (size_t i = 0; i < line.size(); i += 2) {
      data.push_back(HexByte(std::string_view(line).substr(i, 2)));
    }
    file->Write(data);
    run.log.ShowProgress(r.in.Tell() / 128);
  });
  file->Close();
  run.log.WriteLog(4, SignedText(static_cast<int64_t>(size)) + " bytes written to file " + path);
  return nullptr;
}

}  // namespace

bool IsServerFileName(std::string_view name) {
  const std::string upper = ToUpper(name);
  for (std::string_view extension : {".INI", ".LRI", ".DGT", ".BAK", ".$$$"}) {
    if (EndsWith(upper, extension)) return true;
  }
  for (std::string_view own : {"WELCOME.TXT", "GOODBYE.TXT", "README.TXT", "INDEX.DIR"}) {
    if (upper == own) return true;
  }
  return false;
}

void ArchivePut(Run& run, CommandMail& mail, const std::string& list) {
  TraceScope scope(run.trace, "ArchivePut", "ap_ret");
  const Settings& s = run.settings();
  const std::string dir = GetListFile(run.trace, run.config, list);
  if (dir.empty()) {
    Reply(run, mail, "aput02");
    return;
  }
  const Access level = GetListAccess(run, list, mail.sender);
  if (level.IsOneOf({AccessLevel::kNone, AccessLevel::kRecipient}) ||
      mail.password_state == PasswordState::kNotGiven) {
    Reply(run, mail, "aput01");
    return;
  }
  if (mail.put_files >= LimitOf(s.max_put_files)) {
    Reply(run, mail, "lmt005");
    return;
  }
  // The main loop's place in the export file is kept however this ends.
  ExportReader reader(run);
  const std::vector<FileItem> items = FileItems(run, mail);
  int64_t count = 0;
  for (const FileItem& item : items) {
    const char* refusal = StoreItem(run, mail, dir, item);
    if (refusal != nullptr) {
      mail.reply.Text(item.name);
      mail.reply.Text(std::string(item.name.size(), '-'));
      Reply(run, mail, refusal);
      return;
    }
    ++count;
  }
  Reply(run, mail, "aput05", SignedText(count));
}

}  // namespace mailvane
