// The files in examples/ that administrators copy: they must read as what
// they say.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/mailvane_ini.h"
#include "po/import.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::PostOffice;
using testing::TestRun;

std::string SourceFile(const std::string& path) {
  std::ifstream in(std::string(MAILVANE_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(ExamplesTest, TheAnnotatedSampleIniHoldsTheDefaultsAndOneList) {
  Config defaults;
  Config config;
  const std::string sample = SourceFile("examples/Mailvane.ini.sample");
  ASSERT_FALSE(sample.empty());
  // Every setting as it starts without a file: the comments changed none.
  PostOffice po;
  po.InstallEnglish();
  po.Write("Mailvane.ini", sample);
  {
    TestRun run(po);
    ReadIni(*run.operator->(), config);
    RewriteIni(*run.operator->(), config);
  }
  PostOffice fresh;
  fresh.InstallEnglish();
  {
    TestRun run(fresh);
    RewriteIni(*run.operator->(), defaults);
  }
  const std::string settings = fresh.Read("Mailvane.ini");
  EXPECT_EQ(po.Read("Mailvane.ini").substr(0, settings.size()), settings);
  // Comments next to the subject sections are no patterns.
  EXPECT_EQ(config.kill_subjects, std::vector<std::string>{"#{MAKE MONEY"});
  EXPECT_EQ(config.admin_subjects, (std::vector<std::string>{"#{SUBSCRIBE", "#{UNSUBSCRIBE"}));
  ASSERT_EQ(config.lists.size(), 1u);
  const ListEntry& chat = config.lists[0];
  EXPECT_EQ(chat.name, "Chat");
  EXPECT_EQ(chat.description, "Chat among the staff");
  EXPECT_EQ(chat.owner, "Administrator");
  EXPECT_EQ(chat.file, "00000001");
  EXPECT_EQ(chat.type, "O");
  EXPECT_EQ(chat.archive, "A");
  EXPECT_EQ(chat.reply, "List");
}

// The text of a manual entry ".BI Key=" or ".B Key=..." up to the next
// entry, with the font macros taken out and the lines joined.
std::string ManualEntry(const std::string& page, const std::string& key) {
  size_t at = page.find("\n.BI " + key + "=");
  if (at == std::string::npos) at = page.find("\n.B " + key + "=");
  if (at == std::string::npos) return "";
  const size_t end = page.find("\n.TP", at + 1);
  std::istringstream lines(page.substr(at + 1, end - at - 1));
  std::string text;
  std::string line;
  std::getline(lines, line);  // the entry's own line
  while (std::getline(lines, line)) {
    for (const char* macro : {".BR ", ".BI ", ".IR ", ".IB ", ".B ", ".I "}) {
      if (line.rfind(macro, 0) == 0) line = line.substr(std::string(macro).size());
    }
    text += line + " ";
  }
  return text;
}

TEST(ExamplesTest, TheIniManualDescribesEveryKeyWithItsDefault) {
  const std::string page = SourceFile("man/mailvane.ini.5");
  ASSERT_FALSE(page.empty());
  // Every setting the server writes from its defaults, with that default.
  PostOffice po;
  po.InstallEnglish();
  Config config;
  {
    TestRun run(po);
    RewriteIni(*run.operator->(), config);
  }
  for (const std::string& line : testing::SplitLines(po.Read("Mailvane.ini"))) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    SCOPED_TRACE(key);
    const std::string entry = ManualEntry(page, key);
    EXPECT_EQ(entry.rfind("Default " + (value.empty() ? "empty" : value), 0), 0u) << entry;
  }
  // Every key written only when it is not the default, and every list key.
  config.settings.ini_format = "B";
  config.settings.suppress_footer = 1;
  ListEntry list;
  list.name = "Chat";
  list.description = "d";
  list.owner = "o";
  list.file = "00000001";
  list.type = "O";
  list.archive = "A";
  list.reply = "List";
  list.deny_receipt = 0;
  list.max_lines = 5;
  list.acknowledge = 1;
  list.copy_method = "C";
  list.forward_prefix = "x";
  list.empty_digest = 0;
  list.force_priority = "N";
  config.lists.push_back(list);
  {
    TestRun run(po);
    RewriteIni(*run.operator->(), config);
  }
  const std::string lists = page.substr(page.find("\n.SH LISTS"));
  bool in_list = false;
  for (const std::string& line : testing::SplitLines(po.Read("Mailvane.ini"))) {
    if (line.rfind("[List ", 0) == 0) in_list = true;
    const size_t equals = line.find('=');
    if (equals == std::string::npos || line[0] == '"') continue;
    const std::string key = line.substr(0, equals);
    SCOPED_TRACE(line);
    EXPECT_NE(ManualEntry(in_list ? lists : page, key), "");
  }
  EXPECT_TRUE(in_list);
}

// Every scheduler example runs the cycle as the one command that keeps
// cycles apart and empties the export only after a successful run.
TEST(ExamplesTest, TheSchedulersRunTheCycleCommand) {
  for (const char* file : {"examples/scheduler/mailvane.cron",
                           "examples/scheduler/mailvane.service", "examples/play-days.sh"}) {
    SCOPED_TRACE(file);
    std::string commands;
    std::istringstream lines(SourceFile(file));
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line[0] != '#') commands += line + "\n";
    }
    EXPECT_TRUE(commands.find("mailvane-po cycle ") != std::string::npos ||
                commands.find("\"$po_tool\" cycle ") != std::string::npos)
        << commands;
    for (const char* step : {"Mailvane.exp", "truncate", "mailvane-po export", "mailvane-po import",
                             "\"$po_tool\" export", "\"$po_tool\" import"}) {
      EXPECT_EQ(commands.find(step), std::string::npos) << step;
    }
  }
}

// The README's quick start runs the sample post office; what the run sent
// must then be delivered whole, the posting's attachment included.
TEST(ExamplesTest, TheQuickStartsOutputImportsWithoutAFault) {
  PostOffice scratch;
  const std::string command = "TMPDIR='" + scratch.dir() +
                              "' '" MAILVANE_SOURCE_DIR "/examples/run-sample.sh' '" MAILVANE_BINARY
                              "' >'" +
                              scratch.dir() + "/out.txt' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << scratch.Read("out.txt");
  std::string sample;
  for (const std::string& name : scratch.List()) {
    if (name.rfind("mailvane-sample.", 0) == 0) sample = scratch.PathOf(name);
  }
  ASSERT_NE(sample, "");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(po::ImportPostOffice(sample, out, err), 0);
  EXPECT_EQ(err.str(), "");
  int attachments = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sample + "/mailboxes")) {
    if (entry.path().filename() != "plan.txt") continue;
    ++attachments;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "floor plan data\r\n");
  }
  EXPECT_GT(attachments, 0);
}

}  // namespace
}  // namespace mailvane
