// The digest records the digest step has handled, one a line, in
// "Digest.chk" beside the checkpoint, which records how many of them are
// on the disk: a step stopped half way is finished from them without
// sending a digest twice, and the run holds none of them in memory.
#ifndef MAILVANE_APP_DIGEST_PROGRESS_FILE_H_
#define MAILVANE_APP_DIGEST_PROGRESS_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"

namespace mailvane {

inline constexpr std::string_view kDigestProgressFileName = "Digest.chk";

class DigestProgressFile {
 public:
  // Starts the file anew, empty. Failures throw FileError.
  static std::unique_ptr<DigestProgressFile> Start(FileSystem& fs);
  // Goes on after the count records the file holds (cut back to the bytes
  // they take) and reads them back. Failures throw FileError.
  static std::unique_ptr<DigestProgressFile> Resume(FileSystem& fs, uint64_t count, uint64_t bytes);

  // The record kept at index when the file was resumed, asked for index
  // after index; null past the kept ones (or an unreadable one).
  const std::vector<std::string>* Kept(size_t index);
  // Appends a record as the next one (an empty one matches no record).
  void Append(const std::vector<std::string>& record);
  // Appends a record given as its line (QuoteItems of it; "" for an empty
  // one), as Append does.
  void AppendLine(std::string_view line);
  // Hands what was appended on to the file system.
  void Flush() { out_->Flush(); }
  // Closes the file; failures throw FileError.
  void Close() { out_->Close(); }

  // The records in the file and the bytes they take.
  uint64_t count() const { return count_; }
  uint64_t bytes() const { return bytes_; }

 private:
  DigestProgressFile(std::unique_ptr<OutputFile> out, uint64_t count, uint64_t bytes)
      : out_(std::move(out)), count_(count), bytes_(bytes) {}

  std::unique_ptr<OutputFile> out_;
  uint64_t count_;
  uint64_t bytes_;
  // The kept records, read in turn.
  std::unique_ptr<InputFile> in_;
  uint64_t kept_ = 0;
  uint64_t read_ = 0;
  std::string line_;
  std::vector<std::string> record_;
};

}  // namespace mailvane

#endif  // MAILVANE_APP_DIGEST_PROGRESS_FILE_H_
