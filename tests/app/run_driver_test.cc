/*
 * Runs the mailing list manager against a post office directory of its own for each case, and
 * checks the log, screen, settings and exit status it leaves. The RunDriverTest cases run it
 * inside the test process with a set clock, some with a file system that fails on purpose; the
 * ProgramTest cases start the real binary through a shell. Whole logs are compared as Banner,
 * Beginning and Statistics around the lines a test is about, which works because the clock stands
 * at 12-22-2026 10:00:00. Ini lets the program write its own default settings and then edits them,
 * so LastDigest is already that day unless a test sets it back.
 */
#include "app/run_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/file_error.h"
#include "testing/faulty_file_system.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::FaultyFileSystem;
using testing::Lines;
using testing::PostOffice;

const std::string kSeparator(70, '-');

std::string Banner() {
  return Lines({kSeparator, "Mailing List Manager for cc:mail v3.1.4",
                "Copyright (c) The Mailvane developers. All rights reserved."});
}

// The count carries its own leading blank, so the default gives two blanks after the colon, as the
// log has them. The end time is fixed text: it fits only runs whose clock says 10:00:00 on
// 12-22-2026.
std::string Statistics(const std::string& received = " 0") {
  return Lines({kSeparator, "Mailvane : terminating at 12-22-2026 10:00:00", kSeparator,
                "Mailvane : " + received + " messages received",
                "Mailvane :  0 messages distributed to 0 recipients in 0 batches.", kSeparator});
}

// Not part of Banner because a run can stop between the two: without a language file the log has
// the banner but never these lines.
std::string Beginning() {
  return Lines({kSeparator, "Mailvane : beginning at   12-22-2026 , 10:00:00", kSeparator});
}

// Mailvane.ini as the previous test run left it, with these changes.
std::string Ini(const std::vector<std::pair<std::string, std::string>>& changes = {}) {
  // A full run in a post office that is thrown away creates the default file and then moves
  // LastDigest to 12-22-2026.
  PostOffice po;
  po.InstallEnglish();
  po.RunOnce();
  std::string ini = po.Read("Mailvane.ini");
  // Changes are applied in order, each to the first place its text is found. Text that is not
  // found is passed over without an error, so a change must spell the setting just as the default
  // file has it, value included.
  for (const auto& [from, to] : changes) {
    size_t at = ini.find(from);
    if (at != std::string::npos) ini.replace(at, from.size(), to);
  }
  return ini;
}

TEST(RunDriverTest, ARunInAnEmptyDirectory) {
  PostOffice po;
  po.InstallEnglish();
  std::string screen = po.RunOnce();
  EXPECT_FALSE(po.last_outcome().failed);
  EXPECT_EQ(po.last_outcome().report, "");
  // The names come in byte order, capitals before small letters, which puts logs and mailvane.BAK
  // last. Only English.LRI was there before the run.
  EXPECT_EQ(po.List(), (std::vector<std::string>{"00000000", "DIGEST.BAK", "Digest.INI",
                                                 "English.LRI", "Mailvane.IMP", "Mailvane.ini",
                                                 "Mailvane.log", "logs", "mailvane.BAK"}));
  // The backup is the settings file as it was before the digest step stored its date, so it still
  // shows the defaults with LastDigest=01-01-1995. Putting today's date in those 21 characters
  // must give the new file byte for byte.
  std::string defaults = po.Read("mailvane.BAK");
  std::string ini = defaults;
  ini.replace(ini.find("LastDigest=01-01-1995"), 21, "LastDigest=12-22-2026");
  EXPECT_EQ(po.Read("Mailvane.ini"), ini);
  // 39 is the length of the first two lines: 10 bytes for the section line and 29 for GateWayPO,
  // line ends included.
  EXPECT_EQ(defaults.substr(0, 39), "[Config]\r\nGateWayPO=Mailvane,ListServ\r\n");
  EXPECT_EQ(po.Read("Mailvane.log"),
            Banner() + Beginning() + Lines({"Mailvane : no input file present"}) + Statistics());
  EXPECT_EQ(screen.substr(0, 52), "Mailvane : INI file missing - creating default file\n");

  // A second run on the same day changes no configuration file.
  std::string backup = po.Read("mailvane.BAK");
  // LastDigest is now the day of the run, so the digest step has nothing to store. The backup must
  // still hold the 1995 date; a further rewrite would have put the 2026 text there.
  po.RunOnce();
  EXPECT_EQ(po.Read("Mailvane.ini"), ini);
  EXPECT_EQ(po.Read("mailvane.BAK"), backup);
}

