/*
 * Runs exports of a mailbox folder into a scratch post office and checks the three places an
 * export changes: the export file, the mailbox and its "exported" folder. The Export helper works
 * on real folders with a fixed clock, so dates in the output are predictable. Tests that need a
 * failing or recording file system, or another mailbox folder, call ExportMailbox themselves.
 * Since an export refuses to start while Mailvane.exp has content, a test that exports twice into
 * one post office empties that file in between.
 */
#include "po/export.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/post_office.h"
#include "testing/recording_file_system.h"

namespace mailvane::po {
namespace {

using namespace std::string_literals;
using testing::Lines;
using testing::PostOffice;

// What a caller of the tool would see: the exit status, 0 only when nothing went wrong, and the
// texts written to the two streams.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// One export of "<po>/inbox" into the post office.
Outcome Export(const PostOffice& po, const std::string& now = "03-01-2027 09:00:00") {
  // The parsed value is dereferenced at once, so `now` has to be a valid date and time in the form
  // of the default, month first.
  FixedClock clock(*ParseDateTime(now));
  std::ostringstream out;
  std::ostringstream err;
  const int status = ExportMailbox({po.PathOf("inbox"), po.dir()}, clock, out, err);
  return {status, out.str(), err.str()};
}

// Hex pairs written out independently of the code under test.
std::string Hex(const std::string& bytes) {
  std::string hex;
  // Two digits and the terminating zero that snprintf adds.
  char pair[3];
  // The unsigned type matters: where char is signed, a byte such as 0xFA would be passed on as a
  // negative int and print as FFFFFFFA, cut off to "FF" by the buffer.
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", c);
    hex += pair;
  }
  return hex;
}

struct FormatCase {
  const char* name;
  std::string message;  // inbox/m.msg
  // The whole export file line by line, so an extra line fails as well as a missing one.
  std::vector<std::string> expected;
};

TEST(ExportTest, WritesEachMessageInTheExportFormat) {
  // Header names are read in any case and written in one spelling, and a list of addresses becomes
  // one line for each. A missing date is put in right after "Message:", while a message's own date
  // stays where it stood. Text lines that start like a keyword get one space in front; " Message:"
  // has its space already and gets no second one, and "Messages:" is no keyword. The `s` suffix
  // keeps the text with the zero byte whole, where a plain literal would end at it.
  const FormatCase cases[] = {
      {"names spelled, recipients split, date from the clock",
       "from: Kim Lee at Branch\nTo: Chat at Mailvane, Jo Smith at HQ\n"
       "cc: Al Brown at HQ\nBCC: Sam Doe at Branch\nSubject:  Lunch? \n"
       "priority: urgent\n\nWho is in?\n\n> last time\nno line end",
       {"Message:", "Date: 03-01-2027 09:00:00", "From: Kim Lee at Branch", "To: Chat at Mailvane",
        "To: Jo Smith at HQ", "Cc: Al Brown at HQ", "Bcc: Sam Doe at Branch", "Subject: Lunch?",
        "Priority: Urgent", "Contents:", "Text item: ", "Who is in?", "", "> last time",
        "no line end"}},
      {"CR LF lines, its own date, every byte of the text kept",
       "From: A\r\nTo: B\r\nDate: 12-24-2026 18:00:00\r\n\r\n\xe4\xf6\0\x01\tbare\rcr\r\n"s,
       {"Message:", "From: A", "To: B", "Date: 12-24-2026 18:00:00",
        "Contents:", "Text item: ", "\xe4\xf6\0\x01\tbare\rcr"s}},
      {"lines naming an address without delivering to it, as they are",
       "From: A\n*to:  Chat At Mailvane \nTo: B\n*BCC: Staff At Mailvane\n",
       {"Message:", "Date: 03-01-2027 09:00:00", "From: A", "*To: Chat At Mailvane", "To: B",
        "*Bcc: Staff At Mailvane", "Contents:", "Text item: "}},
      {"the server's lists line, as often as it comes",
       "From: A\nx-mailvane-lists:  Chat At Mailvane, Staff At Mailvane \n"
       "To: B\nX-MAILVANE-LISTS: Help\n\ntext\n",
       {"Message:", "Date: 03-01-2027 09:00:00", "From: A",
        "X-Mailvane-Lists: Chat At Mailvane, Staff At Mailvane", "To: B", "X-Mailvane-Lists: Help",
        "Contents:", "Text item: ", "text"}},
      {"no text at all",
       "From: A\nTo: B",
       {"Message:", "Date: 03-01-2027 09:00:00", "From: A", "To: B", "Contents:", "Text item: "}},
      {"text the server or the import would take for a keyword is shifted",
       "From: A\nTo: B\n\nMessage:\nmessage: see below\nContents: 3 pages\n"
       "Text item: x\nforward item: y\nFile item: a b\nFax item:\n"
       "Graphics item: g\nInclude: access.ini\ninclude:x\nRe: item: x\n"
       " Message: shifted already\nMessages: plural\n",
       {"Message:", "Date: 03-01-2027 09:00:00", "From: A", "To: B",
        "Contents:", "Text item: ", " Message:", " message: see below", " Contents: 3 pages",
        " Text item: x", " forward item: y", " File item: a b", " Fax item:", " Graphics item: g",
        " Include: access.ini", " include:x", "Re: item: x", " Message: shifted already",
        "Messages: plural"}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new post office for each case: the export file left by the case before would make the next
    // export refuse.
    PostOffice po;
    po.Write("inbox/m.msg", c.message);
    Outcome outcome = Export(po);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(po.Read("Mailvane.exp"), Lines(c.expected));
    // The mailbox is left with nothing but the folder of exported messages.
    EXPECT_EQ(po.List("inbox"), std::vector<std::string>{"exported"});
    // The moved file keeps its original bytes; respelled headers and shifted lines exist only in
    // the export.
    EXPECT_EQ(po.Read("inbox/exported/m.msg"), c.message);
  }
}

TEST(ExportTest, AttachmentsBecomeFileItemsOfHexPairs) {
  PostOffice po;
  std::string binary;
  // Starts with 250, 31, 68 and so on, so bytes above 127 are among them. Seventy bytes are more
  // than the 64 that fit on one line of hex pairs and leave a short second line of 6.
  for (int i = 0; i < 70; ++i) binary += static_cast<char>((i * 37 + 250) % 256);
  po.Write("inbox/m.msg", "From: A\nTo: B\n\nSee the files.\n");
  po.Write("inbox/m.att/plan.bin", binary);
  po.Write("inbox/m.att/empty", "");
  po.Write("inbox/m.att/my notes:v2.txt", "hi");
  // Names that start with a dot are left out of the export but still move with the folder.
  po.Write("inbox/m.att/.hidden", "not exported");
  ASSERT_EQ(Export(po).status, 0);
  // File items come in name order, each with its size in bytes: "hi" is 2 bytes and becomes 6869.
  // The blank and the colon of "my notes:v2.txt" turn into underscores in the item's name.
  EXPECT_EQ(
      po.Read("Mailvane.exp"),
      Lines({"Message:", "Date: 03-01-2027 09:00:00", "From: A", "To: B",
             "Contents:", "Text item: ", "See the files.",
             // An empty file ends with two empty lines: a reader skips
             // one empty line before the data.
             "File item: empty 0", "", "", "File item: my_notes_v2.txt 2", "6869", "",
             "File item: plan.bin 70", Hex(binary.substr(0, 64)), Hex(binary.substr(64)), ""}));
  // The message leaves with its attachment folder, whole.
  EXPECT_EQ(po.List("inbox/exported"), (std::vector<std::string>{"m.att", "m.msg"}));
  // The folder is moved, not rebuilt from the export.
  EXPECT_EQ(po.Read("inbox/exported/m.att/plan.bin"), binary);
  EXPECT_EQ(po.Read("inbox/exported/m.att/.hidden"), "not exported");
}

TEST(ExportTest, TakesMessageFilesInNameOrderAndLeavesOtherFiles) {
  PostOffice po;
  po.Write("inbox/b.msg", "From: B\nTo: X\n\nsecond\n");
  po.Write("inbox/a.msg", "From: A\nTo: X\n\nfirst\n");
  // The extension counts in any case, and the name sorts by its bytes, so the capital C comes
  // before the small a.
  po.Write("inbox/C.MSG", "From: C\nTo: X\n\nupper case name\n");
  po.Write("inbox/notes.txt", "From: N\nTo: X\n");
  po.Write("inbox/.draft.msg", "From: D\nTo: X\n");
  // Writing a file below it makes folder.msg a directory, which is no message despite its name.
  po.Write("inbox/folder.msg/x", "");
  ASSERT_EQ(Export(po).status, 0);
  std::string expected;
  // Listed in the order the export must have, not the order in which the files were written.
  for (const auto& [from, text] : std::vector<std::pair<std::string, std::string>>{
           {"C", "upper case name"}, {"A", "first"}, {"B", "second"}}) {
    expected += Lines({"Message:", "Date: 03-01-2027 09:00:00", "From: " + from, "To: X",
                       "Contents:", "Text item: ", text});
  }
  EXPECT_EQ(po.Read("Mailvane.exp"), expected);
  EXPECT_EQ(po.List("inbox"),
            (std::vector<std::string>{".draft.msg", "exported", "folder.msg", "notes.txt"}));
  EXPECT_EQ(po.List("inbox/exported"), (std::vector<std::string>{"C.MSG", "a.msg", "b.msg"}));
}

// With this setting a number line follows each keyword line. Messages count through the file, 1
// and then 2, while items start again at 1 in each message, so the attachment after the first text
// is item 2. In "File item: a 1" the 1 is the size of the file, not its number. A text line that
// only looks like a keyword is shifted and gets no number.
TEST(ExportTest, NumbersItsKeywordLinesWhenTheServerExpectsThem) {
  PostOffice po;
  po.Write("Mailvane.ini", "[Config]\r\nExportMethod=i\r\n");
  po.Write("inbox/1.msg", "From: A\nTo: B\n\nContents: none\n");
  po.Write("inbox/1.att/a", "A");
  po.Write("inbox/2.msg", "From: C\nTo: D\n");
  ASSERT_EQ(Export(po).status, 0);
  EXPECT_EQ(po.Read("Mailvane.exp"), Lines({"Message:",
                                            "1",
                                            "Date: 03-01-2027 09:00:00",
                                            "From: A",
                                            "To: B",
                                            "Contents:",
                                            "1",
                                            "Text item: ",
                                            "1",
                                            " Contents: none",
                                            "File item: a 1",
                                            "2",
                                            "41",
                                            "",
                                            "Message:",
                                            "2",
                                            "Date: 03-01-2027 09:00:00",
                                            "From: C",
                                            "To: D",
                                            "Contents:",
                                            "1",
                                            "Text item: ",
                                            "1"}));
}

// A message and its attachment folder share one new name, so both must be free. The name a is
// taken by a.msg and a-2 by a folder alone, which leaves a-3 for the two.
TEST(ExportTest, MovesIntoAFreeNameOfTheExportedFolder) {
  PostOffice po;
  po.Write("inbox/exported/a.msg", "earlier");
  po.Write("inbox/exported/a-2.att/x", "earlier");
  po.Write("inbox/a.msg", "From: A\nTo: B\n");
  po.Write("inbox/a.att/file", "new");
  ASSERT_EQ(Export(po).status, 0);
  EXPECT_EQ(po.List("inbox/exported"),
            (std::vector<std::string>{"a-2.att", "a-3.att", "a-3.msg", "a.msg"}));
  EXPECT_EQ(po.Read("inbox/exported/a-3.att/file"), "new");
  EXPECT_EQ(po.Read("inbox/exported/a.msg"), "earlier");
}

TEST(ExportTest, MessagesWhoseNamesDifferOnlyInCaseEachGetANameOfTheirOwn) {
  PostOffice po;
  po.Write("inbox/a.msg", "From: A\nTo: B\n\nsmall a\n");
  po.Write("inbox/A.msg", "From: A\nTo: B\n\ncapital A\n");
  po.Write("inbox/a-2.msg", "From: A\nTo: B\n\na two\n");
  ASSERT_EQ(Export(po).status, 0);
  // In name order: A.msg, a-2.msg, then a.msg, whose own name and the
  // next one are taken in any case by the two before it.
  EXPECT_EQ(po.List("inbox/exported"), (std::vector<std::string>{"A.msg", "a-2.msg", "a-3.msg"}));
  // The names alone would not show a mix-up, so the contents are checked against them.
  EXPECT_EQ(po.Read("inbox/exported/a-3.msg"), "From: A\nTo: B\n\nsmall a\n");
  EXPECT_EQ(po.Read("inbox/exported/a-2.msg"), "From: A\nTo: B\n\na two\n");
}

// Content in the export file means that the server has not taken it yet. Writing over it would
// lose messages that have already left the mailbox.
TEST(ExportTest, RefusesWhileAnEarlierExportHasContent) {
  PostOffice po;
  po.Write("Mailvane.exp", "Message:\r\n");
  po.Write("inbox/a.msg", "From: A\nTo: B\n");
  Outcome outcome = Export(po);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find(po.PathOf("Mailvane.exp") + ": still holds an earlier export"),
            std::string::npos)
      << outcome.err;
  // A refusal changes nothing: the old export keeps its content and the message stays where it
  // was.
  EXPECT_EQ(po.Read("Mailvane.exp"), "Message:\r\n");
  EXPECT_EQ(po.List("inbox"), std::vector<std::string>{"a.msg"});

  // An emptied one is written afresh.
  po.Write("Mailvane.exp", "");
  // An empty file is as good as none; it need not be removed first.
  EXPECT_EQ(Export(po).status, 0);
  EXPECT_EQ(po.List("inbox/exported"), std::vector<std::string>{"a.msg"});
  EXPECT_NE(po.Read("Mailvane.exp"), "");
}

TEST(ExportTest, NothingMovesUnlessTheWholeExportFileIsInPlace) {
  PostOffice po;
  po.Write("inbox/a.msg", "From: A\nTo: B\n\nsome text\n");
  po.Write("inbox/a.att/x", "attached");
  testing::FaultyFileSystem fs(po.dir());
  // The export is built under this name and renamed to Mailvane.exp when complete, so the fault
  // strikes before anything stands under the final name.
  fs.FailWritesAfter("Mailvane.exp.mv$", 20);
  RealFileSystem box(po.PathOf("inbox"));
  FixedClock clock(*ParseDateTime("03-01-2027 09:00:00"));
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(ExportMailbox(fs, box, {po.PathOf("inbox"), po.dir()}, clock, out, err), 1);
  EXPECT_NE(err.str().find("; nothing exported"), std::string::npos) << err.str();
  // The half-written file is gone as well, and no journal is left, so the next export starts
  // afresh.
  EXPECT_EQ(po.List(), std::vector<std::string>{"inbox"});
  EXPECT_EQ(po.List("inbox"), (std::vector<std::string>{"a.att", "a.msg"}));
}

// A message whose move fails is in the export; the next export moves it
// and leaves it out, however often the first export's file was run.
TEST(ExportTest, AMoveThatFailsIsMadeByTheNextExportAndNotExportedAgain) {
  PostOffice po;
  po.Write("inbox/a.msg", "From: A\nTo: B\n\ntext a\n");
  po.Write("inbox/b.msg", "From: A\nTo: B\n\ntext b\n");
  RealFileSystem po_fs(po.dir());
  testing::FaultyFileSystem box(po.PathOf("inbox"));
  // Only the mailbox side fails. The post office has its own real file system, so the export file
  // gets into place and the trouble starts with the moves.
  box.FailRename("b.msg", 75, EACCES);
  FixedClock clock(*ParseDateTime("03-01-2027 09:00:00"));
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(ExportMailbox(po_fs, box, {po.PathOf("inbox"), po.dir()}, clock, out, err), 1);
  EXPECT_NE(err.str().find(po.PathOf("inbox") + "/b.msg: exported but not moved ("),
            std::string::npos)
      << err.str();
  // The message is in the export although it still lies in the mailbox. From here on only the
  // journal keeps it from being exported a second time.
  EXPECT_NE(po.Read("Mailvane.exp").find("text b"), std::string::npos);
  EXPECT_TRUE(po.Exists("export.journal"));

  // The server ran on it, the cycle emptied it; a new message came.
  po.Write("Mailvane.exp", "");
  po.Write("inbox/c.msg", "From: A\nTo: B\n\ntext c\n");
  const Outcome next = Export(po);
  EXPECT_EQ(next.status, 0) << next.err;
  // Only c.msg counts. The overdue move of b.msg is made in the same call but is not an export of
  // this one.
  EXPECT_EQ(next.out, "mailvane-po: 1 message exported to " + po.PathOf("Mailvane.exp") + "\n");
  const std::string exported = po.Read("Mailvane.exp");
  EXPECT_NE(exported.find("text c"), std::string::npos);
  EXPECT_EQ(exported.find("text b"), std::string::npos);
  EXPECT_EQ(po.List("inbox/exported"), (std::vector<std::string>{"a.msg", "b.msg", "c.msg"}));
  // The journal lives only as long as a move is due.
  EXPECT_FALSE(po.Exists("export.journal"));
}

// An export that stopped half way is finished only from its own folder.
TEST(ExportTest, AnUnfinishedExportOfAnotherFolderIsFinishedFirst) {
  PostOffice po;
  po.Write("inbox/a.msg", "From: A\nTo: B\n\ntext a\n");
  po.Write("other/o.msg", "From: A\nTo: B\n\ntext o\n");
  // Journal and unfinished export file are made by hand, as if an export of "other" had stopped
  // before its file got its final name and with the move of o.msg still due.
  po.Write("export.journal", Lines({"mailbox\t" + po.PathOf("other"), "move\to.msg\to.msg\t"}));
  po.Write("Mailvane.exp.mv$", "Message:\r\n");
  const Outcome refused = Export(po);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(": an export from " + po.PathOf("other") + " stopped half way"),
            std::string::npos)
      << refused.err;
  // The refusal neither finishes the other folder's export nor starts one for the inbox.
  EXPECT_FALSE(po.Exists("Mailvane.exp"));
  EXPECT_EQ(po.List("inbox"), std::vector<std::string>{"a.msg"});

