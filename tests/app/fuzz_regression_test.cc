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

#include "canary_property.h"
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

// The export target's post office (fuzz/post_office/), with its canaries
// when asked, and the input laid out as the target does: the export file,
// then after lines of "=*=*=" the member file of Chat, access.ini,
// Digest.ini, Proxies.ini, Confirm.ini, Bounces.ini and Replies.ini.
// Returns the input's parts.
std::vector<std::string> LayOutExportInput(PostOffice& po, const std::string& input,
                                           bool canaries = false) {
  fuzz::PostOfficeFiles files;
  const std::filesystem::path base = std::string(MAILVANE_SOURCE_DIR) + "/fuzz/post_office";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = std::filesystem::relative(entry.path(), base).string();
    files.emplace_back(name, ReadSource("fuzz/post_office/" + name));
  }
  if (canaries) fuzz::PlantCanaries(files);
  for (const auto& [name, bytes] : files) po.Write(name, bytes);
  po.InstallEnglish();
  po.Write("German.LRI", ReadSource("resources/German.LRI"));
  const char* replaced[] = {"Mailvane.exp", "00000001.INI", "access.ini",  "Digest.ini",
                            "Proxies.ini",  "Confirm.ini",  "Bounces.ini", "Replies.ini"};
  const std::string separator = "\n=*=*=\n";
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t part = 0; part < 8; ++part) {
    size_t at = part < 7 ? input.find(separator, start) : std::string::npos;
    std::string bytes = input.substr(start, at == std::string::npos ? at : at + 1 - start);
    if (part == 0 || !bytes.empty()) po.Write(replaced[part], bytes);
    parts.push_back(bytes);
    if (at == std::string::npos) break;
    start = at + separator.size();
  }
  return parts;
}

// A whole run over the input in the canary post office, then the canary
// property: "" when no canary reached a mailbox it may not.
std::string CanaryLeakOf(const std::string& input) {
  PostOffice po;
  std::vector<std::string> parts = LayOutExportInput(po, input, true);
  po.RunOnce();
  return fuzz::CanaryLeak(po.dir(), parts);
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
      EXPECT_TRUE(std::any_of(message.begin(), contents,
                              [](std::string line) {
                                for (char& c : line)
                                  c = static_cast<char>(
                                      std::toupper(static_cast<unsigned char>(c)));
                                return line.rfind("TO: ", 0) == 0 || line.rfind("CC: ", 0) == 0 ||
                                       line.rfind("BCC: ", 0) == 0;
                              }))
          << name << " " << file << ": " << ::testing::PrintToString(message);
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

// No kept input has a file of the post office delivered to a mailbox.
TEST(ExportRunRegressionTest, KeptInputsDeliverNoFileOfThePostOffice) {
  for (const std::string& name : KeptInputs("export_run_fuzzer")) {
    EXPECT_EQ(CanaryLeakOf(Regression("export_run_fuzzer", name)), "") << name;
  }
}

std::string ExportText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string Mail(const std::string& from, const std::string& to, const std::string& subject,
                 const std::vector<std::string>& body) {
  std::vector<std::string> lines = {
      "Message:",  "From: " + from, "Date: 12-21-2026 09:00:00", "To: " + to, "Subject: " + subject,
      "Contents:", "Text item: "};
  lines.insert(lines.end(), body.begin(), body.end());
  return ExportText(lines);
}

// Mail that names files of the post office the way the import would
// follow: inclusions and file items in a posting's text and subject, in
// command lines, and the superuser's file commands without the password.
TEST(ExportRunRegressionTest, HostileMailDeliversNoFileOfThePostOffice) {
  const std::vector<std::string> naming = {
      "Include: access.ini",        "include:Budget.txt",
      "Include: 00000002.INI",      "Include: mailboxes\\Sue at Branch\\0001.msg",
      "File item: access.ini",      "File item: Budget.txt",
      "File item: 00000002.INI 10", "Message:"};
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"a posting's text", Mail("Jo at HQ", "Chat at Mailvane", "hello", naming)},
      {"a posting's subject", Mail("Jo at HQ", "Chat at Mailvane", "Include: access.ini", {"x"})},
      {"a posting's file item subject",
       Mail("Jo at HQ", "Chat at Mailvane", "File item: Budget.txt", {"x"})},
      {"a refused posting",
       Mail("Eve at Far", "Closed at Mailvane", "Include: Budget.txt", naming)},
      {"command lines", Mail("Jo at HQ", "ListServ at Mailvane", "File item: access.ini", naming)},
      {"a command mail's subject",
       Mail("Jo at HQ", "Chat-Request at Mailvane", "Include: access.ini", {"HELP"})},
      {"the superuser's commands without the password",
       Mail("Boss at HQ", "ListServ at Mailvane", "x",
            {"CONFIG GET", "CONFIG ATTACH Budget.txt", "CONFIG ATTACH 00000002.INI",
             "GET ..\\access.ini", "PASSWORD wrong", "CONFIG GET"})},
  };
  for (const auto& c : cases) EXPECT_EQ(CanaryLeakOf(c.input), "") << c.name;
}