// Trace lines start as soon as the settings are read: the end of reading
// Mailvane.ini is traced already (on the screen; the log file is not open
// yet then).
TEST(RunDriverTest, TraceLinesStartOnceTheSettingsAreRead) {
  PostOffice po;
  po.Write("Mailvane.ini", Ini({{"LogScreen=2", "LogScreen=9"}}));
  po.InstallEnglish();
  std::string screen = po.RunOnce();
  EXPECT_NE(screen.find("Mailvane [debug] : ReadINI()--> IsFile() *** BP: init\n"
                        "Mailvane [debug] : main()--> ReadINI() *** BP: if_ret\n"
                        "Mailvane [debug] : main()--> main() *** BP: ri_ret\n"),
            std::string::npos)
      << screen;
  // The line traced on entry to ReadINI comes before LogScreen=9 is known, so it must not show.
  // The return line expected above differs from it only in its BP name.
  EXPECT_EQ(screen.find("ReadINI() *** BP: init"), std::string::npos);
}

TEST(RunDriverTest, MisreadSettingsAreWarnedOfInTheLog) {
  PostOffice po;
  po.Write("Mailvane.ini", Ini({{"GateWayPO=Mailvane,ListServ", "GateWayPO = Mailvane"}}));
  po.InstallEnglish();
  po.RunOnce();
  const std::string log = po.Read("Mailvane.log");
  EXPECT_NE(log.find("Mailvane : Warning - Mailvane.ini line 2: blanks around \"=\" after "
                     "GateWayPO; ignored\r\n"),
            std::string::npos)
      << log;
  // Not taken: the server is still reached at its default post offices.
  EXPECT_NE(po.Read("Mailvane.ini").find("GateWayPO = Mailvane"), std::string::npos);
}

// Without any language file every reply would be a placeholder: the run
// stops before the export is read, and says where the files are.
TEST(RunDriverTest, WithoutALanguageFileTheRunStopsBeforeTheExport) {
  // English fails on the alternative as well, and German falls back to English.LRI, so both cases
  // end in the same report about English.LRI. For English the change below puts back the same
  // text.
  for (const char* language : {"English", "German"}) {
    SCOPED_TRACE(language);
    PostOffice po;
    po.Write("Mailvane.ini",
             Ini({{"DefaultLanguage=English", std::string("DefaultLanguage=") + language}}));
    const std::string exported =
        "Message:\r\nFrom: Kim at HQ\r\nTo: ListServ at Mailvane\r\n"
        "Contents:\r\nText item: \r\nLISTS\r\n";
    po.Write("Mailvane.exp", exported);
    po.RunOnce();
    const std::vector<std::string> report = {
        "Mailvane : " + std::string(50, '*'),
        "Mailvane : Procedure main()",
        "Mailvane : Called From ()",
        "Mailvane : BreakPoint open_default-lri",
        "Mailvane : No language file English.LRI - every reply would be "
        "without text",
        "Mailvane : Copy the language files from " MAILVANE_LANGUAGE_DIR
        " into the post office directory",
        "Mailvane : DOS Error Code  " + std::to_string(ENOENT) + " on device English.LRI",
        "Mailvane : error state  53",
        "Mailvane : " + std::string(50, '*')};
    // Beginning() is absent since the run stops before it logs its start, yet the statistics still
    // close the log.
    EXPECT_EQ(po.Read("Mailvane.log"),
              Banner() +
                  Lines({"Mailvane : default language file not found - trying "
                         "alternative"}) +
                  Lines(report) + Statistics());
    EXPECT_TRUE(po.last_outcome().failed);
    std::string on_stderr;
    for (const std::string& line : report) on_stderr += line + "\n";
    // Standard error gets the same report lines as the log but ended by a bare line feed, then one
    // summary line with the system's own error text.
    EXPECT_EQ(po.last_outcome().report,
              on_stderr + "mailvane: run failed: English.LRI: " + std::strerror(ENOENT) + "\n");
    // Nothing was read, answered or sent.
    EXPECT_EQ(po.Read("Mailvane.exp"), exported);
    EXPECT_FALSE(po.Exists("Mailvane.imp"));
    EXPECT_FALSE(po.Exists("Mailvane.adm"));
    EXPECT_NE(po.Read("Mailvane.ini").find("LastDigest=12-22-2026"), std::string::npos);
  }
}

