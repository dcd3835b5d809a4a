// Whole runs of postings in several batches, each once with its header
// taken from memory in the further passes and once read again from the
// export file in every pass (as the line log at level 9 makes it): the
// copies, the notices, the archives and the log lines below level 9 must
// be the same, whatever the header holds.
#include <gtest/gtest.h>

#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::PostOffice;
using testing::SplitLines;
using Strings = std::vector<std::string>;

// Takes its first list by value and appends to that copy, so a caller's list such as a case's
// settings stays as it was for the next round of the loops.
Strings Concat(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Numbers from 1, one entry per member: Members("c", 2) gives "c1 at HQ" and "c2 at HQ"; a count
// of 0 gives an empty list.
Strings Members(const std::string& name, int count) {
  Strings members;
  for (int i = 1; i <= count; ++i) members.push_back(name + std::to_string(i) + " at HQ");
  return members;
}

// The log without the lines of level 9 (the lines read, the call trace
// and the parameters of access questions).
std::string LogBelowLevel9(const std::string& log) {
  // Both runs' logs go through this filter. The level 9 run writes lines the level 4 run does not,
  // so the two could not be compared unfiltered.
  std::string kept;
  for (const std::string& line : SplitLines(log)) {
    // rfind with position 0 can match only at the start of the line, so a line that merely quotes
    // one of these prefixes further on is kept.
    if (line.rfind("Mailvane [debug] : ", 0) == 0 || line.rfind("Mailvane : [read] ", 0) == 0 ||
        line.rfind("Mailvane : [param] ", 0) == 0) {
      continue;
    }
    kept += line + "\r\n";
  }
  return kept;
}

// What one run leaves behind, held as plain text so that two runs can be compared after their post
// offices are gone. The archive holds file contents in the order they were listed, without the
// file names.
struct RunResult {
  std::string imp, adm, log;
  std::vector<std::string> archive;
};

// The fixture keeps no state of its own: RunAt builds a new post office on each call, so neither
// of two compared runs can see files the other left.
class HeaderReplayTest : public ::testing::Test {
 protected:
  // One run of exported with the settings and log level given, in a post
  // office of three lists: Chat (7 members), Talk (5, archived, its From
  // "Forwarded") and Closed (closed to outsiders).
  RunResult RunAt(int log_level, const Strings& settings, const Strings& exported) {
    PostOffice po;
    po.InstallMarkerLanguage();
    Strings ini = {"[Config]", "LastDigest=12-22-2026", "LogLevel=" + std::to_string(log_level)};
    // The settings follow the [Config] lines directly. A bare key therefore falls under [Config],
    // while a case that brings its own "[Options]" line opens a new section there, before the list
    // sections begin.
    ini = Concat(ini, settings);
    ini = Concat(ini, {"",
                       "[List Chat]",
                       "File=00000001",
                       "Type=O",
                       "Archive=U",
                       "Reply=List",
                       "Owner=Owen at HQ",
                       "ForcePriority=U",
                       "",
                       "[List Talk]",
                       "File=00000002",
                       "Type=O",
                       "Archive=A",
                       "Reply=Forwarded",
                       "Owner=Tess at HQ",
                       "",
                       "[List Closed]",
                       "File=00000003",
                       "Type=C",
                       "Archive=U",
                       "Reply=Poster",
                       "Owner=Cy at HQ"});
    po.Write("Mailvane.ini", Lines(ini));
    // The member files' names must match the File= keys above: 00000001 is Chat, 00000002 Talk and
    // 00000003 Closed.
    po.Write("00000001.INI", Lines(Members("c", 7)));
    po.Write("00000002.INI", Lines(Concat({"{held at HQ}", "[relay at Far]"}, Members("t", 5))));
    po.Write("00000003.INI", Lines(Members("x", 3)));
    po.Write("Mailvane.exp", Lines(exported));
    po.RunOnce();
    RunResult result;
    result.imp = po.Read("Mailvane.imp");
    // A run may end without this file; adm then stays empty, and two runs without notices compare
    // equal.
    if (po.Exists("Mailvane.adm")) result.adm = po.Read("Mailvane.adm");
    result.log = LogBelowLevel9(po.Read("Mailvane.log"));
    // Only Talk has Archive=A, so its directory is the one collected.
    for (const std::string& name : po.List("00000002")) {
      result.archive.push_back(po.Read("00000002/" + name));
    }
    return result;
  }
};

// Runs each case under both address limits, and each of those pairs at log level 4 and at level 9.
// Settings and export are identical within a pair, so a difference in the results comes from the
// log level and the way it has the header read.
TEST_F(HeaderReplayTest, EveryBatchAsIfItsHeaderWereReadAgain) {
  // The last body line looks like a header line on purpose: a further pass that went on reading
  // header lines past "Contents:" would meet a second subject.
  const Strings body = {"Contents:", "Text item: ", "hello", "Subject: not a header"};
  const struct {
    const char* name;
    Strings settings;
    Strings header;
    Strings exported = {};  // when not made of the header
  } cases[] = {
      {"plain",
       {},
       {"From: Kim at Branch", "Date: 12-21-2026 09:00:00", "To: chat at Mailvane", "Subject: hi"}},
      {"subject, priority and date after the list line",
       {"[Options]", "ForwardPrefix=#[LIST]#"},
       {"From: Kim at Branch", "To: chat at Mailvane", "Subject: hi", "Priority: Low",
        "Date: 12-21-2026 09:00:00", "X-Other: kept"}},
      {"header lines before the list line",
       {"[Options]", "ForwardPrefix=#[LIST]#"},
       {"Subject: hi", "Priority: Low", "From: Kim at Branch", "Note: first",
        "To: chat at Mailvane"}},
      {"two lists, each in batches",
       {},
       {"From: Kim at Branch", "To: chat at Mailvane", "To: someone at Branch",
        "*To: old at Mailvane", "Cc: talk at Mailvane", "Subject: both"}},
      {"a list named twice",
       {},
       {"From: Kim at Branch", "To: chat at Mailvane", "Bcc: CHAT at Mailvane", "Subject: twice"}},
      {"unknown and closed lists beside an open one",
       {},
       {"From: Kim at Branch", "To: nolist at Mailvane", "To: closed at Mailvane",
        "To: chat at Mailvane", "Subject: refused twice"}},
      {"owner mail and a list",
       {},
       {"From: Kim at Branch", "To: chat-owner at Mailvane", "To: talk at Mailvane",
        "Subject: for the owner"}},
      {"a receipt asked for",
       {},
       {"From: Kim at Branch", "To: chat at Mailvane", "Receipt Requested", "Subject: receipt"}},
      {"two From lines and an adjusted one",
       {},
       {"From: INTERNET:jo@example.org at CSERVE", "To: talk at Mailvane", "From: Kim at Branch",
        "Subject: two senders"}},
      {"an adjusted sender and two lists",
       {},
       {"From: INTERNET:jo@example.org at CSERVE", "To: chat at Mailvane", "Cc: talk at Mailvane",
        "Subject: adjusted"}},
      {"a line of the SMTP gateway naming a list before another list",
       {"SMTPGateWay=SMTP"},
       {"From: Kim at Branch", "*To: talk@example.org at SMTP", "To: chat at Mailvane",
        "Subject: via the gateway"}},
      {"list lines the envelope reads otherwise than the pass",
       {},
       {"From: Kim at Branch", "To:closed at Mailvane", "To: talk at Mailvane",
        "Cc: chat at Mailvane", "Subject: odd lines"}},
      {"passed through a list before",
       {},
       {"From: Kim at Branch", "X-Mailvane-Lists: Talk at Mailvane", "To: talk at Mailvane",
        "To: chat at Mailvane", "Subject: again"}},
      {"a header too long to keep",
       {},
       {"From: Kim at Branch", "To: chat at Mailvane", "X-Long: " + std::string(70000, 'x'),
        "Subject: long"}},
      {"the export's numbers after keywords",
       {"ExportMethod=I"},
       {},
       {"Message:", "3", "From: Kim at Branch", "To: chat at Mailvane", "Contents:", "2",
        "Text item: ", "1", "hello", "Message:", "1", "From: Al at HQ", "To: talk at Mailvane",
        "Contents:", "1", "bye"}},
  };
  for (const auto& c : cases) {
    for (const char* limit : {"AddressLimit=2", "AddressLimit=2.5"}) {
      // The limit goes in front of the case's settings so that it still belongs to [Config] when
      // those open an [Options] section.
      Strings settings = Concat({limit}, c.settings);
      Strings exported = Concat(Concat({"Message:"}, c.header), body);
      // A second message behind it: the batches end where it begins.
      exported = Concat(exported, {"Message:", "From: Al at HQ", "To: talk at Mailvane",
                                   "Subject: next", "Contents:", "bye"});
      // A case with its own export replaces everything composed above, the second message
      // included, so it has to supply both messages itself.
      if (!c.exported.empty()) exported = c.exported;
      const RunResult kept = RunAt(4, settings, exported);
      const RunResult read = RunAt(9, settings, exported);
      SCOPED_TRACE(std::string(c.name) + ", " + limit);
      EXPECT_EQ(kept.imp, read.imp);
      EXPECT_EQ(kept.adm, read.adm);
      EXPECT_EQ(kept.log, read.log);
      // Vectors are equal only with the same number of files and the same contents in the same
      // order, so a missing, extra or swapped archive file shows here.
      EXPECT_EQ(kept.archive, read.archive);
      // Each posting took several batches.
      EXPECT_GE(testing::CountLines(kept.imp, "Message:"), 4);
    }
  }
}

}  // namespace
}  // namespace mailvane