  // From its own folder it is put in place and its message moved; that is
  // the export of the call.
  FixedClock clock(*ParseDateTime("03-01-2027 09:00:00"));
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(ExportMailbox({po.PathOf("other"), po.dir()}, clock, out, err), 0) << err.str();
  // The content written by hand above, not what o.msg itself would give: the waiting file is put
  // in place, not built anew.
  EXPECT_EQ(po.Read("Mailvane.exp"), "Message:\r\n");
  EXPECT_EQ(po.List("other/exported"), std::vector<std::string>{"o.msg"});
  EXPECT_FALSE(po.Exists("export.journal"));
  EXPECT_FALSE(po.Exists("Mailvane.exp.mv$"));
}

// Both file systems write to one recording, so the positions of their operations can be compared.
// The order needed is write, flush, rename, flush of the directory, then the moves. If a message
// moved earlier, a power failure could leave it in the exported folder with no export that holds
// it.
TEST(ExportTest, TheExportFileIsOnTheDiskBeforeAMessageLeavesTheMailbox) {
  PostOffice po;
  po.Write("inbox/a.msg", "From: A\nTo: B\n\nsome text\n");
  po.Write("inbox/a.att/x", "attached");
  po.Write("inbox/b.msg", "From: A\nTo: B\n\nmore text\n");
  testing::Recording rec;
  testing::RecordingFileSystem fs(po.dir(), rec, "po");
  testing::RecordingFileSystem box(po.PathOf("inbox"), rec, "box");
  FixedClock clock(*ParseDateTime("03-01-2027 09:00:00"));
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(ExportMailbox(fs, box, {po.PathOf("inbox"), po.dir()}, clock, out, err), 0);
  using testing::Op;
  SCOPED_TRACE(rec.Text());
  const int synced = rec.Find(Op::kSync, "po:Mailvane.exp.mv$");
  const int renamed = rec.Find(Op::kRename, "po:Mailvane.exp", 0, true);
  const int directory = rec.Find(Op::kSyncDirectory, "po:", renamed);
  const int first_move = rec.Find(Op::kRename, "box:a.msg");
  // Flushed after the last write, since bytes written later would not be covered.
  EXPECT_GT(synced, rec.FindLast(Op::kWrite, "po:Mailvane.exp.mv$"));
  EXPECT_GT(renamed, synced);
  // A rename is lasting only once its directory is flushed too.
  EXPECT_GT(directory, renamed);
  EXPECT_GT(rec.Find(Op::kRename, "box:a.att"), directory);
  EXPECT_GT(first_move, directory);
  // The moves themselves are flushed before the export reports done.
  const int last_move = rec.FindLast(Op::kRename, "box:b.msg");
  // A move changes two directories, the one it leaves and the one it enters, so each is flushed
  // after the last move.
  EXPECT_GT(rec.FindLast(Op::kSyncDirectory, "box:"), last_move);
  EXPECT_GT(rec.FindLast(Op::kSyncDirectory, "box:exported"), last_move);
}