TEST(RunDriverTest, WalksTheExportFileWithTheProgressBar) {
  PostOffice po;
  // Level 9 turns on the [read] echo and the trace lines. The earlier LastDigest makes the digest
  // step store a new date, which is where the PutINIValue trace comes from.
  po.Write("Mailvane.ini",
           Ini({{"LogLevel=4", "LogLevel=9"}, {"LastDigest=12-22-2026", "LastDigest=12-21-2026"}}));
  po.InstallEnglish();
  // The length 21 is given because the text holds a zero byte, at which a plain C string would
  // end: 10 bytes for the first line and 11 for the second. The 300 characters after it have no
  // line end, so the last line must be read whole without one.
  po.Write("Mailvane.exp", std::string("Message:\r\nFrom: a\0b\r\n", 21) + std::string(300, 'x'));
  std::string screen = po.RunOnce();
  std::string log = po.Read("Mailvane.log");
  for (const std::string& read :
       {std::string("Message:"), std::string("From: a\0b", 9), std::string(300, 'x')}) {
    EXPECT_NE(log.find("Mailvane : [read] " + read + "\r\n"), std::string::npos);
  }
  EXPECT_NE(log.find("Mailvane [debug] : main()--> PutINIValue() *** BP: init\r\n"
                     "Mailvane [debug] : PutINIValue()--> GetINIValue() *** BP: init\r\n"),
            std::string::npos);
  // The bar: frame, dots as the file is read, completed to 50.
  EXPECT_NE(screen.find("Mailvane:\n"
                        "Mailvane:   0%--+----+----+----+---50%---+----+----+----+-100%\n"
                        "Mailvane:   " +
                        std::string(50, '.') + "\nMailvane:\n"),
            std::string::npos)
      << screen;
  EXPECT_TRUE(po.Exists("Mailvane.imp"));
}

// The line log of level 9 echoes every line read: a password given on a
// command line shows masked there as in every other log line, whether the
// line is read as a posting's text (commands sent to the list by mistake)
// or in command mail.
TEST(RunDriverTest, TheLineLogNeverShowsAPassword) {
  PostOffice po;
  po.InstallEnglish();
  po.Write("Mailvane.ini",
           Lines({"[Config]", "LastDigest=12-22-2026", "LogLevel=9", "SuperUser=Boss at HQ", "",
                  "[List Chat]", "File=00000001", "Type=O", "Description=Talk"}));
  po.Write("00000001.INI", Lines({"Jo at HQ"}));
  // The forms differ in what could get past a mask: leading blanks or a tab, small letters,
  // quotes, a doubled blank, and words after the password.
  const std::vector<std::string> password_lines = {
      "PASSWORD s3cret",           "  SET PASS s3cret", "\tpass \"s3cret\" x",
      "SETPASSWORD s3cret F=MAIL", "PASSWORD  s3cret",  "set password s3cret for jo"};
  std::vector<std::string> mail;
  // The first address makes the lines the text of a posting to the list; the other two make them
  // command mail.
  for (const char* to : {"Chat at Mailvane", "ListServ at Mailvane", "Chat-Request at Mailvane"}) {
    for (const std::string& line :
         {std::string("Message:"), std::string("From: Jo at HQ"), std::string("To: ") + to,
          std::string("Subject: s"), std::string("Contents:"), std::string("Text item: "),
          std::string("plain text")}) {
      mail.push_back(line);
    }
    mail.insert(mail.end(), password_lines.begin(), password_lines.end());
  }
  po.Write("Mailvane.exp", Lines(mail));
  po.RunOnce();
  const std::string log = po.Read("Mailvane.log");
  // The whole log is searched, so the password may not turn up in a trace or error line either.
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
  // Only the password changes; blanks, case and the words after it stay. The mask does not follow
  // the length: s3cret with its quotes is 8 characters and without them 6, and both become eight
  // asterisks.
  for (const std::string shown :
       {"[read] plain text\r\n", "[read] PASSWORD ********\r\n", "[read]   SET PASS ********\r\n",
        "[read] \tpass ******** x\r\n", "[read] SETPASSWORD ******** F=MAIL\r\n",
        "[read] PASSWORD  ********\r\n", "[read] set password ******** for jo\r\n"}) {
    EXPECT_NE(log.find("Mailvane : " + shown), std::string::npos) << shown;
  }
}

