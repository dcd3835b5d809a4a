// Reading and writing the checkpoint file. A record is one "Key=value"
// line each, the appended files one a line, the count of digest records
// done (the records themselves are in the digest progress file; an
// earlier form of the record listed them here, and is still read). The
// file holds two such records in slots of a fixed size, each opened by
// its sequence number and closed by the check sum of its lines, which
// tells a whole record from one torn by a failure; the earlier form of
// the file, one record closed by an end line, is still read.
#include "app/checkpoint_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "support/backup_rewrite.h"
#include "support/file_error.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {
namespace {

constexpr std::string_view kOldHeader = "Mailvane checkpoint 1";
constexpr std::string_view kEnd = "End";
constexpr std::string_view kHeader = "Mailvane checkpoint 2 ";
constexpr std::string_view kSequence = "Sequence=";
constexpr std::string_view kCheck = "Check=";
constexpr size_t kIdentityBytes = 64 * 1024;
// The smallest slot, and the largest file read as a checkpoint.
constexpr size_t kMinSlot = 4096;
constexpr uint64_t kMaxFile = uint64_t{64} << 20;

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

// The record's lines, each ended by CR LF.
std::string RecordLines(const CheckpointRecord& record) {
  std::string text;
  const auto line = [&](std::string_view a, std::string_view b = {}) {
    text.append(a).append(b).append("\r\n");
  };
  const ExportIdentity& id = record.export_file;
  line("Export=" + std::string(id.present ? "1 " : "0 ") + std::to_string(id.size) + " " +
       std::to_string(id.modified_ns) + " " + std::to_string(id.start_hash));
  line("Phase=", PhaseWord(record.phase));
  line("Position=", std::to_string(record.position));
  std::string counters;
  for (int64_t counter : record.counters) {
    if (!counters.empty()) counters += ' ';
    counters += std::to_string(counter);
  }
  line("Counters=", counters);
  for (const AppendedFile& each : record.files) {
    line("File=" + std::to_string(each.size) + " ", each.path);
  }
  if (!record.digest_date.empty()) {
    line("DigestDate=", record.digest_date);
    line("DigestsDone=" + std::to_string(record.digests_done) + " ",
         std::to_string(record.digests_done_bytes));
  }
  for (const auto& [index, redone] : record.digests_redone) {
    line("DigestRedone=" + std::to_string(index) + " ",
         redone.empty() ? std::string() : QuoteItems(redone));
  }
  for (const std::vector<std::string>& done : record.digests_listed) {
    line("Digest=", QuoteItems(done));
  }
  return text;
}

// A slot's text before its padding: the sequence number, the record's
// lines and the check sum of both.
std::string SlotText(uint64_t sequence, const CheckpointRecord& record) {
  std::string text = std::string(kSequence) + std::to_string(sequence) + "\r\n";
  text += RecordLines(record);
  char check[17];
  std::snprintf(check, sizeof check, "%016llx", static_cast<unsigned long long>(Fnv1a(text)));
  text.append(kCheck).append(check).append("\r\n");
  return text;
}

// The slot's text padded to size with blanks and a last line end.
std::string Padded(std::string text, size_t size) {
  text.resize(size - 2, ' ');
  text += "\r\n";
  return text;
}

// A whole record in a slot, with its sequence number.
struct SlotRecord {
  uint64_t sequence = 0;
  CheckpointRecord record;
};

// The record a slot holds; nullopt when its check sum does not match.
std::optional<SlotRecord> ReadSlot(std::string_view slot) {
  const size_t check = slot.find(std::string("\r\n").append(kCheck));
  if (check == std::string_view::npos) return std::nullopt;
  const std::string_view lines = slot.substr(0, check + 2);
  const std::string_view sum = slot.substr(check + 2 + kCheck.size());
  uint64_t value = 0;
  auto [end, error] =
      std::from_chars(sum.data(), sum.data() + std::min<size_t>(16, sum.size()), value, 16);
  if (error != std::errc() || end != sum.data() + 16 || value != Fnv1a(lines)) return std::nullopt;
  SlotRecord found;
  size_t at = 0;
  bool first = true;
  while (at < lines.size()) {
    const size_t eol = lines.find("\r\n", at);
    std::string_view line = lines.substr(at, eol - at);
    at = eol + 2;
    if (first) {
      if (line.substr(0, kSequence.size()) != kSequence) return std::nullopt;
      line.remove_prefix(kSequence.size());
      if (!TakeNumber(line, found.sequence) || !line.empty()) return std::nullopt;
      first = false;
    } else if (!ReadLine(line, found.record)) {
      return std::nullopt;
    }
  }
  if (first) return std::nullopt;
  return found;
}

// A file of the earlier form, whose header line is read already.
std::optional<CheckpointRecord> ReadOldForm(InputFile& in) {
  CheckpointRecord record;
  std::string line;
  while (in.ReadLine(line)) {
    if (line == kEnd) return record;
    if (!ReadLine(line, record)) return std::nullopt;
  }
  return std::nullopt;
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

std::optional<CheckpointRecord> CheckpointFile::Read() {
  newest_ = -1;
  if (!fs_.Exists(kCheckpointFileName)) return std::nullopt;
  std::unique_ptr<InputFile> in;
  std::string bytes;
  try {
    in = fs_.OpenRead(kCheckpointFileName);
    if (in->Length() > kMaxFile) return std::nullopt;
    in->ReadBytes(static_cast<size_t>(in->Length()), bytes);
  } catch (const FileError&) {
    return std::nullopt;
  }
  const size_t eol = bytes.find("\r\n");
  if (eol == std::string::npos) return std::nullopt;
  std::string_view header = std::string_view(bytes).substr(0, eol);
  if (header == kOldHeader) {
    in->Seek(0);
    std::string line;
    in->ReadLine(line);
    return ReadOldForm(*in);
  }
  if (header.substr(0, kHeader.size()) != kHeader) return std::nullopt;
  header.remove_prefix(kHeader.size());
  size_t slot = 0;
  if (!TakeNumber(header, slot) || !header.empty() || slot < kMinSlot || slot > kMaxFile) {
    return std::nullopt;
  }
  const size_t first = eol + 2;
  std::optional<SlotRecord> newest;
  for (int i = 0; i < 2; ++i) {
    if (bytes.size() < first + (i + 1) * slot) break;
    std::optional<SlotRecord> found =
        ReadSlot(std::string_view(bytes).substr(first + i * slot, slot));
    if (found && (!newest || found->sequence > newest->sequence)) {
      newest = std::move(found);
      newest_ = i;
    }
  }
  if (!newest) return std::nullopt;
  // Both slots are there in full: the next record may go over the other.
  if (bytes.size() < first + 2 * slot) newest_ = -1;
  sequence_ = newest->sequence;
  slot_size_ = slot;
  header_size_ = first;
  return std::move(newest->record);
}

void CheckpointFile::Write(const CheckpointRecord& record) {
  const std::string text = SlotText(sequence_ + 1, record);
  if (newest_ < 0 || text.size() + 2 > slot_size_) {
    WriteWhole(text);
  } else {
    const int other = 1 - newest_;
    // The first check line in a slot closes it: what the older record
    // leaves after this one's is never read.
    fs_.WriteAt(kCheckpointFileName, header_size_ + other * slot_size_, text);
    // What the next run goes by is on the disk before anything after it.
    fs_.Sync(kCheckpointFileName);
    newest_ = other;
  }
  ++sequence_;
}

void CheckpointFile::WriteWhole(const std::string& slot_text) {
  // Room for records twice as long before the file is written anew.
  size_t slot = kMinSlot;
  while (slot < 2 * (slot_text.size() + 2)) slot *= 2;
  const std::string header = std::string(kHeader) + std::to_string(slot) + "\r\n";
  AtomicFile file(fs_, kCheckpointFileName);
  OutputFile& out = file.out();
  out.Write(header);
  out.Write(Padded(slot_text, slot));
  out.Write(Padded("", slot));
  file.CommitNow();
  newest_ = 0;
  slot_size_ = slot;
  header_size_ = header.size();
}

void CheckpointFile::Remove() {
  newest_ = -1;
  if (fs_.Exists(kCheckpointFileName)) fs_.Remove(kCheckpointFileName);
}

void WriteCheckpoint(FileSystem& fs, const CheckpointRecord& record) {
  CheckpointFile(fs).Write(record);
}

std::optional<CheckpointRecord> ReadCheckpoint(FileSystem& fs) { return CheckpointFile(fs).Read(); }

}  // namespace mailvane
