/*
 * Appends digest records one a line through one handle, while after a resume a second handle on
 * the same file reads the kept ones back in order.
 */
#include "app/digest_progress_file.h"

#include "support/item_file.h"

namespace mailvane {

std::unique_ptr<DigestProgressFile> DigestProgressFile::Start(FileSystem& fs) {
  return std::unique_ptr<DigestProgressFile>(
      new DigestProgressFile(fs.Create(kDigestProgressFileName), 0, 0));
}

std::unique_ptr<DigestProgressFile> DigestProgressFile::Resume(FileSystem& fs, uint64_t count,
                                                               uint64_t bytes) {
  std::unique_ptr<DigestProgressFile> file(
      new DigestProgressFile(fs.OpenAppend(kDigestProgressFileName), count, bytes));
  // Only the kept records are read: what is appended after them is never
  // looked at.
  file->in_ = fs.OpenRead(kDigestProgressFileName);
  file->kept_ = count;
  return file;
}

const std::vector<std::string>* DigestProgressFile::Kept(size_t index) {
  if (index >= kept_ || in_ == nullptr) return nullptr;
  // Goes forward only: index 3 after one line read passes over two lines and leaves the fourth in
  // line_.
  while (read_ <= index) {
    if (!in_->ReadLine(line_)) {
      in_.reset();
      return nullptr;
    }
    ++read_;
  }
  if (read_ != index + 1) return nullptr;  // asked out of turn
  record_ = line_.empty() ? std::vector<std::string>{} : SplitItems(line_);
  // Points into record_, which the next successful call overwrites.
  return &record_;
}

void DigestProgressFile::Append(const std::vector<std::string>& record) {
  // An empty record still takes a line, so that indexes and lines stay in step.
  AppendLine(record.empty() ? std::string() : QuoteItems(record));
}

void DigestProgressFile::AppendLine(std::string_view line) {
  out_->WriteLine(line);
  ++count_;
  // The line end counts too: "abc" adds 5, an empty record 2.
  bytes_ += line.size() + 2;
}

}  // namespace mailvane