TEST(RunDriverTest, LogTypes) {
  {
    PostOffice po;
    po.Write("Mailvane.ini", Ini({{"LogType=S", "LogType=D"}}));
    po.InstallEnglish();
    po.RunOnce();
    po.RunOnce();
    EXPECT_FALSE(po.Exists("Mailvane.log"));
    // The name carries the date as year, month and day: 12-22-2026 gives 261222.
    std::string daily = po.Read("logs/mv261222.log");
    EXPECT_EQ(daily.substr(0, Banner().size()), Banner());
    EXPECT_EQ(daily.size() % 2, 0u);
    // The second run appends to the same daily file. With the same clock and settings it writes
    // the same bytes, so the two halves must be equal.
    EXPECT_EQ(daily.substr(daily.size() / 2), daily.substr(0, daily.size() / 2));
  }
  {
    PostOffice po;
    po.Write("Mailvane.ini", Ini({{"LogType=S", "LogType=N"}}));
    // No language file is installed here, so the run ends in a fatal report, and even that must
    // not create the log.
    po.RunOnce();
    EXPECT_FALSE(po.Exists("Mailvane.log"));
  }
  {
    PostOffice po;
    po.Write("Mailvane.ini", Ini({{"LogLevel=4", "LogLevel=0"}, {"LogScreen=2", "LogScreen=0"}}));
    po.Write("Mailvane.exp", "Message:\r\n");
    // This run fails for want of a language file too; at level 0 neither its report nor the banner
    // and statistics may appear.
    EXPECT_EQ(po.RunOnce(), "");
    EXPECT_EQ(po.Read("Mailvane.log"), "");
  }
}

TEST(RunDriverTest, DigestGateComparesCalendarDates) {
  // The first and third rows are those where comparing the text would go wrong: "12-31-1999" sorts
  // after "01-02-2000" though it is earlier, and "01-01-2027" sorts before "12-22-2026" though it
  // is later. A date in the future is kept, and one that cannot be read is replaced by today's.
  const struct {
    const char* last;
    const char* now;
    const char* stored;
  } cases[] = {
      {"12-31-1999", "01-02-2000 08:00:00", "01-02-2000"},
      {"12-22-2026", "12-22-2026 08:00:00", "12-22-2026"},
      {"01-01-2027", "12-22-2026 08:00:00", "01-01-2027"},
      {"not a date", "12-22-2026 08:00:00", "12-22-2026"},
  };
  for (const auto& c : cases) {
    PostOffice po;
    po.Write("Mailvane.ini", Ini({{"LastDigest=12-22-2026", std::string("LastDigest=") + c.last}}));
    po.InstallEnglish();
    po.RunOnce(c.now);
    EXPECT_NE(po.Read("Mailvane.ini").find(std::string("LastDigest=") + c.stored),
              std::string::npos)
        << c.last;
  }
}

TEST(RunDriverTest, AnImportFileThatCannotBeOpenedEndsInTheFatalReport) {
  PostOffice po;
  po.Write("Mailvane.ini", Ini());
  po.InstallEnglish();
  po.Write("Mailvane.exp", "Message:\r\n");
  // Another process holds the import file.
  int fd = ::open(po.PathOf("Mailvane.imp").c_str(), O_CREAT | O_RDWR, 0644);
  // A flock lock belongs to the open file, not to the process, so the run's own open of the file
  // meets this lock even though both happen in the test process.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  po.RunOnce();
  ::close(fd);
  // Beginning() is in this log: unlike a missing language file, the lock is met only after the run
  // has started. The run gives up at once with EWOULDBLOCK and does not wait for the lock.
  EXPECT_EQ(po.Read("Mailvane.log"),
            Banner() + Beginning() +
                Lines({"Mailvane : " + std::string(50, '*'), "Mailvane : Procedure main()",
                       "Mailvane : Called From ()", "Mailvane : BreakPoint openimport",
                       "Mailvane : Unable to open Mailvane.IMP for output",
                       "Mailvane : Check file locks & access rights",
                       "Mailvane : DOS Error Code  " + std::to_string(EWOULDBLOCK) +
                           " on device Mailvane.imp",
                       "Mailvane : error state  75", "Mailvane : " + std::string(50, '*')}) +
                Statistics());
}

