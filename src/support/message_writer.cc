#include "support/message_writer.h"

#include <algorithm>
#include <cstring>

#include "support/file_error.h"
#include "support/line_append.h"
#include "support/text.h"

namespace mailvane {
namespace {

const std::string kItemSeparatorLine(40, ' ');
// How much of a spill file is read at a time.
constexpr uint64_t kSpillChunk = 256 * 1024;

bool HasLineFeed(std::string_view text) {
  return !text.empty() && std::memchr(text.data(), '\n', text.size()) != nullptr;
}

bool IsNonTextItemKeyword(std::string_view keyword) {
  return keyword == "FILE ITEM:" || keyword == "FAX ITEM:" || keyword == "GRAPHICS ITEM:";
}

}  // namespace

MarkedText MarkText(std::string& line) {
  if (ReadsAsImportKeyword(line)) line.insert(0, kTextMark);
  // A line break inside would start a line the marking never saw; a bare
  // CR is no line break to the import utility and stays.
  if (HasLineFeed(line)) line = OnOneLine(line);
  return MarkedText(line);
}

std::string_view PriorityWord(std::string_view force_priority) {
  if (force_priority == "L") return "Low";
  if (force_priority == "N") return "Normal";
  if (force_priority == "U" || force_priority == "H") return "Urgent";
  return "";
}

std::unique_ptr<MessageWriter> MessageWriter::Append(FileSystem& fs, std::string_view name,
                                                     Share share) {
  return std::make_unique<MessageWriter>(OpenAppendLines(fs, name, share),
                                         EqualsIgnoreCase(name, "Mailvane.adm"));
}

MessageWriter::MessageWriter(std::unique_ptr<OutputFile> file, bool names_files)
    : owned_(std::move(file)), file_(owned_.get()), names_files_(names_files) {}

MessageWriter::MessageWriter(OutputFile& file, bool names_files)
    : file_(&file), names_files_(names_files) {}

void MessageWriter::PutHeldOrCopied(std::string_view first, std::string_view second) {
  if (holding_) {
    held_.append(first);
    held_.append(second);
    held_.append("\r\n", 2);
  } else {
    file_->WriteLine(first, second);
  }
  if (copy_ != nullptr) {
    copy_->Append(first, second);
    if (copy_->overflowed_) copy_ = nullptr;
  }
}

MessageWriter::Copy::Spill::~Spill() {
  try {
    file.reset();
    fs.Remove(path);
  } catch (const FileError&) {
    // A spill file left behind is made anew by the next copy that needs
    // one; nothing reads it otherwise.
  }
}

void MessageWriter::Copy::Append(std::string_view first, std::string_view second) {
  try {
    if (spill_ != nullptr) {
      spill_->file->WriteLine(first, second);
      spill_->size += first.size() + second.size() + 2;
      return;
    }
    bytes_.append(first);
    bytes_.append(second);
    bytes_.append("\r\n", 2);
    if (bytes_.size() <= limit_) return;
    if (spill_fs_ == nullptr) {
      Overflow();
      return;
    }
    // Everything so far moves to the spill file, and memory stays small.
    spill_ = std::make_unique<Spill>(*spill_fs_, spill_name_);
    spill_->file->Write(bytes_);
    spill_->size = bytes_.size();
    std::string().swap(bytes_);
  } catch (const FileError&) {
    // Without a spill file the contents are read again in every pass.
    Overflow();
  }
}

void MessageWriter::Copy::Finish() {
  if (spill_ == nullptr || spill_->file == nullptr) return;
  try {
    spill_->file->Close();
    spill_->file.reset();
  } catch (const FileError&) {
    Overflow();
  }
}

void MessageWriter::Copy::Overflow() {
  overflowed_ = true;
  std::string().swap(bytes_);
  spill_.reset();
}

void MessageWriter::StartCopy(Copy& copy, size_t limit) {
  copy.bytes_.clear();
  copy.spill_.reset();
  copy.spill_fs_ = nullptr;
  copy.limit_ = limit;
  copy.overflowed_ = false;
  copy_ = &copy;
}

void MessageWriter::StartCopy(Copy& copy, size_t limit, FileSystem& fs,
                              std::string_view spill_name) {
  StartCopy(copy, limit);
  copy.spill_fs_ = &fs;
  copy.spill_name_ = spill_name;
}

void MessageWriter::StopCopy() {
  if (copy_ != nullptr) copy_->Finish();
  copy_ = nullptr;
}

void MessageWriter::Text(std::string_view line) {
  const std::string_view mark = ReadsAsImportKeyword(line) ? kTextMark : "";
  if (HasLineFeed(line)) {
    Put(mark, OnOneLine(line));
  } else {
    Put(mark, line);
  }
}

void MessageWriter::Text(const MarkedText& line) { Put(line.text()); }

void MessageWriter::Highlighted(std::string_view on, const MarkedText& line, std::string_view off) {
  std::string text(on);
  text.append(line.text());
  text.append(off);
  // The colour codes are the settings' own; the text after them is marked.
  if (HasLineFeed(text)) text = OnOneLine(text);
  Put(text);
}

void MessageWriter::TextLines(std::string_view lines) {
  while (!lines.empty()) {
    size_t end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Text(line);
    if (end == std::string_view::npos) break;
    lines.remove_prefix(end + 1);
  }
}

void MessageWriter::Blank() { Put(""); }

void MessageWriter::StartMessage() { Put("Message:"); }

void MessageWriter::Header(Field field, std::string_view value) {
  if (HasLineBreak(value)) {
    Put(Prefix(field), OnOneLine(value));
  } else {
    Put(Prefix(field), value);
  }
}

void MessageWriter::CopiedHeader(Field field, std::string_view value) {
  if (HasLineFeed(value)) {
    Put(Prefix(field), OnOneLine(value));
  } else {
    Put(Prefix(field), value);
  }
}

void MessageWriter::HeaderLine(std::string_view line) {
  // As the export had it, a bare CR included; only a line feed would
  // start a line of its own.
  const std::string_view mark = ReadsAsImportHeaderKeyword(line) ? kTextMark : "";
  if (HasLineFeed(line)) {
    Put(mark, OnOneLine(line));
  } else {
    Put(mark, line);
  }
}

void MessageWriter::Contents() { Put("Contents:"); }

void MessageWriter::ColourReset(std::string_view colour) { Put("^B", OnOneLine(colour)); }

void MessageWriter::Include(std::string_view path) { Put("Include: ", OnOneLine(path)); }

void MessageWriter::FileItem(std::string_view path) { Put("File item: ", OnOneLine(path)); }

void MessageWriter::ItemLine(std::string_view line) {
  const std::string_view keyword = KeywordPrefix(line);
  const bool text_item = keyword == "TEXT ITEM:" || keyword == "FORWARD ITEM:";
  bool own_line = text_item || IsNonTextItemKeyword(keyword);
  if (names_files_ && IsNonTextItemKeyword(keyword)) {
    // A single word after the keyword would attach that post office file.
    const std::string title = TrimBlanks(line.substr(keyword.size()));
    own_line = title.empty() || title.find(' ') != std::string::npos;
  }
  if (!own_line || HasLineFeed(line)) {
    Text(line);
  } else {
    Put(line);
  }
}

void MessageWriter::DataLine(std::string_view line) {
  if (line.empty()) return;  // an empty line would end the item
  if (IsItemDataLine(line)) {
    Put(line);
  } else if (HasLineFeed(line)) {
    Put(kTextMark, OnOneLine(line));
  } else {
    Put(kTextMark, line);
  }
}

void MessageWriter::ItemSeparator() { Put(kItemSeparatorLine); }

void MessageWriter::Hold() {
  holding_ = true;
  held_.clear();
}

void MessageWriter::WriteHeld() {
  holding_ = false;
  file_->Write(held_);
  held_.clear();
}

bool MessageWriter::Replay(const Copy& copy) {
  if (copy.spill_ != nullptr) return ReplaySpill(*copy.spill_);
  WriteOrHold(copy.bytes_);
  return true;
}

bool MessageWriter::ReplaySpill(const Copy::Spill& spill) {
  // Nothing is written unless the whole copy is there to write.
  std::unique_ptr<InputFile> in;
  try {
    if (spill.file != nullptr || spill.fs.Status(spill.path).size != spill.size) return false;
    in = spill.fs.OpenRead(spill.path);
  } catch (const FileError&) {
    return false;
  }
  std::string chunk;
  uint64_t left = spill.size;
  while (left > 0 && in->ReadBytes(std::min<uint64_t>(left, kSpillChunk), chunk) > 0) {
    WriteOrHold(chunk);
    left -= chunk.size();
  }
  // Cut while it was read: what was written of it cannot be taken back.
  if (left > 0) throw FileError(kReadPastEnd, 0, spill.path);
  return true;
}

void MessageWriter::WriteOrHold(std::string_view bytes) {
  if (holding_) {
    held_.append(bytes);
  } else {
    file_->Write(bytes);
  }
}

}  // namespace mailvane
