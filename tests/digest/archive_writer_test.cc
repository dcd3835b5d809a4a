/*
 * Checks how one message of a mail export becomes an entry in a digest archive. Most tests pass a
 * message to a helper that writes it to a simulated post office, archives it and returns the
 * resulting bytes for an exact comparison. The helper also checks that the export's read position
 * is restored and one message is counted. The last test sets up its own run, because its message
 * breaks off and must not be counted.
 */
#include "digest/archive_writer.h"

#include <gtest/gtest.h>

#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::PostOffice;
using testing::TestRun;

// Archives the first message of export and returns the archive text.
std::string Archive(const std::string& exported, int rfc_min = 1, std::string export_method = "S") {
  PostOffice po;
  po.InstallMarkerLanguage();
  po.Write("English.LRI", Lines({"dighdf=From", "dighds=Subject", "dighdd=Date"}));
  po.Write("Mailvane.exp", exported + (export_method == "I" ? Lines({"Message:", "1", "From: next"})
                                                            : Lines({"Message:", "From: next"})));
  po.Write("00000001/keep", "");
  TestRun t(po);
  t->settings().rfc_min = static_cast<int16_t>(rfc_min);
  t->settings().export_method = export_method;
  t->language.default_file = t->fs.OpenRead("English.LRI");
  t->export_file = t->fs.OpenRead("Mailvane.exp");
  // Offset 7 lies inside the first line, so the message is only archived whole if reading starts
  // from the offset passed in, 0, and not from the current position. It also differs from both
  // ends of the file, which makes the later Tell check meaningful.
  t->export_file->Seek(7);
  {
    auto archive = t->fs.OpenAppend("00000001\\MV261222.DGT");
    ArchiveMessage(t.run(), *archive, 0);
    archive->Close();
  }
  EXPECT_EQ(t->export_file->Tell(), 7u);
  EXPECT_EQ(t->stats.archive_messages_written, 1);
  return po.Read("00000001/MV261222.DGT");
}

const std::string kRule = std::string(60, '=');
const std::string kEnd = std::string(60, '-');

TEST(ArchiveMessageTest, HeaderLinesAndFilteredBody) {
  std::string archived = Archive(Lines({
      "Message:",
      "from: lower case is no sender",
      "From: Jo at HQ",
      "To: chat at Mailvane",
      "subject: Lunch",
      "DATE: 12-21-2026 10:00",
      "Priority: Urgent",
      "Contents:",
      "^B70",
      "Text item: ",
      "Hello all",
      "Please see the FILE ITEM: list",
      "File item: report.doc",
      "binary data",
      "Text item: second",
      "after the file",
      std::string(70, '_') + "Reply Separator" + std::string(20, '_'),
      "_____Reply Separator____x",
      "Received: from x",
      "From: b@example.org",
      "Subject: inner",
      "X-Mailer: y",
      "",
      "last line",
  }));
  // "from:" in lower case is no sender, yet "subject:" and "DATE:" match in any case. The file
  // item is dropped up to the next text item, and a body line that merely mentions FILE ITEM: gets
  // "***" in front. The long separator of 105 characters is cut to 79: 70 underscores and "Reply
  // Sep". Below the separators, Received and X-Mailer are dropped like Internet headers.
  EXPECT_EQ(archived,
            Lines({"", kRule, "From:    Jo at HQ", "Subject: Lunch", "Date:    12-21-2026 10:00",
                   kEnd, "Hello all", "***Please see the FILE ITEM: list", "after the file",
                   std::string(70, '_') + "Reply Sep", "_____Reply Separator____x",
                   "From: b@example.org", "Subject: inner", "", "last line"}));
}

TEST(ArchiveMessageTest, InternetHeadersKeepTheThreadingFields) {
  std::string archived = Archive(Lines(
      {"Message:", "From: Jo at HQ", "Contents:", "Received: by Internet", "Message-ID: <m@x>",
       "In-Reply-To: <p@x>", "References: <o@x> <p@x>", "X-Mailer: y", "", "text"}));
  EXPECT_EQ(archived, Lines({"", kRule, "From:    Jo at HQ", kEnd, "Message-ID: <m@x>",
                             "In-Reply-To: <p@x>", "References: <o@x> <p@x>", "", "text"}));
}

// The message again opens with Received, but rfc_min is 0, so all its header lines stay.
TEST(ArchiveMessageTest, InternetHeadersWithoutReduction) {
  std::string archived =
      Archive(Lines({"Message:", "From: Jo at HQ", "Contents:", "Received: from x",
                     "From: b@example.org", "Subject: inner", "X-Mailer: y", "", "text"}),
              0);
  EXPECT_EQ(archived, Lines({"", kRule, "From:    Jo at HQ", kEnd, "Received: from x",
                             "From: b@example.org", "Subject: inner", "X-Mailer: y", "", "text"}));
}

TEST(ArchiveMessageTest, CompuServeSendersAndExportMethodI) {
  std::string archived =
      Archive(Lines({"Message:", "12", "From: INTERNET:jo@example.org at CSERVE", "Contents:", "3",
                     "Message: see below", "not a number", "Text item: x", "4", "text"}),
              1, "I");
  // The lines "3" and "4" vanish as the numbers after "Contents:" and "Text item:", while
  // "Message: see below" stays as text because no number follows it.
  EXPECT_EQ(archived, Lines({"", kRule, "From:    jo@example.org at Internet", kEnd,
                             "Message: see below", "not a number", "text"}));
}

TEST(ArchiveMessageTest, ANextMessageBeforeContentsStopsTheArchiving) {
  PostOffice po;
  po.Write("Mailvane.exp", Lines({"Message:", "From: a", "Message:", "From: b"}));
  TestRun t(po);
  t->export_file = t->fs.OpenRead("Mailvane.exp");
  {
    auto archive = t->fs.OpenAppend("MV.DGT");
    ArchiveMessage(t.run(), *archive, 0);
    archive->Close();
  }
  // Without a language file the labels are empty.
  EXPECT_EQ(po.Read("MV.DGT"), Lines({"", kRule, ": a"}));
  // The rule and sender are already in the archive by then, but the message does not count as
  // written.
  EXPECT_EQ(t->stats.archive_messages_written, 0);
}

}  // namespace
}  // namespace mailvane