TEST(RunDriverTest, AFailureBeforeTheLogIsOpenIsReportedOnTheScreen) {
  PostOffice po;
  po.Write("Mailvane.ini", Ini());
  FaultyFileSystem fs(po.dir());
  // The settings cannot be read, so the run does not know yet where to log. No language file is
  // needed because the run never gets that far.
  fs.FailOpen("Mailvane.ini", kTooManyFiles, EMFILE);
  std::string screen = po.RunOnce(fs, "12-22-2026 10:00:00");
  EXPECT_FALSE(po.Exists("Mailvane.log"));
  EXPECT_NE(
      screen.find("Mailvane : Procedure IsFile()\n"
                  "Mailvane : Called From main()\n"
                  "Mailvane : BreakPoint init\n"
                  "Mailvane : Out of file handles - Increase FILES= parameter in CONFIG.SYS\n"
                  "Mailvane :                       Check MaxListDepth parameter in Mailvane.ini\n"
                  "Mailvane : DOS Error Code  " +
                  std::to_string(EMFILE) +
                  " on device Mailvane.ini\n"
                  "Mailvane : error state  67\n"),
      std::string::npos)
      << screen;
  EXPECT_NE(screen.find(" 0 messages received"), std::string::npos);
}

TEST(RunDriverTest, AFailingLogFileStillEndsTheRunNormally) {
  PostOffice po;
  po.Write("Mailvane.ini", Ini());
  FaultyFileSystem fs(po.dir());
  // A limit of 0 makes the very first write to the log fail, so the error can show only on the
  // screen.
  fs.FailWritesAfter("Mailvane.log", 0);
  std::string screen = po.RunOnce(fs, "12-22-2026 10:00:00");
  EXPECT_NE(screen.find("Mailvane : error state  61\n"), std::string::npos);
  EXPECT_NE(screen.find(" 0 messages received"), std::string::npos);
}

TEST(RunDriverTest, CountersAreWide) {
  PostOffice po;
  RealFileSystem fs(po.dir());
  FixedClock clock(*ParseDateTime("12-22-2026 10:00:00"));
  testing::FakeCommandRunner commands;
  std::ostringstream screen;
  mailvane::Run run(fs, clock, commands, screen);
  // The counters are set before the run, which adds to them and does not clear them. 100000 does
  // not fit in 16 bits, and 5000000000 would come out as 705032704 in 32 bits.
  run.stats.messages_received = 100000;
  run.stats.recipients_written = 5000000000;
  RunMailvane(run);
  std::string log = po.Read("Mailvane.log");
  EXPECT_NE(log.find("Mailvane :  100000 messages received\r\n"), std::string::npos);
  EXPECT_NE(log.find(" distributed to 5000000000 recipients in"), std::string::npos);
}

TEST(RunDriverTest, AKilledConfigurationRewriteLeavesTheOldFileWhole) {
  // The digest step stores LastDigest; writes of the new file stop at
  // every point from the first byte to the last.
  const std::string before = Ini({{"LastDigest=12-22-2026", "LastDigest=12-21-2026"}});
  // The limits are 0, 37, 74 and so on. The new date is as long as the old one, so every limit
  // below the old size cuts the new file short.
  for (size_t limit = 0; limit < before.size(); limit += 37) {
    PostOffice po;
    po.Write("Mailvane.ini", before);
    po.InstallEnglish();
    FaultyFileSystem fs(po.dir());
    // The new text goes to Mailvane.ini.mv$ first. When that write fails, the settings file must
    // not be replaced.
    fs.FailWritesAfter("Mailvane.ini.mv$", limit);
    po.RunOnce(fs, "12-22-2026 10:00:00");
    EXPECT_EQ(po.Read("Mailvane.ini"), before) << limit;
    EXPECT_NE(po.Read("Mailvane.log").find("error state  61"), std::string::npos);
  }
}

