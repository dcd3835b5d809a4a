// The fatal error report: what the run writes when a failure reaches the
// run driver, before it continues with its end-of-run steps.
#ifndef MAILVANE_APP_FATAL_REPORT_H_
#define MAILVANE_APP_FATAL_REPORT_H_

#include <string>

#include "run/run.h"

namespace mailvane {

struct FatalFailure {
  int code = 0;        // the program's error code
  int os_error = 0;    // errno, 0 when there is none
  std::string device;  // the file or device that failed
};

// Writes the report lines (level 1) naming the procedure, its caller and
// the BreakPoint of the trace as it stood when the failure was raised.
// Returns the report for standard error: the same lines, then one that
// names the failing file with the system's text for its error. A failing
// log write throws; the lines written before it are in the log.
std::string WriteFatalReport(Run& run, const FatalFailure& failure);

}  // namespace mailvane

#endif  // MAILVANE_APP_FATAL_REPORT_H_
