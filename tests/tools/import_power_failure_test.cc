// Power failures at every point of an import: whatever the disk kept, a
// second import delivers every message to each of its recipients once, a
// mailbox never holds a cut message, a message that cannot be delivered is
// back in its import file once, and the import leaves none of its own
// files behind.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "po/import.h"
#include "testing/faulty_file_system.h"
#include "testing/post_office.h"
#include "testing/power_failure.h"
#include "testing/recording_file_system.h"

namespace mailvane::po {
namespace {

using testing::Lines;
using testing::PostOffice;
using testing::Tree;

// The entries of the SMTP gateway's outbound queue count as a mailbox of
// this name.
constexpr char kQueue[] = "(outbound queue)";

// The message files of each mailbox, by mailbox: their contents.
std::map<std::string, std::multiset<std::string>> Delivered(const Tree& tree) {
  std::map<std::string, std::multiset<std::string>> boxes;
  for (const auto& [path, bytes] : tree.files) {
    if (path.rfind("outbound/", 0) == 0 && path.find('/', 9) == std::string::npos &&
        path.size() > 4 && path.substr(path.size() - 4) == ".msg") {
      boxes[kQueue].insert(bytes);
      continue;
    }
    if (path.rfind("mailboxes/", 0) != 0 || path.size() < 4 ||
        path.substr(path.size() - 4) != ".msg") {
      continue;
    }
    const std::string box = path.substr(10, path.find('/', 10) - 10);
    boxes[box].insert(bytes);
  }
  return boxes;
}

std::string Message(const std::string& to, const std::string& cc, const std::string& text) {
  return Lines({"Message:", "To: " + to, "cc: " + cc, "Contents:", text});
}

std::string Copy(const std::string& to, const std::string& cc, const std::string& text) {
  return Lines({"To: " + to, "cc: " + cc, "", text});
}

int Import(FileSystem& fs, const std::string& dir) {
  std::ostringstream out;
  std::ostringstream err;
  return ImportPostOffice(fs, dir, out, err);
}

using Expected = std::map<std::string, std::set<std::string>>;

// Imports po's files under a power failure (or a kill) before each of its
// operations in turn and again afterwards: each mailbox (and the outbound
// queue) ends with exactly the expected copies, and Mailvane.adm with
// stuck.
void CheckEveryFailurePoint(const PostOffice& po, const Expected& expected,
                            const std::string& stuck) {
  const Tree start = testing::ReadTree(po.dir());
  testing::Recording rec;
  testing::RecordingFileSystem fs(po.dir(), rec);
  ASSERT_EQ(Import(fs, po.dir()), 1);
  const testing::PowerFailure failure(start, rec);
  for (size_t index = 0; index <= failure.size(); ++index) {
    for (uint32_t seed : {0u, 1u, 2u, 3u, testing::PowerFailure::kKilled}) {
      SCOPED_TRACE("power failure before operation " + std::to_string(index) + ", seed " +
                   std::to_string(seed));
      const Tree crashed = failure.StateAt(index, seed);
      // A message on the disk in a mailbox is whole.
      for (const auto& [box, copies] : Delivered(crashed)) {
        for (const std::string& copy : copies) {
          EXPECT_EQ(expected.at(box).count(copy), 1u) << box << ": " << copy;
        }
      }
      PostOffice again;
      testing::WriteTree(crashed, again.dir());
      testing::UnflushedFileSystem again_fs(again.dir());
      EXPECT_EQ(Import(again_fs, again.dir()), 1);
      const Tree after = testing::ReadTree(again.dir());
      auto boxes = Delivered(after);
      for (const auto& [box, copies] : expected) {
        std::multiset<std::string> want(copies.begin(), copies.end());
        EXPECT_EQ(boxes[box], want) << box;
      }
      EXPECT_EQ(after.files.count("Mailvane.imp") ? after.files.at("Mailvane.imp") : "", "");
      EXPECT_EQ(after.files.count("Mailvane.adm") ? after.files.at("Mailvane.adm") : "", stuck);
      for (const char* own :
           {"import.journal", "import.kept", "import.work.adm", "import.work.imp"}) {
        EXPECT_EQ(after.files.count(own), 0u) << own;
      }
    }
  }
}

const std::string kStuck = Lines({"Message:", "To: Al", "Contents:", "Include: missing.txt"});

TEST(ImportPowerFailureTest, EveryMessageArrivesWholeAfterAFailureAtAnyPoint) {
  PostOffice po;
  po.Write("Mailvane.adm", Message("Jo", "Eve", "reply one") + kStuck);
  po.Write("Mailvane.imp",
           Message("Jo", "Al", "posting one") + Message("Eve", "Al", "posting two"));
  CheckEveryFailurePoint(
      po,
      {{"Jo", {Copy("Jo", "Eve", "reply one"), Copy("Jo", "Al", "posting one")}},
       {"Eve", {Copy("Jo", "Eve", "reply one"), Copy("Eve", "Al", "posting two")}},
       {"Al", {Copy("Jo", "Al", "posting one"), Copy("Eve", "Al", "posting two")}}},
      kStuck);
}

TEST(ImportPowerFailureTest, EveryInternetCopyIsQueuedOnceAfterAFailureAtAnyPoint) {
  PostOffice po;
  po.Write("Mailvane.ini", Lines({"[Config]", "SMTPGateWay=Internet"}));
  po.Write("Gateway.ini", Lines({"[Gateway]"}));
  const std::string kim = "kim@x.org at Internet";
  const std::string lee = "lee@x.org at Internet";
  po.Write("Mailvane.adm", Message("Jo", kim, "reply one") + kStuck);
  po.Write("Mailvane.imp", Message(lee, kim, "posting one") + Message("Eve", "Al", "posting two"));
  auto queued = [](const std::string& recipients, const std::string& copy) {
    return Lines({recipients, ""}) + copy;
  };
  CheckEveryFailurePoint(po,
                         {{"Jo", {Copy("Jo", kim, "reply one")}},
                          {"Eve", {Copy("Eve", "Al", "posting two")}},
                          {"Al", {Copy("Eve", "Al", "posting two")}},
                          {kQueue,
                           {queued("Envelope-To: " + kim, Copy("Jo", kim, "reply one")),
                            queued("Envelope-To: " + lee + "\r\nEnvelope-To: " + kim,
                                   Copy(lee, kim, "posting one"))}}},
                         kStuck);
}

// Each copy of a message with an attachment has it.
void ExpectAttachments(const Tree& tree) {
  for (const auto& [path, bytes] : tree.files) {
    if (bytes.find("with file") == std::string::npos || path.size() < 4 ||
        path.substr(path.size() - 4) != ".msg") {
      continue;
    }
    const std::string attachment = path.substr(0, path.size() - 4) + ".att/a.txt";
    EXPECT_EQ(tree.files.count(attachment) ? tree.files.at(attachment) : "<missing>", "A")
        << attachment;
  }
}

// Killed at every change of the disk; then a run of the server starts a new
// import file, and the next import finishes the first one's work and
// delivers the new message, each copy once.
TEST(ImportPowerFailureTest, AKilledImportIsFinishedOnceAfterTheServerWroteMore) {
  const std::string stuck = Lines({"Message:", "To: Al", "Contents:", "Include: missing.txt"});
  const std::string with_file =
      Lines({"Message:", "To: Jo", "Contents:", "with file", "File item: a.txt 1", "41"});
  const std::map<std::string, std::multiset<std::string>> expected = {
      {"Jo",
       {Copy("Jo", "Eve", "reply one"), Copy("Jo", "Al", "posting one"),
        Lines({"To: Jo", "", "with file"})}},
      {"Eve", {Copy("Jo", "Eve", "reply one"), Copy("Al", "Eve", "posting three")}},
      {"Al", {Copy("Jo", "Al", "posting one"), Copy("Al", "Eve", "posting three")}}};
  for (int64_t changes = 0;; ++changes) {
    SCOPED_TRACE("killed after " + std::to_string(changes) + " changes");
    PostOffice po;
    po.Write("Mailvane.adm", Message("Jo", "Eve", "reply one") + stuck);
    po.Write("Mailvane.imp", Message("Jo", "Al", "posting one") + with_file);
    testing::FaultyFileSystem killed(po.dir());
    killed.CrashAfter(changes);
    Import(killed, po.dir());
    const std::string more = Message("Al", "Eve", "posting three");
    po.Write("Mailvane.imp", (po.Exists("Mailvane.imp") ? po.Read("Mailvane.imp") : "") + more);
    RealFileSystem fs(po.dir());
    EXPECT_EQ(Import(fs, po.dir()), 1);
    const Tree after = testing::ReadTree(po.dir());
    EXPECT_EQ(Delivered(after), expected);
    ExpectAttachments(after);
    EXPECT_EQ(po.Read("Mailvane.adm"), stuck);
    EXPECT_EQ(po.Read("Mailvane.imp"), "");
    for (const char* own :
         {"import.journal", "import.kept", "import.work.adm", "import.work.imp"}) {
      EXPECT_FALSE(po.Exists(own)) << own;
    }
    if (!killed.crashed()) break;
  }
}

}  // namespace
}  // namespace mailvane::po