// The program itself, as the scheduler starts it.
int RunBinary(const PostOffice& po, const char* now) {
  // A null now leaves MAILVANE_NOW unset by this command, while an empty string sets it to
  // nothing, which the program must refuse. Standard error goes to stderr.txt in the post office,
  // emptied at each start.
  std::string command = "cd '" + po.dir() + "' && ";
  if (now) command += std::string("MAILVANE_NOW='") + now + "' ";
  command += std::string("'") + MAILVANE_BINARY + "' >/dev/null 2>stderr.txt";
  int status = std::system(command.c_str());
  // The result is -1 when the shell did not exit normally, which no expected status equals.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProgramTest, RefusesABadClockWithoutTouchingAFile) {
  PostOffice po;
  for (const char* bad :
       {"2026-12-22 10:00:00", "02-30-2026 10:00:00", "12-22-2026 24:00:00", "12-22-2026", ""}) {
    EXPECT_EQ(RunBinary(po, bad), 2) << bad;
    // The shell's redirection creates stderr.txt, so it is the one file allowed. The language file
    // is installed only after this loop for the same reason.
    EXPECT_EQ(po.List(), std::vector<std::string>{"stderr.txt"});
    EXPECT_NE(po.Read("stderr.txt").find("MAILVANE_NOW"), std::string::npos);
  }
  po.InstallEnglish();
  EXPECT_EQ(RunBinary(po, "12-22-2026 10:00:00"), 0);
  EXPECT_TRUE(po.Exists("Mailvane.ini"));
  // This run takes the time from the system clock, so only its status and empty standard error can
  // be checked.
  EXPECT_EQ(RunBinary(po, nullptr), 0);
  EXPECT_EQ(po.Read("stderr.txt"), "");
}

// A scheduler must not empty the export after a failed run: the status
// says so, and standard error carries the report with the system's text.
TEST(ProgramTest, AFatalReportEndsWithStatusOneAndTheReportOnStandardError) {
  PostOffice po;
  po.Write("Mailvane.exp", "Message:\r\n");
  EXPECT_EQ(RunBinary(po, "12-22-2026 10:00:00"), 1);
  EXPECT_NE(po.Read("stderr.txt").find("Mailvane : BreakPoint open_default-lri\n"),
            std::string::npos);
  EXPECT_NE(
      po.Read("stderr.txt")
          .find(std::string("mailvane: run failed: English.LRI: ") + std::strerror(ENOENT) + "\n"),
      std::string::npos)
      << po.Read("stderr.txt");

  // Another process holds the import file.
  po.InstallEnglish();
  int fd = ::open(po.PathOf("Mailvane.imp").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(RunBinary(po, "12-22-2026 10:00:00"), 1);
  ::close(fd);
  const std::string err = po.Read("stderr.txt");
  EXPECT_NE(err.find("Mailvane : Unable to open Mailvane.IMP for output\n"
                     "Mailvane : Check file locks & access rights\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(std::string("mailvane: run failed: Mailvane.imp: ") +
                     std::strerror(EWOULDBLOCK) + "\n"),
            std::string::npos)
      << err;
  // Two failed runs have passed, one before the export was opened and one at the import file, and
  // the export is unchanged.
  EXPECT_EQ(po.Read("Mailvane.exp"), "Message:\r\n");
  // With the lock gone the same directory runs through, so a failed run leaves nothing behind that
  // blocks the next.
  EXPECT_EQ(RunBinary(po, "12-22-2026 10:00:00"), 0);
}

TEST(ProgramTest, ASecondRunWaitsForTheFirst) {
  PostOffice po;
  po.InstallEnglish();
  // O_CLOEXEC matters: popen's child would otherwise inherit this descriptor, and the lock would
  // live on in the child after the close below, leaving the program waiting for itself.
  int dir = ::open(po.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(dir, LOCK_EX), 0);
  std::string command = "cd '" + po.dir() + "' && MAILVANE_NOW='12-22-2026 10:00:00' '" +
                        MAILVANE_BINARY + "' >/dev/null 2>&1";
  // popen returns at once, so the program runs beside the test while the test still holds the lock
  // on the directory.
  FILE* run = ::popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  ::usleep(300 * 1000);
  EXPECT_FALSE(po.Exists("Mailvane.log"));  // still waiting
  ::close(dir);
  // pclose waits for the program to end. Status 0 shows that it took up its work once the lock was
  // released, instead of failing as it does on a locked import file.
  EXPECT_EQ(::pclose(run), 0);
  EXPECT_TRUE(po.Exists("Mailvane.log"));
}

}  // namespace
}  // namespace mailvane