// A new post office has no inbox. The fault is found before any file is made, so not even an empty
// export appears.
TEST(ExportTest, AMissingFolderIsAnErrorAndWritesNothing) {
  PostOffice po;
  Outcome outcome = Export(po);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "mailvane-po: " + po.PathOf("inbox") + ": no such mailbox folder\n");
  EXPECT_TRUE(po.List().empty());
}

TEST(ExportTest, AnEmptyFolderGivesAnEmptyExport) {
  PostOffice po;
  // Creates the inbox without putting a message in it.
  po.Write("inbox/readme.txt", "");
  Outcome outcome = Export(po);
  EXPECT_EQ(outcome.status, 0);
  // The file is made even with nothing to export. Being empty, it does not block the next one.
  EXPECT_TRUE(po.Exists("Mailvane.exp"));
  EXPECT_EQ(po.Read("Mailvane.exp"), "");
}

struct FaultCase {
  std::string message;     // inbox/bad.msg
  std::string attachment;  // a file under inbox/bad.att, "" none
  // File and line number, counted from 1. For a line that is missing altogether it is the line
  // where the header ends: "To: B" and a blank line give 2, an empty file gives 1. Attachments
  // have a path and no number.
  std::string where;       // the reported place after "<inbox>/"
  std::string reason;
};

