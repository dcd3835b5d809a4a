/*
 * Turns the failure that ended a run into text for two readers, the log and the caller. A small
 * collector passes each line to the log and also appends it to a string, so both get the same
 * lines in the same order. Hints between the fixed lines depend on the trace's breakpoint and the
 * error code, and the system's error text joins only the returned string.
 */
#include "app/fatal_report.h"

#include <cstring>

#include "support/file_error.h"
#include "support/text.h"

namespace mailvane {
namespace {

// The report's lines go to the log and are collected for standard error.
class ReportLines {
 public:
  explicit ReportLines(Log& log) : log_(log) {}
  void Line(const std::string& text) {
    // Only the collected copy gets the program name in front; the log is handed the bare text.
    text_.append(kProgramName).append(" : ").append(text).append("\n");
    log_.WriteLog(1, text);
  }
  std::string& text() { return text_; }

 private:
  Log& log_;
  std::string text_;
};

// "mailvane: <file>: <the system's text>", the detail standard error adds.
std::string SystemErrorLine(const FatalFailure& failure) {
  std::string line = "mailvane: run failed: " + failure.device;
  // With os_error 0 the line ends after the device name, since strerror(0) would describe no
  // error.
  if (failure.os_error != 0) {
    line += ": " + std::string(std::strerror(failure.os_error));
  }
  return line + "\n";
}

}  // namespace

std::string WriteFatalReport(Run& run, const FatalFailure& failure) {
  run.log.EndScreenLine();
  ReportLines report(run.log);
  const Trace& trace = run.trace;
  report.Line(std::string(50, '*'));
  report.Line("Procedure " + std::string(trace.current()) + "()");
  report.Line("Called From " + std::string(trace.caller()) + "()");
  report.Line("BreakPoint " + std::string(trace.breakpoint()));
  // The hint tests are independent, so one failure can add several hints.
  if (trace.breakpoint() == "openimport") {
    report.Line("Unable to open Mailvane.IMP for output");
    report.Line("Check file locks & access rights");
  }
  if (trace.breakpoint() == "open_default-lri" && failure.code == kFileNotFound) {
    report.Line("No language file " + failure.device + " - every reply would be without text");
    report.Line("Copy the language files from " MAILVANE_LANGUAGE_DIR
                " into the post office directory");
  }
  if (failure.code == kOutOfMemory) {
    report.Line("Out of memory - Ensure SWAP paramter used on DOS Router");
  }
  if (failure.code == kTooManyFiles) {
    report.Line("Out of file handles - Increase FILES= parameter in CONFIG.SYS");
    report.Line(std::string(22, ' ') + "Check MaxListDepth parameter in Mailvane.ini");
  }
  // Here os_error is printed even when it is 0.
  if (failure.code > kDeviceErrorClassAbove) {
    report.Line("DOS Error Code " + SignedText(failure.os_error) + " on device " + failure.device);
  }
  report.Line("error state " + SignedText(failure.code));
  report.Line(std::string(50, '*'));
  return report.text() + SystemErrorLine(failure);
}

}  // namespace mailvane
