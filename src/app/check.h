// mailvane --check: reads the configuration of a post office (Mailvane.ini
// and the member, access, digest and proxy files) the way a run reads it,
// and reports every problem it finds, without changing a file.
#ifndef MAILVANE_APP_CHECK_H_
#define MAILVANE_APP_CHECK_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/file_system.h"

namespace mailvane {

// One problem: the file, its line (from 1; 0 for the file as a whole) and
// why.
struct CheckProblem {
  std::string file;
  int64_t line = 0;
  std::string reason;
};

// Checks the post office that fs is rooted in. Only reads: no file or
// directory is created, not even a log. Never throws for a file failure;
// a file that cannot be read is a problem of its own.
std::vector<CheckProblem> CheckPostOffice(FileSystem& fs);

// Writes each problem as "file:line: reason", one a line.
void WriteProblems(const std::vector<CheckProblem>& problems, std::ostream& out);

}  // namespace mailvane

#endif  // MAILVANE_APP_CHECK_H_
