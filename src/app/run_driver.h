// The run driver: the order of one run's steps, from the start-up defaults
// to the statistics, with the main loop over the export file in between.
#ifndef MAILVANE_APP_RUN_DRIVER_H_
#define MAILVANE_APP_RUN_DRIVER_H_

#include <string>
#include <string_view>

#include "run/file_names.h"
#include "run/product.h"
#include "run/run.h"

namespace mailvane {

// How a run ended.
struct RunOutcome {
  // True when a fatal report cut the run short.
  bool failed = false;
  // The fatal report with the failing file's error text, for standard
  // error; "" when the run did not fail.
  std::string report;
};

// Performs one whole run in the run's working directory. Never throws for
// file failures: they end in the fatal report and the run still writes its
// statistics; the outcome tells the caller the run failed.
RunOutcome RunMailvane(Run& run);

}  // namespace mailvane

#endif  // MAILVANE_APP_RUN_DRIVER_H_
