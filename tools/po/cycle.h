// The post office's whole cycle as one command: take in the Internet mail
// of the SMTP gateway, export the server's mailbox, run the server, empty the export it has read,
// import what it sent. One cycle lock (a file of the post office, apart from the run lock that the
// server and each stage take) is held from the export to the import, so two cycles never
// interleave.
#ifndef MAILVANE_TOOLS_PO_CYCLE_H_
#define MAILVANE_TOOLS_PO_CYCLE_H_

#include <ostream>
#include <string>
#include <string_view>

#include "support/clock.h"

namespace mailvane::po {

// The lock file of the cycle in the post office directory.
inline constexpr std::string_view kCycleLockName = ".cycle.lock";

// Exit status of a cycle that found another one running and was told not
// to wait.
inline constexpr int kCycleBusy = 3;

struct CycleRequest {
  std::string mailbox_dir;            // the server's mailbox folder
  std::string post_office_dir = ".";  // the server's working directory
  std::string server;                 // "" finds mailvane (FindServer)
  bool wait = true;                   // false: fail at once when busy
};

// The server program: server when given (a name without "/" is looked up
// on PATH), else "mailvane" beside the running mailvane-po, else on PATH.
// An absolute path, or "" when there is none.
std::string FindServer(const std::string& server);

// One cycle. When Gateway.ini names a Maildir, its Internet mail is
// handed to the mailbox first (gateway-in); its problems are reported and
// the cycle goes on. Export problems of single messages are reported and the
// cycle goes on (the messages stay in the mailbox); an export left from an
// earlier cycle is run first, and the new mail waits for the next cycle.
// A server that fails (non-zero exit status) stops the cycle with
// Mailvane.exp as it was and nothing imported. Returns the exit status: 0
// everything done, 1 a stage failed or reported an error, kCycleBusy
// another cycle runs and request.wait is false (nothing changed).
int RunCycle(const CycleRequest& request, Clock& clock, std::ostream& out, std::ostream& err);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_CYCLE_H_
