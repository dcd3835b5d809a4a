#include "commands/archive_commands.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "config/list_table.h"
#include "lists/authority.h"
#include "run/create_header.h"
#include "support/error_policy.h"
#include "support/file_error.h"
#include "support/text.h"

namespace mailvane {
namespace {

// Where the index command's listing is written; in the working directory,
// so that it is never part of a folder it lists.
constexpr std::string_view kIndexWorkFile = "index.dir";

bool MayRead(const Access& level) {
  return !level.IsOneOf({AccessLevel::kNone, AccessLevel::kPoster});
}

// The output of an index or search command, copied into the reply as
// text and removed: nothing of it is left for a later listing or search.
// A missing file reads as empty.
void CopyWorkFileIntoReply(Run& run, CommandMail& mail, std::string_view name) {
  {
    std::unique_ptr<InputFile> found =
        CreateOnMissing(run, name, [&] { return run.fs.OpenRead(name); });
    std::string line;
    while (found->ReadLine(line)) mail.reply.Text(line);
  }
  // One left behind is removed before the next command writes it.
  (void)IgnoreAndFlag(run, [&] { run.fs.Remove(name); });
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(":\\/") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

void ArchiveIndex(Run& run, CommandMail& mail, const std::string& list) {
  TraceScope scope(run.trace, "ArchiveIndex", "ai_ret");
  const Settings& s = run.settings();
  const std::string dir = GetListFile(run.trace, run.config, list);
  if (dir.empty()) {
    Reply(run, mail, "indx01");
    return;
  }
  const Access level = GetListAccess(run, list, mail.sender);
  if (!MayRead(level)) {
    Reply(run, mail, "indx07");
    return;
  }
  if (!s.index_command.empty()) {
    // A listing an earlier version left in the folder is not listed.
    // Usually there is none.
    (void)IgnoreAndFlag(run, [&] { run.fs.Remove(dir + "\\" + std::string(kIndexWorkFile)); });
    run.RunShellCommand(s.index_command, {run.fs.Resolve(dir)},
                        {run.fs.Root(), "", run.fs.Resolve(kIndexWorkFile)});
    Reply(run, mail, "indx03");
    CopyWorkFileIntoReply(run, mail, kIndexWorkFile);
    Reply(run, mail, "indx04");
  } else {
    Reply(run, mail, "indx02");
  }
  mail.reply.Blank();
  Reply(run, mail, "indx05", " " + ToUpper(level.text()) + ".");
  if (IsFile(run, dir + "\\index.txt")) {
    Reply(run, mail, "indx06");
    AttachFile(run, mail, dir + "\\index.txt");
  }
}

void ArchiveSearch(Run& run, CommandMail& mail, const std::string& list, const std::string& text) {
  TraceScope scope(run.trace, "ArchiveSearch", "as_ret");
  const Settings& s = run.settings();
  const Access level = GetListAccess(run, list, mail.sender);
  if (!MayRead(level)) {
    Reply(run, mail, "grep06");
    return;
  }
  const std::string dir = GetListFile(run.trace, run.config, list);
  if (dir.empty()) {
    Reply(run, mail, "grep01");
    return;
  }
  // Usually there is none; the search writes it anew.
  (void)IgnoreAndFlag(run, [&] { run.fs.Remove("search.tmp"); });
  if (s.search_command.empty()) {
    Reply(run, mail, "grep02");
  } else {
    // The text first, then every file of the directory: the text is one
    // argument that no shell parses.
    std::vector<std::string> arguments = {text};
    std::vector<std::string> files;
    if (run.fs.IsDirectory(dir)) {
      for (const std::string& name : run.fs.List(dir)) {
        if (!run.fs.IsDirectory(dir + "\\" + name) && !EqualsIgnoreCase(name, kIndexWorkFile)) {
          files.push_back(name);
        }
      }
    }
    std::sort(files.begin(), files.end());
    const std::string directory = run.fs.Resolve(dir);
    for (const std::string& name : files) arguments.push_back(directory + "/" + name);
    run.RunShellCommand(s.search_command, arguments,
                        {run.fs.Root(), "", run.fs.Resolve("search.tmp")});
    Reply(run, mail, "grep03");
    CopyWorkFileIntoReply(run, mail, "search.tmp");
    Reply(run, mail, "grep04");
  }
  mail.reply.Blank();
  Reply(run, mail, "grep05", " " + ToUpper(level.text()) + ".");
}

void ArchiveGet(Run& run, CommandMail& mail, const std::string& list, const std::string& name) {
  TraceScope scope(run.trace, "ArchiveGet", "ag_ret");
  const std::string dir = GetListFile(run.trace, run.config, list);
  if (dir.empty()) {
    Reply(run, mail, "aget01");
    return;
  }
  if (!MayRead(GetListAccess(run, list, mail.sender))) {
    Reply(run, mail, "aget04");
    return;
  }
  const std::string path = dir + "\\" + name;
  if (IsPlainFileName(name) && IsFile(run, path)) {
    Reply(run, mail, "aget03", " " + name + ".");
    AttachFile(run, mail, path);
  } else {
    Reply(run, mail, "aget02");
  }
}

void ArchiveDel(Run& run, CommandMail& mail, const std::string& list, const std::string& name) {
  TraceScope scope(run.trace, "ArchiveDel", "ad_ret");
  const std::string dir = GetListFile(run.trace, run.config, list);
  if (dir.empty()) {
    Reply(run, mail, "kill01");
    return;
  }
  if (!HasListManagementAuthority(run, list, mail.sender, mail.password_state)) {
    Reply(run, mail, "kill04");
    return;
  }
  const std::string path = dir + "\\" + name;
  if (IsPlainFileName(name) && IsFile(run, path)) {
    Reply(run, mail, "kill03", " " + name + ".");
    // The reply says the request was accepted, not that it succeeded.
    (void)IgnoreAndFlag(run, [&] { run.fs.Remove(path); });
  } else {
    Reply(run, mail, "kill02");
  }
}

}  // namespace mailvane
