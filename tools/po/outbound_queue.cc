/*
 * Keeps the outgoing queue in plain files: hands out entry numbers, lists and reads entries,
 * rewrites their recipients and removes them. A stem from QueuedStems goes to ReadQueued, and the
 * message this returns is what RewriteEnvelope and RemoveQueued work on. The presence of the
 * ".msg" file decides whether an entry exists, so removal starts with it and RemoveOrphans clears
 * folders that have lost theirs. The number counter lives in OutboundStems; the free functions
 * keep no state between calls.
 */
#include "po/outbound_queue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>

#include "support/backup_rewrite.h"
#include "support/file_error.h"
#include "support/text.h"

namespace mailvane::po {
namespace {

// The number of an entry name "<digits>.<rest>", 0 for any other name.
uint64_t EntryNumber(std::string_view name, std::string_view* rest = nullptr) {
  size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  // Up to 18 digits always fit in uint64_t, so the stoull below cannot overflow. "0007.msg" gives
  // 7 with rest ".msg"; "0007" without a dot gives 0 and leaves rest untouched.
  if (digits == 0 || digits > 18 || digits == name.size() || name[digits] != '.') return 0;
  if (rest != nullptr) *rest = name.substr(digits);
  return std::stoull(std::string(name.substr(0, digits)));
}

std::string Numbered(uint64_t number) {
  std::string text = std::to_string(number);
  // Pads to at least four digits: 7 becomes "0007", 12345 stays "12345". Beyond 9999 the order of
  // the names is no longer the order of the numbers.
  return std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
}

std::string AttachmentFolder(const std::string& stem) { return stem + ".att"; }

// Removes a folder of plain files; a missing one is no fault.
void RemoveFolder(FileSystem& fs, const std::string& folder) {
  if (!fs.IsDirectory(folder)) return;
  // rmdir takes only an empty folder, so the files go first.
  for (const std::string& name : fs.List(folder)) fs.Remove(folder + "/" + name);
  const std::string real = fs.Root() + "/" + fs.Resolve(folder);
  if (::rmdir(real.c_str()) != 0 && errno != ENOENT) ThrowFileError(errno, folder);
  fs.SyncDirectory(std::string(kOutboundFolder));
}

void WriteQueued(OutputFile& out, const QueuedMessage& message,
                 const std::vector<std::string>& envelope) {
  for (const std::string& address : envelope) {
    out.WriteLine(std::string(kEnvelopePrefix) + address);
  }
  out.WriteLine("");
  // The reader ends the header at the first empty line, so no header line may be empty; text lines
  // may be.
  for (const std::string& line : message.header) out.WriteLine(line);
  out.WriteLine("");
  for (const std::string& line : message.text) out.WriteLine(line);
}

}  // namespace

bool IsGatewayAddress(std::string_view address, std::string_view gateway_po) {
  const std::string wanted = TrimBlanks(gateway_po);
  if (wanted.empty()) return false;
  const size_t at = FindIgnoreCase(address, " AT ");
  if (at == std::string_view::npos) return false;
  // The 4 is the length of " AT ": in "x@y at PO" the match is at 3 and the name starts at 7.
  return EqualsIgnoreCase(TrimBlanks(address.substr(at + 4)), wanted);
}

std::string OutboundStems::Next() {
  if (next_ == 0) {
    const std::string folder(kOutboundFolder);
    if (!fs_.IsDirectory(folder)) fs_.MakeDirectory(folder);
    uint64_t highest = 0;
    for (const std::string& name : fs_.List(folder)) {
      // Message files and attachment folders both count, so a leftover "0009.att" also keeps 9
      // from being reused.
      highest = std::max(highest, EntryNumber(name));
    }
    next_ = std::max(highest, reserved_) + 1;
  }
  return std::string(kOutboundFolder) + "/" + Numbered(next_++);
}

void OutboundStems::Reserve(const std::string& stem) {
  if (!IsQueueStem(stem)) return;
  const std::string number = stem.substr(kOutboundFolder.size() + 1);
  if (number.size() > 18) return;
  reserved_ = std::max<uint64_t>(reserved_, std::stoull(number));
  // Before the first Next the reservation only waits in reserved_, and Next merges it with the
  // listing. Afterwards the counter itself moves: with next_ at 5, reserving 7 makes it 8.
  if (next_ != 0) next_ = std::max(next_, reserved_ + 1);
}

bool IsQueueStem(std::string_view stem) {
  // Demands at least one character after the slash; together with the digit check below, this lets
  // Reserve pass the remainder to stoull.
  if (stem.size() <= kOutboundFolder.size() + 1 || !StartsWith(stem, kOutboundFolder) ||
      stem[kOutboundFolder.size()] != '/') {
    return false;
  }
  return stem.substr(kOutboundFolder.size() + 1).find_first_not_of("0123456789") ==
         std::string_view::npos;
}

std::vector<std::string> QueuedStems(FileSystem& fs) {
  const std::string folder(kOutboundFolder);
  std::vector<std::pair<uint64_t, std::string>> found;
  if (!fs.IsDirectory(folder)) return {};
  for (const std::string& name : fs.List(folder)) {
    std::string_view rest;
    const uint64_t number = EntryNumber(name, &rest);
    if (number > 0 && rest == ".msg") {
      found.emplace_back(number, folder + "/" + name.substr(0, name.size() - 4));
    }
  }
  // Pairs compare by number first, so "9999" comes before "10000", which sorting by name would
  // reverse.
  std::sort(found.begin(), found.end());
  std::vector<std::string> stems;
  stems.reserve(found.size());
  for (auto& entry : found) stems.push_back(std::move(entry.second));
  return stems;
}

QueuedMessage ReadQueued(FileSystem& fs, const std::string& stem) {
  QueuedMessage message;
  message.stem = stem;
  std::unique_ptr<InputFile> in = fs.OpenRead(stem + ".msg");
  std::string line;
  int part = 0;  // 0 envelope, 1 header, 2 text
  while (in->ReadLine(line)) {
    // Only the first two empty lines separate sections; later ones belong to the text and are
    // kept.
    if (part < 2 && line.empty()) {
      ++part;
    } else if (part == 0) {
      if (StartsWith(line, kEnvelopePrefix)) message.envelope.push_back(line.substr(13));
    } else if (part == 1) {
      message.header.push_back(line);
    } else {
      message.text.push_back(line);
    }
  }
  const std::string folder = AttachmentFolder(stem);
  if (fs.IsDirectory(folder)) {
    std::vector<std::string> names = fs.List(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (!StartsWith(name, ".")) message.attachments.push_back(folder + "/" + name);
    }
  }
  return message;
}

void RewriteEnvelope(FileSystem& fs, const QueuedMessage& message,
                     const std::vector<std::string>& envelope) {
  AtomicFile file(fs, message.stem + ".msg");
  // Header and text are written back from message, while the recipients come from the envelope
  // argument; message.envelope is neither used nor updated.
  WriteQueued(file.out(), message, envelope);
  file.Commit();
}

void RemoveQueued(FileSystem& fs, const QueuedMessage& message) {
  fs.Remove(message.stem + ".msg");
  // Flushed before the attachments go, so that a stop in between leaves a folder without a
  // message, not a message that ReadQueued would return without its attachments.
  fs.SyncDirectory(std::string(kOutboundFolder));
  RemoveFolder(fs, AttachmentFolder(message.stem));
}

void RemoveOrphans(FileSystem& fs) {
  const std::string folder(kOutboundFolder);
  if (!fs.IsDirectory(folder)) return;
  std::set<std::string> messages;
  std::vector<std::string> names = fs.List(folder);
  for (const std::string& name : names) {
    if (EndsWith(name, ".msg")) messages.insert(name.substr(0, name.size() - 4));
  }
  for (const std::string& name : names) {
    // Names are matched as text without their four-character endings: "0007.att" stays only if
    // "0007.msg" was listed. Folders without a positive number are left alone.
    if (EndsWith(name, ".att") && EntryNumber(name) > 0 &&
        messages.count(name.substr(0, name.size() - 4)) == 0) {
      RemoveFolder(fs, folder + "/" + name);
    }
  }
}

}  // namespace mailvane::po
