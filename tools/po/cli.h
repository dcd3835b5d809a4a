// The command line of mailvane-po: "export MAILBOX_DIR [POSTOFFICE_DIR]",
// "import POSTOFFICE_DIR", "cycle [--server PATH] [--no-wait] MAILBOX_DIR
// [POSTOFFICE_DIR]", "--help", "--version".
#ifndef MAILVANE_TOOLS_PO_CLI_H_
#define MAILVANE_TOOLS_PO_CLI_H_

#include <ostream>
#include <string>
#include <vector>

namespace mailvane::po {

// Runs one sub-command. args are the arguments after the program name;
// now is the MAILVANE_NOW value (nullptr when unset). Returns the exit
// status: 0 done, 1 an error of the export, the server or the import, 2 a
// usage error or a malformed MAILVANE_NOW (reported before anything
// changes), 3 another cycle is running (cycle --no-wait).
int PoMain(const std::vector<std::string>& args, const char* now, std::ostream& out,
           std::ostream& err);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_CLI_H_
