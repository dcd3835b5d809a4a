// The inputs the fuzz targets found, kept in tests/regressions/TARGET/ and
// fed through the code path of their target. A file whose name begins
// with "open-" shows a fault not mended yet: its own test below is
// disabled until the fix, when the prefix goes and the test with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/mailvane_ini.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Messages;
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
  const std::filesystem::path base = std::string(MAILVANE_SOURCE_DIR) + "/fuzz/post_office";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = std::filesystem::relative(entry.path(), base).string();
    po.Write(name, ReadSource("fuzz/post_office/" + name));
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

// Every message written for the import utility has a recipient line
// before its contents.
void ExpectEveryMessageAddressed(const PostOffice& po, const std::string& name) {
  for (const char* file : {"Mailvane.imp", "Mailvane.adm"}) {
    for (const std::vector<std::string>& message : Messages(po.Read(file))) {
      auto contents = std::find(message.begin(), message.end(), "Contents:");
      EXPECT_TRUE(std::any_of(message.begin(), contents, [](std::string line) {
        for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return line.rfind("TO: ", 0) == 0 || line.rfind("CC: ", 0) == 0 ||
               line.rfind("BCC: ", 0) == 0;
      })) << name << " " << file << ": " << ::testing::PrintToString(message);
    }
  }
}

TEST(ExportRunRegressionTest, KeptInputsEndNormally) {
  for (const std::string& name : KeptInputs("export_run_fuzzer")) {
    PostOffice po;
    LayOutExportInput(po, Regression("export_run_fuzzer", name));
    po.RunOnce();
    ExpectANormalEnd(po, name);
    ExpectEveryMessageAddressed(po, name);
  }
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

// Inputs that once changed on their second rewrite: a [Lists] line with
// whole words for type and archive, two lists of one name, and a second
// section of a list's name, which makes a list of its own without archive
// or reply type.
TEST(IniRegressionTest, MendedInputsReadBackAsWritten) {
  for (const char* name :
       {"lists-line-type", "duplicate-list-names", "second-section-of-a-list"}) {
    auto [first, second] = TwoRewrites(name);
    EXPECT_EQ(first, second) << name;
  }
}

// A double quote inside an unquoted [Lists] item (Ch"at) was written inside
// the quoted item ("Ch"at"), where the next read ended the item and renamed
// the list "Ch". The quote is dropped when the file is read.
TEST(IniRegressionTest, AQuoteInAListsItemIsDroppedOnRead) {
  auto [first, second] = TwoRewrites("lists-line-quote");
  EXPECT_EQ(first, second);
  EXPECT_NE(first.find("\r\n\"Chat\",\"Talk\","), std::string::npos) << first;
}

// A list that only its [List] section names, without a Type= line, acts
// as a closed list; in layout B its [Lists] line would read back with the
// default type "O" and open it. It stays closed over rewrites, and its
// empty archive and reply type read as those of a new list.
TEST(IniRegressionTest, ASectionOnlyListStaysClosedOverRewrites) {
  PostOffice po;
  po.InstallEnglish();
  po.Write("Mailvane.ini", Regression("ini_fuzzer", "section-list-defaults"));
  for (int rewrite = 0; rewrite < 3; ++rewrite) {
    TestRun test(po);
    ReadINI(test.run(), test->config);
    ASSERT_EQ(test->config.lists.size(), 1u);
    EXPECT_EQ(test->config.lists[0].Type, "C") << rewrite;
    EXPECT_EQ(test->config.lists[0].Archive, "U") << rewrite;
    EXPECT_EQ(test->config.lists[0].Reply, "Poster") << rewrite;
    ReWriteINI(test.run(), test->config);
  }
}

}  // namespace
}  // namespace mailvane
