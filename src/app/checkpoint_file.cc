// Reading and writing the checkpoint file: one "Key=value" line each, the
// appended files one a line, the count of digest records done (the records
// themselves are in the digest progress file; an earlier form of the file
// listed them here, and is still read), and an end line that tells a whole
// record from a cut one.
#include "app/checkpoint_file.h"

#include <charconv>

#include "support/backup_rewrite.h"
#include "support/file_error.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {
namespace {

constexpr std::string_view kHeader = "Mailvane checkpoint 1";
constexpr std::string_view kEnd = "End";
constexpr size_t kIdentityBytes = 64 * 1024;

uint64_t Fnv1a(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

const char* PhaseWord(CheckpointPhase phase) {
  switch (phase) {
    case CheckpointPhase::kDigests:
      return "digests";
    case CheckpointPhase::kComplete:
      return "complete";
    default:
      return "messages";
  }
}

std::optional<CheckpointPhase> PhaseOf(std::string_view word) {
  if (word == "messages") return CheckpointPhase::kMessages;
  if (word == "digests") return CheckpointPhase::kDigests;
  if (word == "complete") return CheckpointPhase::kComplete;
  return std::nullopt;
}

// Reads a decimal number from the front of text, dropping it and one
// blank after it; false when there is none.
template <typename Number>
bool TakeNumber(std::string_view& text, Number& number) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data()) return false;
  text.remove_prefix(end - text.data());
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return true;
}

// One line of the file into record; false when it does not read.
bool ReadLine(std::string_view line, CheckpointRecord& record) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view key = line.substr(0, equals);
  std::string_view value = line.substr(equals + 1);
  if (key == "Export") {
    ExportIdentity& id = record.export_file;
    int present = 0;
    if (!TakeNumber(value, present) || !TakeNumber(value, id.size) ||
        !TakeNumber(value, id.modified_ns) || !TakeNumber(value, id.start_hash)) {
      return false;
    }
    id.present = present == 1;
    return value.empty();
  }
  if (key == "Phase") {
    std::optional<CheckpointPhase> phase = PhaseOf(value);
    if (phase) record.phase = *phase;
    return phase.has_value();
  }
  if (key == "Position") return TakeNumber(value, record.position) && value.empty();
  if (key == "Counters") {
    int64_t number = 0;
    while (!value.empty()) {
      if (!TakeNumber(value, number)) return false;
      record.counters.push_back(number);
    }
    return true;
  }
  if (key == "File") {
    AppendedFile file;
    if (!TakeNumber(value, file.size) || value.empty()) return false;
    file.path = std::string(value);
    record.files.push_back(std::move(file));
    return true;
  }
  if (key == "DigestDate") {
    record.digest_date = std::string(value);
    return true;
  }
  if (key == "DigestsDone") {
    return TakeNumber(value, record.digests_done) && TakeNumber(value, record.digests_done_bytes) &&
           value.empty();
  }
  if (key == "DigestRedone") {
    size_t index = 0;
    if (!TakeNumber(value, index)) return false;
    record.digests_redone[index] = value.empty() ? std::vector<std::string>{} : SplitItems(value);
    return true;
  }
  if (key == "Digest") {
    record.digests_listed.push_back(SplitItems(value));
    return true;
  }
  return false;
}

}  // namespace

ExportIdentity IdentifyExport(FileSystem& fs, std::string_view path) {
  ExportIdentity id;
  if (!fs.Exists(path) || fs.IsDirectory(path)) return id;
  const FileStatus status = fs.Status(path);
  std::unique_ptr<InputFile> in = fs.OpenRead(path);
  std::string start;
  in->ReadBytes(kIdentityBytes, start);
  id.present = true;
  id.size = status.size;
  id.modified_ns = status.modified_ns;
  id.start_hash = Fnv1a(start);
  return id;
}

void WriteCheckpoint(FileSystem& fs, const CheckpointRecord& record) {
  AtomicFile file(fs, kCheckpointFileName);
  OutputFile& out = file.out();
  const ExportIdentity& id = record.export_file;
  out.WriteLine(kHeader);
  out.WriteLine("Export=" + std::string(id.present ? "1 " : "0 ") + std::to_string(id.size) + " " +
                std::to_string(id.modified_ns) + " " + std::to_string(id.start_hash));
  out.WriteLine("Phase=", PhaseWord(record.phase));
  out.WriteLine("Position=", std::to_string(record.position));
  std::string counters;
  for (int64_t counter : record.counters) {
    if (!counters.empty()) counters += ' ';
    counters += std::to_string(counter);
  }
  out.WriteLine("Counters=", counters);
  for (const AppendedFile& each : record.files) {
    out.WriteLine("File=" + std::to_string(each.size) + " ", each.path);
  }
  if (!record.digest_date.empty()) {
    out.WriteLine("DigestDate=", record.digest_date);
    out.WriteLine("DigestsDone=" + std::to_string(record.digests_done) + " ",
                  std::to_string(record.digests_done_bytes));
  }
  for (const auto& [index, redone] : record.digests_redone) {
    out.WriteLine("DigestRedone=" + std::to_string(index) + " ",
                  redone.empty() ? std::string() : QuoteItems(redone));
  }
  for (const std::vector<std::string>& done : record.digests_listed) {
    out.WriteLine("Digest=", QuoteItems(done));
  }
  out.WriteLine(kEnd);
  // What the next run goes by is on the disk before anything after it.
  file.CommitNow();
}

std::optional<CheckpointRecord> ReadCheckpoint(FileSystem& fs) {
  if (!fs.Exists(kCheckpointFileName)) return std::nullopt;
  std::unique_ptr<InputFile> in;
  try {
    in = fs.OpenRead(kCheckpointFileName);
  } catch (const FileError&) {
    return std::nullopt;
  }
  CheckpointRecord record;
  std::string line;
  if (!in->ReadLine(line) || line != kHeader) return std::nullopt;
  while (in->ReadLine(line)) {
    if (line == kEnd) return record;
    if (!ReadLine(line, record)) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace mailvane
