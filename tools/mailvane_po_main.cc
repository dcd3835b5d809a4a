// mailvane-po: the export and import stand-ins of the post office.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "po/cli.h"
#include "support/clock.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return mailvane::po::PoMain(args, std::getenv(mailvane::kClockVariable), std::cout, std::cerr);
}
