// Power failures at random points of a larger run: postings over several
// batches of an archived list, command mail of every kind that changes
// state (members, digest and mail switches, access records, passwords,
// list properties and proxies, new and removed lists) and a digest day.
// After each failure the state files parse and have lost nothing, and a
// second run over the same export file ends as an uninterrupted run does:
// every copy sent, none twice. Only the output of the command mail done
// again may differ: the one the failure stopped half way, and with grouped
// checkpoints the command mail before it since the checkpoint.
//
// CI runs a short share of the points; MAILVANE_POWER_FAILURE_POINTS sets
// how many (1000 or more by hand).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>

#include "support/text.h"
#include "testing/crash_workload.h"
#include "testing/mail_builder.h"
#include "testing/post_office.h"
#include "testing/power_failure.h"
#include "testing/recording_file_system.h"

namespace mailvane {
namespace {

using testing::Concat;
using testing::Lines;
using testing::PostOffice;
using testing::SameBut;
using testing::Strings;
using testing::Tree;

const char kNow[] = "12-22-2026 10:00:00";

Strings Posting(const std::string& sender, const std::string& subject) {
  return {"Message:",
          "From: " + sender,
          "Date: 12-21-2026 09:00:00",
          "To: Chat at Mailvane",
          "Subject: " + subject,
          "Contents:",
          "Text item: ",
          "The text of " + subject + "."};
}

Strings Command(const std::string& sender, const Strings& commands) {
  return Concat({"Message:", "From: " + sender, "Date: 12-21-2026 09:00:00",
                 "To: ListServ at Mailvane", "Subject: commands", "Contents:", "Text item: "},
                commands);
}

std::vector<Strings> Workload() {
  return {
      Posting("Ann at HQ", "First"),
      Command("Newbie at HQ", {"SUBSCRIBE Chat"}),
      Posting("Bob at HQ", "Second"),
      Command("Owen at HQ", {"ADD Chat Added at Branch", "REMOVE Chat Cy at HQ",
                             "GRANT ListOwner TO Added at Branch FOR Chat"}),
      Command("Dan at HQ", {"SET Chat DIGEST"}),
      Command("Eve at HQ", {"SET Chat NOMAIL"}),
      Command("Owen at HQ", {"SET Chat DESCRIPTION Talk and more", "SET Chat PROXY lists at Net"}),
      Posting("Ann at HQ", "Third"),
      Command("Boss at HQ",
              {"CREATE Fresh", "DESTROY Old", "REVOKE ListOwner FROM Added at Branch FOR Chat"}),
      Command("Bob at HQ", {"UNSUBSCRIBE Chat"}),
      Posting("Eve at HQ", "Fourth")};
}

std::string ExportOf(size_t messages) {
  std::vector<Strings> all = Workload();
  all.resize(messages);
  std::string text;
  for (const Strings& message : all) text += Lines(message);
  return text;
}

void Install(PostOffice& po, size_t messages, bool digests = true) {
  po.InstallEnglish();
  po.Write("Mailvane.ini", Lines({"[Config]",
                                  "GateWayPO=Mailvane,ListServ",
                                  "ListProcName=ListServ",
                                  "SuperUser=Boss at HQ",
                                  "AddressLimit=3",
                                  "NextListNo=3",
                                  "FirstDigest=12-01-2026",
                                  digests ? "LastDigest=12-21-2026" : "LastDigest=12-22-2026",
                                  "LogType=S",
                                  "LogLevel=4",
                                  "LogScreen=0",
                                  "",
                                  "[List Chat]",
                                  "Description=Talk",
                                  "Owner=Owen at HQ",
                                  "File=00000001",
                                  "Type=O",
                                  "Archive=A",
                                  "Reply=List",
                                  "",
                                  "[List Old]",
                                  "Description=Gone soon",
                                  "Owner=Boss at HQ",
                                  "File=00000002",
                                  "Type=O"}));
  po.Write("00000001.INI", Lines({"Ann at HQ", "Bob at HQ", "Cy at HQ", "Dan at HQ", "Eve at HQ",
                                  "Flo at HQ", "Gus at HQ"}));
  po.Write("00000002.INI", Lines({"Ann at HQ"}));
  po.Write("00000001/Welcome.Txt", Lines({"Welcome to Chat."}));
  po.Write("00000001/MV261221.DGT",
           Lines({"", std::string(60, '='), "From:    Jo at HQ", "Date:    12-21-2026",
                  "Subject: Yesterday", std::string(60, '-'), "text"}));
  po.Write("Digest.ini", Lines({"\"Chat\",\"Dee at HQ\",\"1F\",\"12-20-2026\"",
                                "\"Chat\",\"Fay at HQ\",\"1S\",\"12-20-2026\""}));
  po.Write("access.ini", Lines({"\"Owen at HQ\",\"ListOwner\",\"Chat\",\"English\",\"X\",\"\"",
                                "\"Gus at HQ\",\"ListOwner\",\"Chat\",\"English\",\"X\",\"\""}));
  po.Write("Mailvane.exp", ExportOf(messages));
}

// The files a run's result is judged by.
const Strings kCompared = {"Mailvane.imp", "Mailvane.adm", "00000001.INI", "Fresh",
                           "Digest.ini",   "access.ini",   "Mailvane.ini", "00000001/MV261222.DGT",
                           "Proxies.ini"};
// The command mail that creates a list.
constexpr int kCreating = 8;
// The record files: every line quoted items.
const Strings kRecords = {"Digest.ini", "access.ini", "Proxies.ini"};

// The member file the [List name] section of a Mailvane.ini names.
std::string MemberFileOf(const std::string& ini, const std::string& name) {
  bool in_section = false;
  for (const std::string& line : testing::SplitLines(ini)) {
    if (!line.empty() && line[0] == '[') in_section = line == "[List " + name + "]";
    if (in_section && line.rfind("File=", 0) == 0) return line.substr(5) + ".INI";
  }
  return "";
}

// The files by name; "Fresh" is the member file of the list the workload
// creates, wherever Mailvane.ini puts it.
std::map<std::string, std::string> Result(const Tree& tree) {
  auto read = [&](const std::string& name) {
    for (const auto& [path, bytes] : tree.files) {
      if (EqualsIgnoreCase(path, name)) return bytes;
    }
    return std::string();
  };
  std::map<std::string, std::string> files;
  for (const std::string& name : kCompared) files[name] = read(name);
  const std::string fresh = MemberFileOf(files["Mailvane.ini"], "Fresh");
  files["Fresh"] = fresh.empty() ? "" : read(fresh);
  return files;
}

// Mailvane.ini without the number of the new list's member file: a
// CREATE done again after a power failure may find the number taken by
// the member file of its first attempt, and take the next.
std::string WithoutListNumbers(const std::string& ini) {
  std::string text;
  for (const std::string& line : testing::SplitLines(ini)) {
    const bool number = line.rfind("NextListNo=", 0) == 0 || line.rfind("File=0000000", 0) == 0;
    text += (number ? line.substr(0, line.find('=')) : line) + "\r\n";
  }
  return text;
}

void RunWith(FileSystem& fs, std::chrono::milliseconds interval) {
  testing::RunWithCheckpoints(fs, kNow, interval);
}

std::map<std::string, std::vector<size_t>> OutputBounds() {
  return testing::OutputBounds(
      Workload().size(), [](PostOffice& po, size_t k) { Install(po, k, false); }, kNow);
}

testing::InFlight CommandsInFlight(FileSystem& fs, bool grouped) {
  return testing::CommandsInFlight(fs, Workload(), grouped);
}

// Every line of a state file ends in CR LF, and a record file's lines are
// quoted items.
void ExpectParses(const std::map<std::string, std::string>& files) {
  static const std::regex kRecord("\"[^\"]*\"(,\"[^\"]*\")*");
  for (const auto& [name, bytes] : files) {
    if (bytes.empty()) continue;
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << name;
    if (std::find(kRecords.begin(), kRecords.end(), name) == kRecords.end()) continue;
    for (const std::string& line : testing::SplitLines(bytes)) {
      EXPECT_TRUE(line.empty() || std::regex_match(line, kRecord)) << name << ": " << line;
    }
  }
}

// What a failure must never lose, wherever it comes: the members the
// workload keeps (in the member file, or in Digest.ini once moved there),
// the access records and the lists of the start.
void ExpectNothingLost(const Tree& crashed) {
  const auto files = Result(crashed);
  auto file = [&](const std::string& name) { return files.at(name); };
  const std::string members = file("00000001.INI");
  const std::string digests = file("Digest.ini");
  for (const char* member : {"Ann at HQ", "Dan at HQ", "Eve at HQ", "Flo at HQ", "Gus at HQ"}) {
    EXPECT_TRUE(members.find(member) != std::string::npos ||
                digests.find(member) != std::string::npos)
        << member;
  }
  for (const char* digest : {"Dee at HQ", "Fay at HQ"}) {
    EXPECT_NE(digests.find(digest), std::string::npos) << digest;
  }
  EXPECT_NE(file("access.ini").find("\"Gus at HQ\",\"ListOwner\""), std::string::npos);
  EXPECT_NE(file("access.ini").find("\"Owen at HQ\",\"ListOwner\""), std::string::npos);
  EXPECT_NE(file("Mailvane.ini").find("[List Chat]"), std::string::npos);
}

size_t PointsToRun() {
  const char* points = std::getenv("MAILVANE_POWER_FAILURE_POINTS");
  return points != nullptr ? std::strtoul(points, nullptr, 10) : 40;
}

// Checkpoints after every message, and grouped over the whole run.
class PowerFailureWorkloadTest : public ::testing::TestWithParam<int> {};

TEST_P(PowerFailureWorkloadTest, ARunCutAtRandomPointsIsFinishedExactlyOnce) {
  const std::chrono::milliseconds interval(GetParam());
  PostOffice po;
  Install(po, Workload().size());
  const Tree start = testing::ReadTree(po.dir());
  testing::Recording rec;
  testing::RecordingFileSystem recording(po.dir(), rec);
  RunWith(recording, interval);
  const auto expected = Result(testing::ReadTree(po.dir()));
  ASSERT_NE(expected.at("Mailvane.imp").find("Subject: Digest"), std::string::npos);
  ASSERT_NE(expected.at("Proxies.ini").find("lists at Net"), std::string::npos);
  ASSERT_NE(expected.at("Fresh").find("Boss at HQ"), std::string::npos);
  const auto bounds = OutputBounds();

  const testing::PowerFailure failure(start, rec);
  std::mt19937 random(15);
  for (size_t point = 0; point < PointsToRun(); ++point) {
    const size_t index = random() % (failure.size() + 1);
    const uint32_t seed = random() % 4 == 0 ? 0 : random() % 1000 + 1;
    SCOPED_TRACE("power failure before operation " + std::to_string(index) + " of " +
                 std::to_string(failure.size()) + ", seed " + std::to_string(seed));
    const Tree crashed = failure.StateAt(index, seed);
    ExpectNothingLost(crashed);
    PostOffice again;
    testing::WriteTree(crashed, again.dir());
    // The export file is the one the run read, its time of change kept.
    std::filesystem::last_write_time(again.PathOf("Mailvane.exp"),
                                     std::filesystem::last_write_time(po.PathOf("Mailvane.exp")));
    testing::UnflushedFileSystem fs(again.dir());
    const testing::InFlight in_flight = CommandsInFlight(fs, interval.count() > 0);
    RunWith(fs, interval);
    const auto result = Result(testing::ReadTree(again.dir()));
    ExpectParses(result);
    const bool creating = in_flight.first <= kCreating && kCreating < in_flight.end;
    for (const std::string& name : kCompared) {
      if (in_flight.first >= 0 && bounds.count(name) > 0) {
        const std::vector<size_t>& b = bounds.at(name);
        EXPECT_TRUE(
            SameBut(result.at(name), expected.at(name), b[in_flight.first], b[in_flight.end]))
            << name << " with command mail " << in_flight.first << " to " << in_flight.end
            << " in flight:\n"
            << result.at(name);
      } else if (name == "Mailvane.ini" && creating) {
        EXPECT_EQ(WithoutListNumbers(result.at(name)), WithoutListNumbers(expected.at(name)));
      } else {
        EXPECT_EQ(result.at(name), expected.at(name)) << name;
      }
    }
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Intervals, PowerFailureWorkloadTest, ::testing::Values(0, 3600000));

}  // namespace
}  // namespace mailvane