TEST(ExportTest, AMessageThatCannotBeExportedIsReportedAndStays) {
  // A line with "*" in front names an address without delivering to it, so "*To:" does not count
  // as a recipient. The double comma in "B,,C" is reported, not skipped.
  const FaultCase cases[] = {
      {"From: A\nX-Mailer: x\n\ntext\n", "", "bad.msg:2",
       "not a header line (From:, To:, Cc:, Bcc:, Subject:, Date:, Priority:, "
       "X-Mailvane-Lists:): "
       "\"X-Mailer: x\""},
      {"From A\nTo: B\n", "", "bad.msg:1",
       "not a header line (From:, To:, Cc:, Bcc:, Subject:, Date:, Priority:, "
       "X-Mailvane-Lists:): "
       "\"From A\""},
      {"To: B\n\ntext\n", "", "bad.msg:2", "the header has no From: line"},
      {"", "", "bad.msg:1", "the header has no From: line"},
      {"From: A\nSubject: s\n", "", "bad.msg:2", "the header has no To:, Cc: or Bcc: line"},
      {"From: A\n*To: B\n", "", "bad.msg:2", "the header has no To:, Cc: or Bcc: line"},
      {"From: A\nTo: B,,C\n", "", "bad.msg:2", "an empty address in the To: line"},
      {"From: A\nFrom: C\nTo: B\n", "", "bad.msg:2", "a second From: line"},
      {"From:\nTo: B\n", "", "bad.msg:1", "an empty From: line"},
      {"From: A\nTo: B\nDate: x\nDate: y\n", "", "bad.msg:4", "a second Date: line"},
      {"From: A\nTo: B\nPriority: high\n", "", "bad.msg:3",
       "a priority other than Low, Normal or Urgent: \"high\""},
      {"From: A\nTo: B\n", "sub/x", "bad.att/sub", "an attachment that is not a plain file"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.where + " " + c.reason);
    PostOffice po;
    po.Write("inbox/bad.msg", c.message);
    // For "sub/x" this makes sub a directory inside the attachment folder, which is what the
    // export must not accept.
    if (!c.attachment.empty()) po.Write("inbox/bad.att/" + c.attachment, "x");
    // Sorts after bad.msg, so its export shows that the run goes on past a faulty message.
    po.Write("inbox/good.msg", "From: G\nTo: B\n");
    Outcome outcome = Export(po);
    // One faulty message is enough for status 1, even though the other was exported.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "mailvane-po: " + po.PathOf("inbox") + "/" + c.where + ": " + c.reason + "\n");
    // The others are exported; the faulty one stays with its attachments.
    EXPECT_EQ(po.Read("Mailvane.exp"), Lines({"Message:", "Date: 03-01-2027 09:00:00", "From: G",
                                              "To: B", "Contents:", "Text item: "}));
    EXPECT_EQ(po.Read("inbox/bad.msg"), c.message);
    EXPECT_EQ(po.Exists("inbox/bad.att"), !c.attachment.empty());
    EXPECT_EQ(po.List("inbox/exported"), std::vector<std::string>{"good.msg"});
  }
}

