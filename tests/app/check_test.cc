// mailvane --check: the bundled post offices pass, and each kind of
// mistake in Mailvane.ini or the files beside it is reported with its file
// and line, without a file being changed.
#include "app/check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "testing/mail_builder.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Concat;
using testing::Lines;
using testing::PostOffice;
using testing::Strings;

// Every file below a directory with its size and time, to see that
// nothing changed.
std::string Snapshot(const std::string& dir) {
  // Each line starts with the path as walked from dir, so only two snapshots of the same directory
  // can be compared.
  std::ostringstream out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    out << entry.path().string();
    if (entry.is_regular_file()) {
      // Size alone would miss a file rewritten at the same length; the modification time shows
      // that too. Both are read without opening the file.
      out << " " << entry.file_size() << " " << entry.last_write_time().time_since_epoch().count();
    }
    // Directories get a line as well, with the path alone, so a folder created or removed by the
    // check changes the snapshot even when it is empty.
    out << "\n";
  }
  return out.str();
}

// Runs the check and gives its problems as the text WriteProblems makes of them, a line each in
// the form "file:line: message". An office without problems gives the empty string, which the
// tests below rely on.
std::string Report(FileSystem& fs) {
  std::ostringstream out;
  WriteProblems(CheckPostOffice(fs), out);
  return out.str();
}

TEST(CheckTest, TheBundledPostOfficesPass) {
  for (const char* dir : {"examples/postoffice", "examples/small-office", "fuzz/post_office"}) {
    // The offices are checked where they lie in the source tree, not in a copy, so the second
    // snapshot also guards the sources.
    const std::string path = std::string(MAILVANE_SOURCE_DIR) + "/" + dir;
    const std::string before = Snapshot(path);
    RealFileSystem fs(path);
    EXPECT_EQ(Report(fs), "") << dir;
    EXPECT_EQ(Snapshot(path), before) << dir;
  }
}

// Each mistake on its own, in a post office that passes without it.
TEST(CheckTest, EachMistakeIsReportedWithItsFileAndLine) {
  const Strings good = {"[Config]",  "NextListNo=3", "[List Chat]",  "File=00000001",
                        "Archive=A", "[List News]",  "File=00000002"};
  const struct {
    Strings ini_extra;  // lines after the good ones (from line 8)
    std::string file;   // another file to write, "" for none
    // May be empty with a file named: the file then exists without content, as 00000003.INI does
    // so that the repeated list is not also reported for a missing member file.
    std::string bytes;
    // The whole output, compared exactly: a mistake that brings a second problem along fails its
    // case.
    std::string report;
  } cases[] = {
      {{"[Options]", "ForwardPrefix = x"},
       "",
       "",
       "Mailvane.ini:9: blanks around \"=\" after ForwardPrefix; ignored\n"},
      {{"[Config]", "GateWayPO = Mailvane"},
       "",
       "",
       "Mailvane.ini:9: blanks around \"=\" after GateWayPO; ignored\n"},
      {{"[Config]", "SuperUsr=Boss"},
       "",
       "",
       "Mailvane.ini:9: unknown key \"SuperUsr\"; ignored\n"},
      {{"[Config]", "AddressLimit=-5"},
       "",
       "",
       "Mailvane.ini:9: AddressLimit: value \"-5\" is not above 0; ignored\n"},
      {{"[Config]", "LogLevel=-1"}, "", "", "Mailvane.ini:9: LogLevel: value -1 is below 0\n"},
      {{"[Options]", "BreakLoop=yes"},
       "",
       "",
       "Mailvane.ini:9: value \"yes\" of BreakLoop has the wrong length; ignored\n"},
      {{"[List CHAT]", "File=00000003"},
       "00000003.INI",
       "",
       "Mailvane.ini:8: list \"CHAT\" is defined more than once (names are compared without "
       "regard to case)\n"},
      {{"[List Hand]", "File=00000004"},
       "",
       "",
       "Mailvane.ini:8: list \"Hand\": member file 00000004.INI is missing\n"},
      {{"[List Bare]", "Type=O"},
       "",
       "",
       "Mailvane.ini:8: list \"Bare\" has no File= and so no member file\n"},
      {{"[List Kept]", "File=00000005", "Archive=A"},
       "00000005.INI",
       "",
       "Mailvane.ini:8: archived list \"Kept\": folder 00000005 is missing\n"},
      {{"[List Twin]", "File=00000002"},
       "",
       "",
       "Mailvane.ini:8: list \"Twin\" shares its member file 00000002.INI with list \"News\"\n"},
      {{"[List Include: x]", "File=00000006"},
       "00000006.INI",
       "",
       "Mailvane.ini:8: list \"Include: x\" is not used: its name holds a colon or a "
       "control character\n"},
      {{"[List Out]", "File=../x"},
       "",
       "",
       "Mailvane.ini:8: list \"Out\": File=../x is not a plain file name in the post office\n"},
      {{},
       "00000002.INI",
       "Jo at HQ\r\nAl at HQ, Bo at HQ\r\n",
       "00000002.INI:2: entry holds a comma or a double quote and reads as other entries\n"},
      {{},
       "Digest.ini",
       "\"chat\",\"Dee at HQ\",\"7F\",\"12-20-2026\"\r\n\"gone\",\"x\",\"1\",\"12-20-2026\"\r\n",
       "Digest.ini:2: list \"gone\" is not defined\n"},
      {{},
       "Proxies.ini",
       "\"Chat\",\"relay@far\",\"Chat\"\r\n",
       "Proxies.ini:1: record has 3 items, not 5\n"},
      {{},
       "access.ini",
       "\"Jo at HQ\",\"LISTOWNER\r\n",
       "access.ini:1: a double quote is not closed\n"},
  };
  for (const auto& c : cases) {
    PostOffice po;
    po.Write("Mailvane.ini", Lines(Concat(good, c.ini_extra)));
    // What the good lines need to pass: a member file for both lists and, because Chat has
    // Archive=A, its folder 00000001, which comes into being with the digest file.
    po.Write("00000001.INI", Lines({"Jo at HQ"}));
    po.Write("00000001/MV261221.DGT", "");
    po.Write("00000002.INI", "");
    if (!c.file.empty()) po.Write(c.file, c.bytes);
    const std::string before = Snapshot(po.dir());
    RealFileSystem fs(po.dir());
    EXPECT_EQ(Report(fs), c.report) << Lines(c.ini_extra) << c.file;
    EXPECT_EQ(Snapshot(po.dir()), before);
  }
}

TEST(CheckTest, AnUnreadableFileIsAProblemOfItsOwn) {
  PostOffice po;
  po.Write("Mailvane.ini", Lines({"[List Chat]", "File=00000001"}));
  po.Write("00000001.INI", "Jo at HQ\r\n");
  // The file still exists, so the report must tell "cannot be read" from the missing member file
  // of the cases above.
  std::filesystem::permissions(po.PathOf("00000001.INI"), std::filesystem::perms::none);
  RealFileSystem fs(po.dir());
  const std::string report = Report(fs);
  // Given back before the skip or the expectation, so that no outcome leaves the file unreadable;
  // the report is already taken.
  std::filesystem::permissions(po.PathOf("00000001.INI"), std::filesystem::perms::owner_all);
  // Permission bits do not stop a privileged user such as root: the file is then read, the office
  // passes and there is nothing to test.
  if (report.empty()) GTEST_SKIP() << "running with the right to read any file";
  EXPECT_EQ(report, "00000001.INI:0: cannot be read: Permission denied\n");
}

}  // namespace
}  // namespace mailvane
