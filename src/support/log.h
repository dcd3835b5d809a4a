// The log writer and the screen: WriteLog sends one message line to the log
// file and/or the screen by its level, and the progress bar is drawn on the
// screen while the export file is read. The log file is buffered; it
// reaches the disk when the buffer fills and when the log is closed.
#ifndef MAILVANE_SUPPORT_LOG_H_
#define MAILVANE_SUPPORT_LOG_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "support/file_system.h"

namespace mailvane {

inline constexpr std::string_view kProgramName = "Mailvane";

class Log {
 public:
  explicit Log(std::ostream& screen) : screen_(screen) {}

  // The settings the log obeys: LogLevel bounds the file, LogScreen the
  // screen, LogType "N" keeps WriteLog away from the file.
  void Configure(float log_level, float log_screen, std::string log_type);
  float log_level() const { return log_level_; }
  float log_screen() const { return log_screen_; }

  // Opens the log file for appending (created when missing); throws
  // FileError when it cannot be opened.
  void Open(FileSystem& fs, std::string_view name);
  // Closes the log file; a failure to write its last lines throws.
  void Close();
  // Hands the lines written so far on to the file system; a failure throws.
  void Flush();

  // True when a message of this level would be written anywhere; lets hot
  // paths skip building texts nobody reads.
  bool Wants(int level) const;
  // One message line; a negative level is written without the prefix
  // "Mailvane : ". A failing write closes the log file and throws.
  void WriteLog(int level, std::string_view text);
  // True when trace lines are produced (LogLevel or LogScreen exactly 9).
  bool TraceWanted() const { return log_level_ == 9 || log_screen_ == 9; }
  // One trace line, "Mailvane [debug] : " + line.
  void WriteDebug(std::string_view line);

  // Raw screen output; the screen is never written when LogScreen is 0
  // unless a caller says so itself.
  void Screen(std::string_view text);
  void ScreenLine(std::string_view text);
  // Ends the current screen line when something stands on it.
  void EndScreenLine();

  // The progress bar: the export file's length, then read positions in
  // 128-byte blocks; Finish completes the bar to 50 dots and ends its line.
  void StartProgress(uint64_t export_length);
  void ShowProgress(uint64_t position_blocks);
  void FinishProgress();

 private:
  void WriteFileLine(std::string_view line) { WriteFileLine(line, {}); }
  // first and second as one line.
  void WriteFileLine(std::string_view first, std::string_view second);

  std::ostream& screen_;
  std::unique_ptr<OutputFile> file_;
  float log_level_ = 4;
  float log_screen_ = 2;
  std::string log_type_ = "S";
  bool screen_mid_line_ = false;
  uint64_t export_length_ = 0;
  int dots_shown_ = 0;
};

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_LOG_H_
