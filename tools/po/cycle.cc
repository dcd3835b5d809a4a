#include "po/cycle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/run_lock.h"
#include "po/export.h"
#include "po/files.h"
#include "po/gateway_in.h"
#include "po/gateway_out.h"
#include "po/gateway_settings.h"
#include "po/import.h"
#include "run/file_names.h"
#include "support/file_error.h"
#include "support/file_system.h"

namespace mailvane::po {
namespace {

constexpr std::string_view kServerName = "mailvane";

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

std::string OnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (true) {
    const size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? "." : dir) + "/" + std::string(name);
    if (IsExecutableFile(candidate)) return Absolute(candidate);
    if (colon == std::string_view::npos) return "";
    dirs.remove_prefix(colon + 1);
  }
}

std::string BesideThisProgram(std::string_view name) {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "";
  std::string path(self, static_cast<size_t>(length));
  path = path.substr(0, path.find_last_of('/') + 1) + std::string(name);
  return IsExecutableFile(path) ? path : "";
}

// The cycle lock, held until destruction; a file of its own, so that the
// run lock on the directory stays free for the stages.
class CycleLock {
 public:
  // Takes the lock, waiting when wait is set. held() tells whether it is.
  CycleLock(const std::string& post_office_dir, bool wait) {
    const std::string path = post_office_dir + "/" + std::string(kCycleLockName);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~CycleLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  CycleLock(const CycleLock&) = delete;
  CycleLock& operator=(const CycleLock&) = delete;

  bool held() const { return fd_ >= 0; }
  bool busy() const { return error_ == EWOULDBLOCK; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Runs the server in the post office directory with this program's
// standard streams; its exit status, or -1 when it could not be run or
// was killed (what is in the status text).
int RunServer(const std::string& server, const std::string& post_office_dir, std::ostream& out,
              std::ostream& err, std::string& status_text) {
  // What this program wrote comes before what the server writes.
  out.flush();
  err.flush();
  const pid_t child = ::fork();
  if (child < 0) {
    status_text = "could not be started: " + std::string(std::strerror(errno));
    return -1;
  }
  if (child == 0) {
    if (::chdir(post_office_dir.c_str()) != 0) ::_exit(127);
    char* const argv[] = {const_cast<char*>(server.c_str()), nullptr};
    ::execv(server.c_str(), argv);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      status_text = "was lost: " + std::string(std::strerror(errno));
      return -1;
    }
  }
  if (WIFEXITED(status)) {
    status_text = "exit status " + std::to_string(WEXITSTATUS(status));
    return WEXITSTATUS(status);
  }
  status_text = "killed by signal " + std::to_string(WTERMSIG(status));
  return -1;
}

// Empties the export the server has read, under the run lock, so that no
// run or export is in the middle of it.
bool EmptyExport(const std::string& post_office_dir, std::ostream& err) {
  RunLock lock(post_office_dir);
  RealFileSystem fs(post_office_dir);
  try {
    if (fs.Exists(kExportFileName)) fs.Create(kExportFileName)->Close();
    // Emptied on the disk before the import delivers, so that a power
    // failure cannot bring back an export that was already run.
    fs.SyncPending();
    return true;
  } catch (const FileError& error) {
    err << "mailvane-po: " << post_office_dir << "/" << FileErrorText(error)
        << "; it was read: empty it before the next cycle\n";
    return false;
  }
}

// The gateway's stage, when Gateway.ini names a Maildir: the Internet
// mail waiting there joins the server's mailbox before the export. False
// when it reported an error; the cycle goes on with the post office's own
// mail.
bool GatewayInStage(const CycleRequest& request, Clock& clock, std::ostream& out,
                    std::ostream& err) {
  std::string maildir;
  try {
    maildir = GatewayMaildir(request.post_office_dir);
  } catch (const FileError& error) {
    err << "mailvane-po: " << FileErrorText(error) << "; no Internet mail taken in\n";
    return false;
  }
  if (maildir.empty()) return true;
  return GatewayIn({maildir, request.mailbox_dir, request.post_office_dir}, clock, out, err) == 0;
}

// The export stage; false when it reported an error. An export left by an
// earlier cycle is kept for the server, and the export waits.
bool ExportStage(const CycleRequest& request, Clock& clock, std::ostream& out, std::ostream& err) {
  RealFileSystem fs(request.post_office_dir);
  if (RegularFileSize(fs, kExportFileName).value_or(0) > 0) {
    out << "mailvane-po: " << request.post_office_dir << "/" << fs.Resolve(kExportFileName)
        << " holds an earlier export: it is run now, the mailbox waits for "
           "the next cycle\n";
    return true;
  }
  ExportRequest export_request{request.mailbox_dir, request.post_office_dir};
  return ExportMailbox(export_request, clock, out, err) == 0;
}

}  // namespace

std::string FindServer(const std::string& server) {
  if (!server.empty()) {
    if (server.find('/') == std::string::npos) return OnPath(server);
    return IsExecutableFile(server) ? Absolute(server) : "";
  }
  std::string beside = BesideThisProgram(kServerName);
  return beside.empty() ? OnPath(kServerName) : beside;
}

int RunCycle(const CycleRequest& request, Clock& clock, std::ostream& out, std::ostream& err) {
  for (const std::string* dir : {&request.mailbox_dir, &request.post_office_dir}) {
    if (!IsDirectoryPath(*dir)) {
      err << "mailvane-po: " << *dir << ": no such "
          << (dir == &request.mailbox_dir ? "mailbox folder" : "post office directory") << "\n";
      return 1;
    }
  }
  const std::string server = FindServer(request.server);
  if (server.empty()) {
    err << "mailvane-po: "
        << (request.server.empty() ? "no mailvane program beside mailvane-po or on PATH; name it "
                                     "with --server"
                                   : request.server + ": not an executable program")
        << "; nothing done\n";
    return 1;
  }
  CycleLock lock(request.post_office_dir, request.wait);
  if (!lock.held()) {
    if (lock.busy()) {
      err << "mailvane-po: another cycle is running in " << request.post_office_dir
          << "; nothing done\n";
      return kCycleBusy;
    }
    err << "mailvane-po: " << request.post_office_dir << "/" << kCycleLockName << ": "
        << std::strerror(lock.error()) << "; nothing done\n";
    return 1;
  }
  bool clean = GatewayInStage(request, clock, out, err);
  clean = ExportStage(request, clock, out, err) && clean;
  std::string status_text;
  if (RunServer(server, request.post_office_dir, out, err, status_text) != 0) {
    err << "mailvane-po: " << server << " failed (" << status_text
        << "); Mailvane.exp is kept for the next cycle and nothing was "
           "imported\n";
    return 1;
  }
  if (!EmptyExport(request.post_office_dir, err)) return 1;
  clean = ImportPostOffice(request.post_office_dir, out, err) == 0 && clean;
  // With the SMTP gateway set up, what the import queued leaves now.
  RealFileSystem fs(request.post_office_dir);
  if (HasGatewaySettings(fs)) {
    clean = GatewayOut(request.post_office_dir, clock, out, err) == 0 && clean;
  }
  return clean ? 0 : 1;
}

}  // namespace mailvane::po
