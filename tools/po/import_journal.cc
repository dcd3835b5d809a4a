/*
 * Writes and reads the tab-separated records that let a stopped import resume. ReadJournal gathers
 * the whole records into a JournalState and measures their length; JournalWriter is given that
 * length and cuts off a torn tail before its first append. The length therefore has to come from a
 * read made before the writer appends anything.
 */
#include "po/import_journal.h"

#include <charconv>

#include "run/file_names.h"
#include "support/text.h"

namespace mailvane::po {
namespace {

constexpr std::string_view kWorkPrefix = "import.work.";

std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    fields.emplace_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::optional<uint64_t> Number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

// Takes one whole record into state; other lines are passed over.
void TakeRecord(std::string_view line, JournalState& state) {
  const std::vector<std::string> fields = Fields(line);
  if (fields.size() >= 3 && fields[0] == "copies") {
    if (std::optional<uint64_t> begin = Number(fields[1])) {
      // A later record for the same start replaces the earlier one. Fields 0 and 1 are the tag and
      // the start, and the rest are the stems.
      state.stems[*begin].assign(fields.begin() + 2, fields.end());
    }
  } else if (fields.size() == 3 && fields[0] == "kept") {
    if (std::optional<uint64_t> size = Number(fields[1])) {
      state.kept_size = size;
      state.origin = fields[2];
    }
  }
}

}  // namespace

std::string WorkName(std::string_view import_name) {
  return std::string(kWorkPrefix) + (EqualsIgnoreCase(import_name, kAdminFileName) ? "adm" : "imp");
}

std::string ImportNameOfWork(std::string_view work_name) {
  return std::string(EqualsIgnoreCase(work_name, WorkName(kAdminFileName)) ? kAdminFileName
                                                                           : kImportFileName);
}

JournalState ReadJournal(FileSystem& fs) {
  JournalState state;
  if (!fs.Exists(kJournalName)) return state;
  std::unique_ptr<InputFile> in = fs.OpenRead(kJournalName);
  std::string line;
  uint64_t end = 0;
  while (in->ReadLine(line)) {
    // Only a line with its line end was written whole.
    const uint64_t next = in->Tell();
    // The 2 counts the bytes of the line end: a 19-byte line that moves Tell() by fewer than 21
    // bytes was cut short, so reading stops and its bytes stay out of whole_size.
    if (next - end < line.size() + 2) break;
    end = next;
    TakeRecord(line, state);
  }
  state.whole_size = end;
  return state;
}

OutputFile& JournalWriter::Out() {
  if (!out_) {
    if (fs_.Exists(kJournalName)) fs_.Truncate(kJournalName, whole_size_);
    out_ = fs_.OpenAppend(kJournalName);
  } else if (!out_->is_open()) {
    // A reopen after RecordKept closed the file must not truncate: whole_size_ is the length from
    // before this writer's records, and cutting to it would lose them.
    out_ = fs_.OpenAppend(kJournalName);
  }
  return *out_;
}

void JournalWriter::RecordCopies(uint64_t begin, const std::vector<std::string>& stems) {
  std::string line = "copies\t" + std::to_string(begin);
  for (const std::string& stem : stems) line += "\t" + stem;
  Out().WriteLine(line);
  Out().Flush();
}

void JournalWriter::RecordKept(uint64_t size, const std::string& origin) {
  Out().WriteLine("kept\t" + std::to_string(size) + "\t" + origin);
  out_->Close();
  fs_.Sync(kJournalName);
  // The directory is synced as well, since the journal's name may be new and has to survive along
  // with its contents.
  fs_.SyncDirectory("");
}

}  // namespace mailvane::po
