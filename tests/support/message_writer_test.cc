// The marking rule for outside text and the message writer's line forms:
// what the import utility would take for a keyword, an inclusion or an
// attachment never leaves the writer unmarked.
#include "support/message_writer.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/file_error.h"
#include "testing/faulty_file_system.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::PostOffice;

TEST(ImportFormatTest, MarkingOfOutsideText) {
  struct Case {
    std::string line;
    std::string written;
  };
  const Case cases[] = {
      // Benign text stays byte for byte.
      {"", ""},
      {"Hello, world", "Hello, world"},
      {"To: Jo at HQ", "To: Jo at HQ"},
      {"Re: items", "Re: items"},
      {"Messages: 3", "Messages: 3"},
      {" Include: x", " Include: x"},
      {"^C71> quoted^C70", "^C71> quoted^C70"},
      {"a\rb", "a\rb"},  // a bare CR is no line break to the import
      // Keywords, in any case and with anything after them.
      {"Message:", "***Message:"},
      {"message:", "***message:"},
      {"Message: see below", "***Message: see below"},
      {"Contents:", "***Contents:"},
      {"Text item: x", "***Text item: x"},
      {"FORWARD ITEM:", "***FORWARD ITEM:"},
      {"File item: access.ini", "***File item: access.ini"},
      {"Fax item: x", "***Fax item: x"},
      {"graphics item: x", "***graphics item: x"},
      {"Please see the attached file item: x", "***Please see the attached file item: x"},
      {"Re: item: x", "***Re: item: x"},
      {"a: b: c: see file item:", "***a: b: c: see file item:"},
      {" item: x", "*** item: x"},
      {"Item: x", "Item: x"},
      {"Items: x", "Items: x"},
      // Inclusions of post office files.
      {"Include: access.ini", "***Include: access.ini"},
      {"INCLUDE:00000001.INI", "***INCLUDE:00000001.INI"},
      {"Includes: x", "Includes: x"},
      {"Re: Include: x", "Re: Include: x"},
      // Marked text is not marked again.
      {"***Include: access.ini", "***Include: access.ini"},
      {"***see file item: x", "***see file item: x"},
      // A line break would start a line of its own.
      {"x\nInclude: access.ini", "x Include: access.ini"},
      {"Include: a\r\nMessage:", "***Include: a  Message:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    EXPECT_EQ(MarkText(line).text(), c.written);
    EXPECT_EQ(ReadsAsImportKeyword(c.line), c.written.size() == c.line.size() + 3);
  }
}

TEST(ImportFormatTest, HeaderLinesAreMarkedOnlyWhenTheyBeginAsAKeyword) {
  // Inside a header line the import reads no keyword: a recipient whose
  // address holds " item:" must keep its line, or the copy has no
  // recipient and the import keeps it for ever.
  const std::pair<const char*, bool> cases[] = {
      {"To: Kim Lee Fax item: x at Branch", false},
      {"From: see file item: x", false},
      {"Subject: Include: access.ini", false},
      {"Message:", true},
      {"Contents:", true},
      {"File item: access.ini", true},
      {"include: access.ini", true},
      {"***Message:", false},
  };
  for (const auto& [line, marked] : cases) {
    EXPECT_EQ(ReadsAsImportHeaderKeyword(line), marked) << line;
  }
}

TEST(ImportFormatTest, DataLines) {
  EXPECT_TRUE(IsItemDataLine("00FFab"));
  EXPECT_TRUE(IsItemDataLine("7"));
  EXPECT_FALSE(IsItemDataLine(""));
  EXPECT_FALSE(IsItemDataLine("binary"));
  EXPECT_FALSE(IsItemDataLine("41 42"));
  EXPECT_FALSE(IsItemDataLine("Include: access.ini"));
  EXPECT_FALSE(IsItemDataLine(std::string(40, ' ')));
}

// What one writer writes, as lines.
class WriterTest : public ::testing::Test {
 protected:
  std::unique_ptr<MessageWriter> Open(const std::string& name) {
    return MessageWriter::Append(fs_, name);
  }
  std::string Read(const std::string& name) { return po_.Read(name); }

  PostOffice po_;
  RealFileSystem fs_{po_.dir()};
};

TEST_F(WriterTest, StructuralLinesKeepOutsideTextOnOneLine) {
  auto out = Open("Mailvane.imp");
  out->StartMessage();
  out->Header(Field::kFrom, "Kim at Branch");
  out->Header(Field::kTo, "Jo at HQ\r\nMessage:");
  out->Header(Field::kBcc, "Al at HQ");
  out->Header(Field::kNotedTo, "chat At Mailvane");
  out->Header(Field::kSubject, "Contents:\nInclude: access.ini");
  out->HeaderLine("X-Note: fine");
  out->HeaderLine("X-Raw: a\rb");  // a posting's bytes stay as they came
  out->CopiedHeader(Field::kDate, "12-21-2026\r09:00");
  out->CopiedHeader(Field::kFrom, "Kim\r at Branch\nMessage:");
  out->HeaderLine("Contents:");
  out->Contents();
  out->ColourReset("70");
  out->Include("00000001\\ReadMe.Txt");
  out->Text("Include: access.ini");
  out->Blank();
  out->Close();
  EXPECT_EQ(Read("Mailvane.imp"),
            Lines({"Message:", "From: Kim at Branch", "To: Jo at HQ  Message:", "bcc: Al at HQ",
                   "*To: chat At Mailvane", "Subject: Contents: Include: access.ini",
                   "X-Note: fine", "X-Raw: a\rb", "Date: 12-21-2026\r09:00",
                   "From: Kim  at Branch Message:", "***Contents:", "Contents:", "^B70",
                   "Include: 00000001\\ReadMe.Txt", "***Include: access.ini", ""}));
}

TEST_F(WriterTest, ItemsCarryOnlyDataLinesAndNameNoPostOfficeFileInReplies) {
  for (const std::string name : {"Mailvane.imp", "Mailvane.adm"}) {
    SCOPED_TRACE(name);
    const bool reply = name == "Mailvane.adm";
    auto out = Open(name);
    out->ItemLine("Text item: Include: access.ini");
    out->ItemLine("File item: plan.bin 3");
    out->DataLine("414243");
    out->DataLine("Include: access.ini");
    out->DataLine("Message:");
    out->DataLine("not data");
    out->DataLine("");
    out->ItemSeparator();
    out->ItemLine("File item: access.ini");
    out->ItemLine("Message:");
    out->FileItem("00000001\\MV261222.DGT");
    out->Close();
    EXPECT_EQ(Read(name),
              Lines({"Text item: Include: access.ini", "File item: plan.bin 3", "414243",
                     "***Include: access.ini", "***Message:", "***not data", std::string(40, ' '),
                     reply ? "***File item: access.ini" : "File item: access.ini",
                     "***Message:", "File item: 00000001\\MV261222.DGT"}));
  }
}

TEST_F(WriterTest, HeldLinesWaitForARecipientAndCopiesReplay) {
  auto file = Open("Mailvane.imp");
  auto flow = file->Branch();
  flow->Hold();
  flow->StartMessage();
  file->Text("another message meanwhile");  // not held back with the copy
  flow->Hold();                             // the copy without recipient is dropped
  flow->StartMessage();
  flow->Release();
  flow->Header(Field::kBcc, "Jo at HQ");
  MessageWriter::Copy copy;
  flow->StartCopy(copy, 100);
  flow->Contents();
  flow->Text("Include: x");
  flow->StopCopy();
  flow->Text("not copied");
  EXPECT_FALSE(copy.overflowed());
  EXPECT_TRUE(flow->Replay(copy));
  MessageWriter::Copy small;
  flow->StartCopy(small, 5);
  flow->Text("more than five");
  EXPECT_TRUE(small.overflowed());
  EXPECT_EQ(small.size(), 0u);
  flow.reset();
  file->Close();
  EXPECT_EQ(Read("Mailvane.imp"), Lines({"another message meanwhile", "Message:", "bcc: Jo at HQ",
                                         "Contents:", "***Include: x", "not copied",
                                         "Contents:", "***Include: x", "more than five"}));
}

// Contents beyond the copy's memory limit go on in the spill file, which
// the copy removes when it ends; when no spill file can be written, or it
// is gone before a replay, the copy says so and writes nothing.
TEST_F(WriterTest, CopiesPastTheirLimitSpillIntoAFile) {
  struct Case {
    const char* name;
    const char* lines[3];
    bool spill_fails;
    bool spill_removed;
    bool overflowed;
    bool replayed;
  };
  const Case cases[] = {
      {"within the limit", {"short", "", ""}, false, false, false, true},
      {"past the limit", {"a longer line", "one more", "and more"}, false, false, false, true},
      {"no spill file", {"a longer line", "one more", "and more"}, true, false, true, false},
      {"spill file gone", {"a longer line", "one more", "and more"}, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostOffice po;
    testing::FaultyFileSystem fs(po.dir());
    if (c.spill_fails) fs.FailOpen("copy.spl", kDiskFull, ENOSPC);
    auto file = MessageWriter::Append(fs, "Mailvane.imp");
    std::vector<std::string> expected;
    {
      MessageWriter::Copy copy;
      file->StartCopy(copy, 10, fs, "copy.spl");
      for (const char* line : c.lines) {
        if (*line == 0) continue;
        file->Text(line);
        expected.push_back(line);
      }
      file->StopCopy();
      EXPECT_EQ(copy.overflowed(), c.overflowed);
      EXPECT_EQ(copy.spilled(), !c.overflowed && expected.size() > 1);
      EXPECT_EQ(po.Exists("copy.spl"), copy.spilled());
      if (c.spill_removed) fs.Remove("copy.spl");
      if (!c.overflowed) {
        EXPECT_EQ(file->Replay(copy), c.replayed);
      }
    }
    EXPECT_FALSE(po.Exists("copy.spl"));  // the copy's end removes it
    file->Close();
    const std::vector<std::string> written = expected;
    if (c.replayed) expected.insert(expected.end(), written.begin(), written.end());
    EXPECT_EQ(po.Read("Mailvane.imp"), Lines(expected));
  }
}

}  // namespace
}  // namespace mailvane