// A symbolic link in a mailbox folder (an attachment, the attachment
// folder, the message file) would export the file it points to, any file
// the tool can read: it is a fault of that message, reported and left in
// place, and the link's target never reaches the export file.
TEST(ExportTest, SymbolicLinksAreFaultsOfTheirMessage) {
  const std::string canary = "canary 7f3a9c 0b1d";
  // For a linked folder the reported place is bad.att/message.msg: of the two files behind the
  // link it comes first by name, and one fault is reported for the message.
  const struct {
    const char* name;
    const char* link;    // made in the inbox, to the outside file's folder
    const char* target;  // relative to that folder, "" for the folder
    const char* where;
    const char* reason;
  } cases[] = {
      {"an attachment", "bad.att/notes.txt", "secret.txt", "bad.att/notes.txt",
       "an attachment that is a symbolic link or lies behind one, which the "
       "export does not follow"},
      {"the attachment folder", "bad.att", "", "bad.att/message.msg",
       "an attachment that is a symbolic link or lies behind one, which the "
       "export does not follow"},
      {"the message file", "bad.msg", "message.msg", "bad.msg",
       "a symbolic link, which the export does not follow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A second scratch folder plays the place outside the mailbox that the links lead to.
    PostOffice outside;
    outside.Write("secret.txt", canary + "\r\n");
    outside.Write("message.msg", "From: A\nTo: B\n\n" + canary + "\n");
    PostOffice po;
    po.Write("inbox/good.msg", "From: G\nTo: B\n");
    // When the link is to be bad.msg itself, no file may stand there, since create_symlink fails
    // on a name that is taken.
    if (std::string(c.link) != "bad.msg") po.Write("inbox/bad.msg", "From: A\nTo: B\n");
    // Makes the inbox and the attachment folder in one step. The next line removes the folder
    // again where the link has to take its name.
    std::filesystem::create_directories(po.PathOf("inbox/bad.att"));
    if (std::string(c.link) == "bad.att") std::filesystem::remove(po.PathOf("inbox/bad.att"));
    std::filesystem::create_symlink(outside.PathOf(c.target),
                                    po.PathOf("inbox/" + std::string(c.link)));
    Outcome outcome = Export(po);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "mailvane-po: " + po.PathOf("inbox") + "/" + c.where + ": " + c.reason + "\n");
    const std::string exported = po.Read("Mailvane.exp");
    EXPECT_EQ(exported, Lines({"Message:", "Date: 03-01-2027 09:00:00", "From: G", "To: B",
                               "Contents:", "Text item: "}));
    // Attachments are exported as hex pairs, so a search for the plain text would miss content
    // that got out that way.
    EXPECT_EQ(exported.find(Hex(canary)), std::string::npos);
    EXPECT_EQ(po.List("inbox/exported"), std::vector<std::string>{"good.msg"});
    // Still a link: it was neither moved along nor replaced by a copy of its target.
    EXPECT_TRUE(std::filesystem::is_symlink(po.PathOf("inbox/" + std::string(c.link))));
  }
}

}  // namespace
}  // namespace mailvane::po
