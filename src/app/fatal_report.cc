#include "app/fatal_report.h"

#include "support/file_error.h"
#include "support/text.h"

namespace mailvane {

void WriteFatalReport(Run& run, const FatalFailure& failure) {
  Log& log = run.log;
  const Trace& trace = run.trace;
  log.EndScreenLine();
  log.WriteLog(1, std::string(50, '*'));
  log.WriteLog(1, "Procedure " + std::string(trace.current()) + "()");
  log.WriteLog(1, "Called From " + std::string(trace.caller()) + "()");
  log.WriteLog(1, "BreakPoint " + std::string(trace.breakpoint()));
  if (trace.breakpoint() == "openimport") {
    log.WriteLog(1, "Unable to open Mailvane.IMP for output");
    log.WriteLog(1, "Check file locks & access rights");
  }
  if (failure.code == kOutOfMemory) {
    log.WriteLog(1, "Out of memory - Ensure SWAP paramter used on DOS Router");
  }
  if (failure.code == kTooManyFiles) {
    log.WriteLog(1, "Out of file handles - Increase FILES= parameter in CONFIG.SYS");
    log.WriteLog(1, std::string(22, ' ') +
                        "Check MaxListDepth parameter in Mailvane.ini");
  }
  if (failure.code > kDeviceErrorClassAbove) {
    log.WriteLog(1, "DOS Error Code " + SignedText(failure.os_error) +
                        " on device " + failure.device);
  }
  log.WriteLog(1, "error state " + SignedText(failure.code));
  log.WriteLog(1, std::string(50, '*'));
}

}  // namespace mailvane
