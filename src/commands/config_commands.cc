/*
 * Answers the superuser's configuration requests from command mail: it sends back files, runs a
 * command line and changes two stored options. Each handler opens a trace scope and passes an
 * authority check before it touches anything, then reports through Reply. Those that take a path
 * or a command line use the check with the password. The option setters change the run's Settings
 * first and then write the same value under "Options", so memory and the INI file agree.
 */
#include "commands/config_commands.h"

#include "config/ini_value.h"
#include "config/list_table.h"
#include "lists/authority.h"
#include "support/error_policy.h"
#include "support/file_error.h"
#include "support/text.h"

namespace mailvane {
namespace {

// A file of the working directory as a command started there names it.
std::string CommandPath(Run& run, std::string_view path) { return run.fs.Resolve(path); }

}  // namespace

void ConfigGet(Run& run, CommandMail& mail) {
  TraceScope scope(run.trace, "ConfigGet", "cg_ret");
  if (!CheckSuperuser(run, mail, mail.sender, run.language.ResStr("chksu4"))) return;
  const Settings& s = run.settings();
  if (IsFile(run, "Mailvane.INI")) {
    AttachFile(run, mail, "Mailvane.INI");
    Reply(run, mail, "confg1");
  } else {
    Reply(run, mail, "confg2");
  }
  if (IsFile(run, "proxies.INI")) AttachFile(run, mail, "proxies.INI");
  if (IsFile(run, "access.INI")) AttachFile(run, mail, "access.INI");
  // The log type picks one answer: "D" a directory listing of the daily logs, "S" the single log
  // file, "N" a reply alone. Another value adds nothing about logs.
  if (s.log_type == "D") {
    // The listing of the daily logs; a failure shows as a missing listing.
    run.RunCommand({"dir", "logs"}, {run.fs.Root(), "", CommandPath(run, "logs\\index.dir")});
    if (IsFile(run, "logs\\index.dir")) {
      AttachFile(run, mail, "logs\\index.dir");
      Reply(run, mail, "confg3");
    } else {
      Reply(run, mail, "confg4");
    }
  } else if (s.log_type == "S") {
    AttachFile(run, mail, "Mailvane.LOG");
    Reply(run, mail, "confg5");
  } else if (s.log_type == "N") {
    Reply(run, mail, "confg6");
  }
}

void ConfigAttach(Run& run, CommandMail& mail, const std::string& path) {
  TraceScope scope(run.trace, "ConfigAttach", "ca_ret");
  if (!CheckSuperuserWithPassword(run, mail, mail.sender,
                                  run.language.ResStr("chksu6") + " " + path)) {
    return;
  }
  // An empty path never reaches IsFile and gets the same answer as a missing file.
  if (!path.empty() && IsFile(run, path)) {
    AttachFile(run, mail, path);
    Reply(run, mail, "confa1");
  } else {
    Reply(run, mail, "confa2");
  }
}

void ConfigCommand(Run& run, CommandMail& mail, const std::string& command) {
  TraceScope scope(run.trace, "ConfigCommand", "cc_ret");
  // The check comes first, so even an empty command has to pass it; an empty one then ends here
  // with nothing run.
  if (!CheckSuperuserWithPassword(run, mail, mail.sender,
                                  run.language.ResStr("chksu5") + " " + command) ||
      command.empty()) {
    return;
  }
  run.log.WriteLog(3, "SuperUser executed " + command);
  {
    // The command's input is one line "Y", for a program that stops to ask. It is closed before
    // the command starts, so the line is there to be read.
    auto input = run.fs.Create("input.txt");
    input->WriteLine("Y");
    input->Close();
  }
  // Running the superuser's command line is the purpose of the command.
  run.RunShellCommand(
      command, {}, {run.fs.Root(), CommandPath(run, "input.txt"), CommandPath(run, "output.txt")});
  // A work file: the next command writes it anew.
  (void)IgnoreAndFlag(run, [&] { run.fs.Remove("input.txt"); });
  Reply(run, mail, "confc1");
  if (IsFile(run, "output.txt")) {
    {
      // The inner block ends the reader's life before the file is removed.
      auto output = run.fs.OpenRead("output.txt");
      std::string line;
      while (output->ReadLine(line)) mail.reply.Text(line);
    }
    // A work file: the next command writes it anew.
    (void)IgnoreAndFlag(run, [&] { run.fs.Remove("output.txt"); });
  } else {
    Reply(run, mail, "confc3");
  }
  Reply(run, mail, "confc2");
}

void SetAnnounce(Run& run, CommandMail& mail, const std::string& list) {
  TraceScope scope(run.trace, "SetAnnounce", "can_ret");
  Settings& s = run.settings();
  if (!CheckSuperuser(run, mail, mail.sender, run.language.ResStr("chksu7") + " " + list)) {
    Reply(run, mail, "confn1");
    Reply(run, mail, "confn5");
    return;
  }
  // An empty name clears the setting and still goes on to the save below. An unknown name returns
  // before it, leaving setting and file as they were.
  if (list.empty()) {
    Reply(run, mail, "confn4");
    s.announce_list.clear();
  } else if (GetListNum(run.trace, run.config, list) == 0) {
    Reply(run, mail, "confn2");
    Reply(run, mail, "confn5");
    return;
  } else {
    Reply(run, mail, "confn3", list);
    s.announce_list = list;
  }
  PutIniValue(run, "Options", "AnnounceList", s.announce_list);
}

void SetCreateType(Run& run, CommandMail& mail, const std::string& word) {
  TraceScope scope(run.trace, "SetCreateType", "cct_ret");
  Settings& s = run.settings();
  if (!CheckSuperuser(run, mail, mail.sender, run.language.ResStr("chksu8") + " " + word)) {
    return;
  }
  const bool open = EqualsIgnoreCase(word, "OPENCREATION");
  // Asking for the policy already in force writes nothing: CLOSEDCREATION with open_creation 0
  // answers "conft3" and returns.
  if ((open && s.open_creation == 1) || (!open && s.open_creation == 0)) {
    Reply(run, mail, open ? "conft1" : "conft3");
    return;
  }
  s.open_creation = open ? 1 : 0;
  Reply(run, mail, open ? "conft2" : "conft4");
  PutIniValue(run, "Options", "OpenCreation", open ? "1" : "0");
}

}  // namespace mailvane
