// Power failures and kills at every point of an export: whatever the disk
// kept, the next exports (each followed by the server's run, which empties
// the export file) export every message once, and every message ends in
// the exported folder with its attachments.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "po/export.h"
#include "support/clock.h"
#include "testing/post_office.h"
#include "testing/power_failure.h"
#include "testing/recording_file_system.h"

namespace mailvane::po {
namespace {

using testing::PostOffice;
using testing::Tree;

int Export(FileSystem& po_fs, FileSystem& box, const PostOffice& po) {
  FixedClock clock(*ParseDateTime("03-01-2027 09:00:00"));
  std::ostringstream out;
  std::ostringstream err;
  return ExportMailbox(po_fs, box, {po.PathOf("inbox"), po.dir()}, clock, out, err);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(ExportPowerFailureTest, EveryMessageIsExportedOnceAfterAFailureAtAnyPoint) {
  PostOffice po;
  po.Write("inbox/a.msg", "From: A\nTo: B\n\ntext a\n");
  po.Write("inbox/a.att/x.txt", "attached");
  po.Write("inbox/b.msg", "From: A\nTo: B\n\ntext b\n");
  po.Write("inbox/b-2.msg", "From: A\nTo: B\n\ntext b2\n");
  // b.msg takes the next free name in the exported folder, b-3.msg.
  po.Write("inbox/exported/b.msg", "From: A\nTo: B\n\nold b\n");
  const Tree start = testing::ReadTree(po.dir());
  testing::Recording rec;
  testing::RecordingFileSystem po_fs(po.dir(), rec);
  testing::RecordingFileSystem box(po.PathOf("inbox"), rec, "box");
  ASSERT_EQ(Export(po_fs, box, po), 0);
  const Tree done = testing::ReadTree(po.dir());

  const testing::PowerFailure failure(start, rec, {{"box", "inbox"}});
  for (size_t index = 0; index <= failure.size(); ++index) {
    for (uint32_t seed : {0u, 1u, 2u, 3u, testing::PowerFailure::kKilled}) {
      SCOPED_TRACE("failure before operation " + std::to_string(index) + ", seed " +
                   std::to_string(seed));
      // The same folders as before, as after a real failure.
      PostOffice& again = po;
      for (const auto& entry : std::filesystem::directory_iterator(po.dir())) {
        std::filesystem::remove_all(entry.path());
      }
      testing::WriteTree(failure.StateAt(index, seed), again.dir());
      // Two more exports, each followed by a run that empties the export.
      std::string exported;
      for (int round = 0; round < 2; ++round) {
        testing::UnflushedFileSystem again_fs(again.dir());
        testing::UnflushedFileSystem again_box(again.PathOf("inbox"));
        Export(again_fs, again_box, again);
        if (again.Exists("Mailvane.exp")) exported += again.Read("Mailvane.exp");
        again.Write("Mailvane.exp", "");
      }
      for (const char* text : {"\ntext a\r\n", "\ntext b\r\n", "\ntext b2\r\n"}) {
        EXPECT_EQ(Count(exported, text), 1u) << text << exported;
      }
      const Tree after = testing::ReadTree(again.dir());
      for (const char* file :
           {"inbox/exported/a.msg", "inbox/exported/a.att/x.txt", "inbox/exported/b-3.msg",
            "inbox/exported/b-2.msg", "inbox/exported/b.msg"}) {
        EXPECT_EQ(after.files.count(file) ? after.files.at(file) : "<missing>", done.files.at(file))
            << file;
      }
      for (const char* gone :
           {"inbox/a.msg", "inbox/b.msg", "inbox/b-2.msg", "export.journal", "Mailvane.exp.mv$"}) {
        EXPECT_EQ(after.files.count(gone), 0u) << gone;
      }
    }
  }
}

}  // namespace
}  // namespace mailvane::po