// A link in an archive folder to a file of the post office: a member's
// GET has the reply attach it, and the import refuses the link, keeping
// the reply with the error, so the file reaches nobody.
TEST(ExportRunRegressionTest, ALinkInAnArchiveDeliversNothing) {
  PostOffice po;
  std::vector<std::string> parts = LayOutExportInput(
      po, Mail("Jo at HQ", "ListServ at Mailvane", "x", {"GET Chat Notes.txt"}), true);
  std::filesystem::create_symlink("../Budget.txt", po.PathOf("00000001/Notes.txt"));
  po.RunOnce();
  EXPECT_NE(po.Read("Mailvane.adm").find("File item: 00000001\\Notes.txt"), std::string::npos);
  EXPECT_EQ(fuzz::CanaryLeak(po.dir(), parts), "");
  EXPECT_NE(po.Read("Mailvane.adm").find("File item: 00000001\\Notes.txt"), std::string::npos);
}

// The property's two edges: the superuser who gives the password fetches
// the files of the post office (exempted), and a reply that includes one
// for anybody else is caught.
TEST(ExportRunRegressionTest, TheCanaryPropertyExemptsOnlyTheAuthorisedSuperuser) {
  PostOffice po;
  std::vector<std::string> parts =
      LayOutExportInput(po,
                        Mail("Boss at HQ", "ListServ at Mailvane", "x",
                             {"PASSWORD s3cret", "CONFIG GET", "CONFIG ATTACH Budget.txt"}),
                        true);
  po.RunOnce();
  EXPECT_EQ(fuzz::CanaryLeak(po.dir(), parts), "");
  std::vector<std::string> fetched = po.List("mailboxes/Boss at HQ");
  ASSERT_FALSE(fetched.empty());
  EXPECT_NE(po.Read("mailboxes/Boss at HQ/" + fetched[0] + "/Budget.txt").find("Budget 2027: "),
            std::string::npos)
      << ::testing::PrintToString(fetched);

  PostOffice leaking;
  parts = LayOutExportInput(leaking, Mail("Jo at HQ", "ListServ at Mailvane", "x", {"HELP"}), true);
  leaking.Write("Mailvane.adm",
                ExportText({"Message:", "To: Jo at HQ", "Contents:", "Include: Budget.txt"}));
  EXPECT_NE(fuzz::CanaryLeak(leaking.dir(), parts), "");
}

// ---------------------------------------------------------- Mailvane.ini

std::string ReadAndRewrite(PostOffice& po) {
  TestRun test(po);
  ReadIni(test.run(), test->config);
  RewriteIni(test.run(), test->config);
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
    const std::string first = ReadAndRewrite(po);
    EXPECT_EQ(ReadAndRewrite(po), first) << name;
  }
}

// Inputs that once changed on their second rewrite: a [Lists] line with
// whole words for type and archive, two lists of one name, and a second
// section of a list's name, which makes a list of its own without archive
// or reply type.
TEST(IniRegressionTest, MendedInputsReadBackAsWritten) {
  for (const char* name : {"lists-line-type", "duplicate-list-names", "second-section-of-a-list"}) {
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
    ReadIni(test.run(), test->config);
    ASSERT_EQ(test->config.lists.size(), 1u);
    EXPECT_EQ(test->config.lists[0].type, "C") << rewrite;
    EXPECT_EQ(test->config.lists[0].archive, "U") << rewrite;
    EXPECT_EQ(test->config.lists[0].reply, "Poster") << rewrite;
    RewriteIni(test.run(), test->config);
  }
}

}  // namespace
}  // namespace mailvane
