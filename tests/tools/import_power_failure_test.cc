// Power failures at every point of an import: whatever the disk kept, a
// second import delivers every message to each of its recipients once, a
// mailbox never holds a cut message, a message that cannot be delivered is
// back in its import file once, and the import leaves none of its own
// files behind.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "po/import.h"
#include "testing/post_office.h"
#include "testing/power_failure.h"
#include "testing/recording_file_system.h"

namespace mailvane::po {
namespace {

using testing::Lines;
using testing::PostOffice;
using testing::Tree;

// The message files of each mailbox, by mailbox: their contents.
std::map<std::string, std::multiset<std::string>> Delivered(const Tree& tree) {
  std::map<std::string, std::multiset<std::string>> boxes;
  for (const auto& [path, bytes] : tree.files) {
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

TEST(ImportPowerFailureTest, EveryMessageArrivesWholeAfterAFailureAtAnyPoint) {
  PostOffice po;
  const std::string stuck = Lines({"Message:", "To: Al", "Contents:", "Include: missing.txt"});
  po.Write("Mailvane.adm", Message("Jo", "Eve", "reply one") + stuck);
  po.Write("Mailvane.imp",
           Message("Jo", "Al", "posting one") + Message("Eve", "Al", "posting two"));
  const Tree start = testing::ReadTree(po.dir());
  testing::Recording rec;
  testing::RecordingFileSystem fs(po.dir(), rec);
  ASSERT_EQ(Import(fs, po.dir()), 1);
  const std::map<std::string, std::set<std::string>> expected = {
      {"Jo", {Copy("Jo", "Eve", "reply one"), Copy("Jo", "Al", "posting one")}},
      {"Eve", {Copy("Jo", "Eve", "reply one"), Copy("Eve", "Al", "posting two")}},
      {"Al", {Copy("Jo", "Al", "posting one"), Copy("Eve", "Al", "posting two")}}};

  const testing::PowerFailure failure(start, rec);
  for (size_t index = 0; index <= failure.size(); ++index) {
    for (uint32_t seed : {0u, 1u, 2u, 3u}) {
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

}  // namespace
}  // namespace mailvane::po
