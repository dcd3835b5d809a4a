// The inputs the fuzz targets found, kept in tests/regressions/TARGET/ and
// fed through the code path of their target. A file whose name begins
// with "open-" shows a fault not mended yet: its own test below is
// disabled until the fix, when the prefix goes and the test with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/mailvane_ini.h"
#include "testing/faulty_file_system.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::PostOffice;
using testing::TestRun;

std::string ReadSource(const std::string& relative_path) {
  std::ifstream in(std::string(MAILVANE_SOURCE_DIR) + "/" + relative_path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The kept inputs of a target, without the open ones.
std::vector<std::string> KeptInputs(const std::string& target) {
  std::vector<std::string> names;
  const std::string dir = std::string(MAILVANE_SOURCE_DIR) + "/tests/regressions/" + target;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("open-", 0) != 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Regression(const std::string& target, const std::string& name) {
  return ReadSource("tests/regressions/" + target + "/" + name);
}

// ------------------------------------------------------------ export run

// The export target's post office (fuzz/post_office/) with the input laid
// out as the target does: the export file, then after lines of "=*=*="
// the member file of Chat, access.ini, Digest.ini and Proxies.ini.
void LayOutExportInput(PostOffice& po, const std::string& input) {
  for (const char* name : {"Mailvane.ini", "00000001.INI", "00000002.INI", "00000003.INI",
                           "00000001/Welcome.Txt", "00000001/MV261221.DGT", "access.ini",
                           "Digest.ini", "Proxies.ini"}) {
    po.Write(name, ReadSource(std::string("fuzz/post_office/") + name));
  }
  po.InstallEnglish();
  po.Write("German.LRI", ReadSource("resources/German.LRI"));
  const char* replaced[] = {"Mailvane.exp", "00000001.INI", "access.ini", "Digest.ini",
                            "Proxies.ini"};
  const std::string separator = "\n=*=*=\n";
  size_t start = 0;
  for (size_t part = 0; part < 5; ++part) {
    size_t at = part < 4 ? input.find(separator, start) : std::string::npos;
    std::string bytes = input.substr(start, at == std::string::npos ? at : at + 1 - start);
    if (part == 0 || !bytes.empty()) po.Write(replaced[part], bytes);
    if (at == std::string::npos) break;
    start = at + separator.size();
  }
}

// A run that ended normally: statistics, and no fatal report (whose first
// lines no mail's text can start a log line with).
void ExpectANormalEnd(const PostOffice& po, const std::string& name) {
  const std::string log = po.Read("Mailvane.log");
  EXPECT_NE(log.find("Mailvane : terminating at "), std::string::npos) << name;
  EXPECT_NE(log.find(" messages received\r\n"), std::string::npos) << name;
  const std::string report = "\nMailvane : " + std::string(50, '*') + "\r\nMailvane : Procedure ";
  EXPECT_EQ(log.find(report), std::string::npos) << name << "\n" << log;
}

TEST(ExportRunRegressionTest, KeptInputsEndNormally) {
  for (const std::string& name : KeptInputs("export_run_fuzzer")) {
    PostOffice po;
    LayOutExportInput(po, Regression("export_run_fuzzer", name));
    po.RunOnce();
    ExpectANormalEnd(po, name);
  }
}

// Open: a posting that names one list in three recipient lines, where the
// list's members take more than one batch (AddressLimit=2 and four
// recipients here), is distributed again and again: each recipient line
// goes on from the member file position the one before left, so the
// message never reaches the end of its batches and the import file grows
// without bound. Writes to the import file are cut off at 16 KB here, so
// that the fault ends in the fatal report instead of a hang.
TEST(ExportRunRegressionTest, DISABLED_AListNamedThreeTimesIsDistributedOnce) {
  PostOffice po;
  LayOutExportInput(po, Regression("export_run_fuzzer", "open-list-named-three-times"));
  testing::FaultyFileSystem fs(po.dir());
  fs.FailWritesAfter("Mailvane.imp", 16 << 10);
  po.RunOnce(fs, "12-22-2026 10:00:00");
  ExpectANormalEnd(po, "open-list-named-three-times");
}

// ---------------------------------------------------------- Mailvane.ini

std::string ReadAndRewrite(PostOffice& po) {
  TestRun test(po);
  ReadINI(test.run(), test->config);
  ReWriteINI(test.run(), test->config);
  return po.Read("Mailvane.ini");
}

// A rewrite of the input, then the rewrite read and written again.
std::pair<std::string, std::string> TwoRewrites(const std::string& name) {
  PostOffice po;
  po.InstallEnglish();
  po.Write("Mailvane.ini", Regression("ini_fuzzer", name));
  std::string first = ReadAndRewrite(po);
  return {first, ReadAndRewrite(po)};
}

TEST(IniRegressionTest, KeptInputsSettleAfterOneRewrite) {
  for (const std::string& name : KeptInputs("ini_fuzzer")) {
    PostOffice po;
    po.InstallEnglish();
    po.Write("Mailvane.ini", Regression("ini_fuzzer", name));
    ReadAndRewrite(po);
    const std::string second = ReadAndRewrite(po);
    EXPECT_EQ(ReadAndRewrite(po), second) << name;
  }
}

// Open: a [Lists] line keeps its whole Type and Archive items ("C+",
// "Ab"), which the [List] section written for it reads back as one
// character, so the list's type changes between two runs.
TEST(IniRegressionTest, DISABLED_ListsLineTypeAndArchiveReadBackAsWritten) {
  auto [first, second] = TwoRewrites("open-lists-line-type");
  EXPECT_EQ(first, second);
}

// Open: a double quote inside an unquoted [Lists] item (Ch"at) is written
// inside the quoted item ("Ch"at"), where the next read ends the item, so
// the list is renamed "Ch".
TEST(IniRegressionTest, DISABLED_ListsLineQuoteReadsBackAsWritten) {
  auto [first, second] = TwoRewrites("open-lists-line-quote");
  EXPECT_EQ(first, second);
}

// Open: two lists of one name are written as two [List HELP] sections,
// and the next read puts both sections into one entry: the first list is
// lost.
TEST(IniRegressionTest, DISABLED_TwoListsOfOneNameBothSurviveARewrite) {
  auto [first, second] = TwoRewrites("open-duplicate-list-names");
  EXPECT_EQ(first, second);
}

// Open: a list that only its [List] section names has no type, archive
// or reply type; in layout B the next read of its [Lists] line gives it
// "O", "U" and "Poster", so the rewrite opens the list.
TEST(IniRegressionTest, DISABLED_ASectionOnlyListKeepsItsTypeOverARewrite) {
  auto [first, second] = TwoRewrites("open-section-list-defaults");
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace mailvane
