// How an import keeps its place in an import file, so that an import
// stopped at any moment (killed, or by a power failure) and started again
// delivers every message to each recipient once.
//
// The import takes a file over by renaming it to its work name (a run of
// the server then starts a new import file). Before any copy of a message
// is put in place, the journal records where the message starts in the
// work file and the stem each copy gets ("mailboxes/Jo/0007"); the record
// reaches the disk with the copies, in the flush that comes before they are
// renamed into place. A second attempt delivers each recorded message to the
// stems recorded, where a copy in place is left as it is. What could not be
// delivered goes back to the import file through the kept file; the
// journal is removed last. Which of these files exist tells how far an
// import got.
#ifndef MAILVANE_TOOLS_PO_IMPORT_JOURNAL_H_
#define MAILVANE_TOOLS_PO_IMPORT_JOURNAL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"

namespace mailvane::po {

inline constexpr std::string_view kJournalName = "import.journal";
// What an import gives back to its import file, before it is put there.
inline constexpr std::string_view kKeptName = "import.kept";

// The work name an import file is renamed to: "import.work.adm" for
// Mailvane.adm, "import.work.imp" for Mailvane.imp in any case.
std::string WorkName(std::string_view import_name);
// The import file a work name belongs to, spelled as the program names it.
std::string ImportNameOfWork(std::string_view work_name);

// What the journal holds.
struct JournalState {
  // The stems of each message's copies, by the message's start in the work
  // file.
  std::map<uint64_t, std::vector<std::string>> stems;
  // Set once the import began to give back what it kept: the size of the
  // kept messages at the start of the kept file, and the import file they
  // go back to (as spelled on disk).
  std::optional<uint64_t> kept_size;
  std::string origin;
  // The bytes of whole records; what follows them is cut off before the
  // journal takes more.
  uint64_t whole_size = 0;
};

// Reads the journal of fs's root; a missing journal is an empty state. A
// last line without its line end (cut by a power failure) is no record.
JournalState ReadJournal(FileSystem& fs);

// Appends records to the journal, made when missing.
class JournalWriter {
 public:
  // The journal as read before (state.whole_size) is cut to its whole
  // records when the first record is appended.
  JournalWriter(FileSystem& fs, uint64_t whole_size) : fs_(fs), whole_size_(whole_size) {}

  // Records the stems of the message at begin and hands the record to the
  // file system, unflushed: the delivery's flush takes it to the disk.
  void RecordCopies(uint64_t begin, const std::vector<std::string>& stems);
  // Records that size bytes of kept messages go back to origin, and has
  // the record on the disk before it returns.
  void RecordKept(uint64_t size, const std::string& origin);

 private:
  OutputFile& Out();

  FileSystem& fs_;
  uint64_t whole_size_;
  std::unique_ptr<OutputFile> out_;
};

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_IMPORT_JOURNAL_H_
