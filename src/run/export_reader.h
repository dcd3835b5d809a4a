// Reading the export file somewhere else than where the main loop reads
// it: a handler that re-reads a message (archiving, command mail, files
// put into an archive) does so through an ExportReader, which puts the
// main loop's read position back however the handler ends.
#ifndef MAILVANE_RUN_EXPORT_READER_H_
#define MAILVANE_RUN_EXPORT_READER_H_

#include <cstdint>

#include "run/run.h"
#include "support/file_system.h"

namespace mailvane {

class ExportReader {
 public:
  // The run's open export file, its read position remembered.
  explicit ExportReader(Run& run) : file_(*run.export_file), saved_(file_.Tell()) {}
  // The remembered position is the file's again, also when unwinding.
  ~ExportReader() { file_.Seek(saved_); }
  ExportReader(const ExportReader&) = delete;
  ExportReader& operator=(const ExportReader&) = delete;

  InputFile& file() { return file_; }

 private:
  InputFile& file_;
  const uint64_t saved_;
};

}  // namespace mailvane

#endif  // MAILVANE_RUN_EXPORT_READER_H_
