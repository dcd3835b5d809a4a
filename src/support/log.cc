/*
 * Sends messages to a log file and a screen stream, each with its own level limit, and draws a
 * progress bar of dots on the screen. Configure sets the limits that WriteLog, WriteDebug and
 * Wants compare against; the file also takes part only between Open and Close, or until a write to
 * it fails. The screen methods share a flag that tells whether the cursor stands inside a line.
 */
#include "support/log.h"

#include "support/file_error.h"

namespace mailvane {

void Log::Configure(float log_level, float log_screen, std::string log_type) {
  log_level_ = log_level;
  log_screen_ = log_screen;
  log_type_ = std::move(log_type);
}

void Log::Open(FileSystem& fs, std::string_view name) { file_ = fs.OpenAppend(name, Share::kAll); }

void Log::Close() {
  if (file_ == nullptr) return;
  // file_ is emptied before the close, so the log counts as closed even when Close throws.
  std::unique_ptr<OutputFile> file = std::move(file_);
  file->Close();
}

void Log::Flush() {
  if (file_ != nullptr) file_->Flush();
}

bool Log::Wants(int level) const {
  if (level < 0) level = -level;
  // The same tests as in WriteLog; both must change together, or callers skip texts that are due.
  return (file_ != nullptr && log_type_ != "N" && level <= log_level_) || level <= log_screen_;
}

void Log::WriteFileLine(std::string_view first, std::string_view second) {
  try {
    file_->WriteLine(first, second);
  } catch (const FileError&) {
    // The log is gone for the rest of the run; the failure itself is
    // reported through the caller.
    file_.reset();
    throw;
  }
}

void Log::WriteLog(int level, std::string_view text) {
  // The program's name and " : " before the text, unless the level is
  // given negative.
  static const std::string prefix = std::string(kProgramName) + " : ";
  const std::string_view lead = level < 0 ? std::string_view() : std::string_view(prefix);
  if (level < 0) level = -level;
  if (file_ != nullptr && log_type_ != "N" && level <= log_level_) {
    WriteFileLine(lead, text);
  }
  if (level <= log_screen_) {
    screen_ << lead;
    ScreenLine(text);
  }
}

void Log::WriteDebug(std::string_view line) {
  std::string text;
  text.append(kProgramName).append(" [debug] : ").append(line);
  // LogType is not consulted here, so "N" does not hold trace lines back.
  if (log_level_ >= 9 && file_ != nullptr) WriteFileLine(text);
  if (log_screen_ >= 9) ScreenLine(text);
}

void Log::Screen(std::string_view text) {
  if (text.empty()) return;
  screen_ << text;
  screen_mid_line_ = text.back() != '\n';
}

void Log::ScreenLine(std::string_view text) {
  screen_ << text << '\n';
  screen_mid_line_ = false;
}

void Log::EndScreenLine() {
  if (screen_mid_line_) ScreenLine("");
}

void Log::StartProgress(uint64_t export_length) {
  export_length_ = export_length;
  dots_shown_ = 0;
}

void Log::ShowProgress(uint64_t position_blocks) {
  if (export_length_ == 0) return;
  // Multiplying first keeps the integer division from dropping to 0: block 50 of a 12800-byte
  // export gives 320000 / 12800 = 25 dots.
  uint64_t dots = 50 * 128 * position_blocks / export_length_;
  if (dots > 50) dots = 50;
  if (static_cast<int>(dots) > dots_shown_ && log_screen_ > 0) {
    // Only the dots still missing are drawn; a position that moves back draws nothing.
    Screen(std::string(dots - dots_shown_, '.'));
    dots_shown_ = static_cast<int>(dots);
  }
}

void Log::FinishProgress() {
  if (dots_shown_ < 50) Screen(std::string(50 - dots_shown_, '.'));
  dots_shown_ = 50;
  ScreenLine("");
}

}  // namespace mailvane
