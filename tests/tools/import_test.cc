/*
 * Runs the import on scratch post offices and checks what reaches the mailboxes, what stays in the
 * import files and what is reported. A test writes Mailvane.adm (replies) or Mailvane.imp
 * (postings), imports, and compares the files under mailboxes/ with the expected ones. A message
 * goes to all of its recipients or stays in its import file for the next run, with status 1 and a
 * line naming the fault. Tests that need a failing write, a record of the disk operations or a
 * count of listings pass their own file system to the second Import overload.
 */
#include "po/import.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_error.h"
#include "testing/faulty_file_system.h"
#include "testing/post_office.h"
#include "testing/recording_file_system.h"

namespace mailvane::po {
namespace {

using testing::Lines;
using testing::PostOffice;
using Files = std::map<std::string, std::string>;

// Stands between two file items in a posting below. It must add nothing to the attachment before
// it and must not be taken for a bad data line.
const std::string kSeparator(40, ' ');

// The status is 0 when everything was delivered and 1 when something had to stay behind or the
// import could not run.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome Import(const PostOffice& po) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = ImportPostOffice(po.dir(), out, err);
  return {status, out.str(), err.str()};
}

// Every file under mailboxes/, by its path below it.
Files Mailboxes(const PostOffice& po) {
  // Tests compare this map as a whole, so a copy too many, a leftover temporary file or a stray
  // attachment fails them just as a missing copy does. Empty folders do not show up in it.
  Files files;
  const std::filesystem::path root = po.PathOf("mailboxes");
  // An import that delivers nothing may leave no mailboxes folder, and the iterator would throw on
  // a missing one.
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      const std::string path = entry.path().lexically_relative(root).string();
      files[path] = po.Read("mailboxes/" + path);
    }
  }
  return files;
}

// The delivered map must also list the files that lay in the mailboxes before the import, since
// the comparison covers them too.
struct DeliveryCase {
  const char* name;
  Files post_office;  // files written before the import
  Files delivered;    // every file under mailboxes/ afterwards
};

// Mailvane.adm is imported before Mailvane.imp. In the attachments case the reply to Jo Smith
// therefore becomes 0001 and the posting 0002, although the case lists the posting first.
TEST(ImportTest, DeliversEachMessageIntoItsRecipientsMailboxes) {
  // Attachment data is hex: 706C61 and 6e0D0A make the six bytes of "plan" and a line end. A
  // second item of the same name in one message becomes 2-plan.txt. Recipients that differ only in
  // case share one copy, and the blanks around Pat go. In folder names a leading dot, slashes,
  // backslashes and percent signs are escaped, so "../up" becomes "%2E.%2Fup" and cannot lead out
  // of mailboxes/. Numbers follow the highest numbered entry, message or attachment folder:
  // 0007.msg and 0009.att lead to 0010, and "notes" does not count.
  const DeliveryCase cases[] = {
      {"a reply: colour line dropped, included text in its place",
       {{"Mailvane.adm", Lines({"Message:", "From: Postmaster At Mailvane", "To: Kim Lee at Branch",
                                "Date: 03-01-2027 09:00:00", "Subject: Re: Joining",
                                "Priority: Low", "Contents:", "^B70", "Hello Kim Lee", "",
                                "Include: 00000001\\Welcome.Txt", "Regards"})},
        {"00000001/welcome.txt", "Welcome to Chat.\r\nBe kind.\nno line end"}},
       {{"Kim Lee at Branch/0001.msg",
         Lines({"From: Postmaster At Mailvane", "To: Kim Lee at Branch",
                "Date: 03-01-2027 09:00:00", "Subject: Re: Joining", "Priority: Low", "",
                "Hello Kim Lee", "", "Welcome to Chat.", "Be kind.", "no line end", "Regards"})}}},
      {"a posting to blind copies: bcc lines and colour codes do not show",
       {{"Mailvane.imp", Lines({"Message:", "Date: 03-01-2027 08:10:00", "From: Kim Lee at Branch",
                                "bcc: Jo Smith at HQ", "BCC: Al Brown at HQ",
                                "From: Chat At Mailvane", "Priority: Low", "Subject: Lunch",
                                "Contents:", "Text item: ", "Who is in?", "", "^C71> last time^C70",
                                "ends with ^C7", "message:", "From: A", "To: Al Brown at HQ"})}},
       {{"Jo Smith at HQ/0001.msg",
         Lines({"Date: 03-01-2027 08:10:00", "From: Kim Lee at Branch", "From: Chat At Mailvane",
                "Priority: Low", "Subject: Lunch", "", "Who is in?", "", "> last time",
                "ends with ^C7"})},
        {"Al Brown at HQ/0001.msg",
         Lines({"Date: 03-01-2027 08:10:00", "From: Kim Lee at Branch", "From: Chat At Mailvane",
                "Priority: Low", "Subject: Lunch", "", "Who is in?", "", "> last time",
                "ends with ^C7"})},
        // A message without contents has no text.
        {"Al Brown at HQ/0002.msg", Lines({"From: A", "To: Al Brown at HQ", ""})}}},
      {"attachments carried as data and named files of the post office",
       {{"Mailvane.imp", Lines({"Message:", "From: Kim Lee at Branch", "bcc: Jo Smith at HQ",
                                "Subject: Plan", "Contents:", "Text item: ", "See the plan.",
                                "File item: plan.txt 6", "706C61", "6e0D0A", kSeparator,
                                "File item: plan.txt 2", "ABC", "Text item: Afterword", "Thanks"})},
        {"Mailvane.adm", Lines({"Message:", "From: Postmaster At Mailvane", "To: Jo Smith at HQ",
                                "Subject: Re: Files", "Contents:", "^B70", "Here they are.",
                                "File item: Mailvane.INI", "File item: 00000001\\MV270301.DGT",
                                "File item: empty.txt 0"})},
        {"Mailvane.ini", "[Config]\r\n"},
        {"00000001/MV270301.DGT", "archive\r\n"}},
       {{"Jo Smith at HQ/0002.msg", Lines({"From: Kim Lee at Branch", "Subject: Plan", "",
                                           "See the plan.", "Afterword", "Thanks"})},
        {"Jo Smith at HQ/0002.att/plan.txt", "plan\r\n"},
        // A last single digit is a byte of its own.
        {"Jo Smith at HQ/0002.att/2-plan.txt", "\xAB\x0C"},
        {"Jo Smith at HQ/0001.msg", Lines({"From: Postmaster At Mailvane", "To: Jo Smith at HQ",
                                           "Subject: Re: Files", "", "Here they are."})},
        {"Jo Smith at HQ/0001.att/Mailvane.INI", "[Config]\r\n"},
        {"Jo Smith at HQ/0001.att/MV270301.DGT", "archive\r\n"},
        {"Jo Smith at HQ/0001.att/empty.txt", ""}}},
      {"informational recipients stay names; addresses become safe folder "
       "names",
       {{"Mailvane.imp",
         Lines({"Message:", "From: P", "*To: Chat at Mailvane", "To: Jo Smith at HQ",
                "cc: JO SMITH AT HQ", "To: ../up", "cc: a/b\\c%d", "bcc: .hidden", "bcc:   Pat  ",
                "Contents:", "Hi"})}},
       {{"Jo Smith at HQ/0001.msg",
         Lines({"From: P", "*To: Chat at Mailvane", "To: Jo Smith at HQ", "cc: JO SMITH AT HQ",
                "To: ../up", "cc: a/b\\c%d", "", "Hi"})},
        {"%2E.%2Fup/0001.msg",
         Lines({"From: P", "*To: Chat at Mailvane", "To: Jo Smith at HQ", "cc: JO SMITH AT HQ",
                "To: ../up", "cc: a/b\\c%d", "", "Hi"})},
        {"a%2Fb%5Cc%25d/0001.msg",
         Lines({"From: P", "*To: Chat at Mailvane", "To: Jo Smith at HQ", "cc: JO SMITH AT HQ",
                "To: ../up", "cc: a/b\\c%d", "", "Hi"})},
        {"%2Ehidden/0001.msg",
         Lines({"From: P", "*To: Chat at Mailvane", "To: Jo Smith at HQ", "cc: JO SMITH AT HQ",
                "To: ../up", "cc: a/b\\c%d", "", "Hi"})},
        {"Pat/0001.msg", Lines({"From: P", "*To: Chat at Mailvane", "To: Jo Smith at HQ",
                                "cc: JO SMITH AT HQ", "To: ../up", "cc: a/b\\c%d", "", "Hi"})}}},
      {"numbering goes on after every numbered entry, in the mailbox's "
       "spelling",
       {{"mailboxes/jo smith at hq/0007.msg", "old"},
        {"mailboxes/jo smith at hq/0009.att/x", "left by a crash"},
        {"mailboxes/jo smith at hq/notes", "own"},
        {"Mailvane.imp", Lines({"Message:", "To: Jo Smith at HQ", "Contents:", "new"})}},
       {{"jo smith at hq/0007.msg", "old"},
        {"jo smith at hq/0009.att/x", "left by a crash"},
        {"jo smith at hq/notes", "own"},
        {"jo smith at hq/0010.msg", Lines({"To: Jo Smith at HQ", "", "new"})}}},
  };
  for (const DeliveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    PostOffice po;
    for (const auto& [name, bytes] : c.post_office) po.Write(name, bytes);
    Outcome outcome = Import(po);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(Mailboxes(po), c.delivered);
    // A finished import file stays in place with no bytes in it. Only the files a case wrote are
    // looked at.
    for (const char* name : {"Mailvane.imp", "Mailvane.adm"}) {
      if (c.post_office.count(name)) {
        EXPECT_EQ(po.Read(name), "") << name;
      }
    }
  }
}

TEST(ImportTest, EmptiesEverySpellingOfItsFilesSoAMessageArrivesOnce) {
  PostOffice po;
  // Both names differ in case from the usual ones. If the import read a file under one spelling
  // and emptied another, each run would deliver the same messages again.
  po.Write("Mailvane.IMP", Lines({"Message:", "To: Jo", "Subject: digest"}));
  po.Write("mailvane.ADM", Lines({"Message:", "To: Jo", "Subject: reply"}));
  Outcome first = Import(po);
  EXPECT_EQ(first.status, 0);
  // The report names each file as it is spelled on the disk, replies first, and counts messages
  // apart from copies.
  EXPECT_EQ(first.out, "mailvane-po: " + po.dir() +
                           "/mailvane.ADM: 1 message delivered (1 copy)\n"
                           "mailvane-po: " +
                           po.dir() + "/Mailvane.IMP: 1 message delivered (1 copy)\n");
  // The complete listing also shows that no journal or work file is left after a clean run.
  EXPECT_EQ(po.List(), (std::vector<std::string>{"Mailvane.IMP", "mailboxes", "mailvane.ADM"}));
  EXPECT_EQ(po.Read("Mailvane.IMP"), "");
  EXPECT_EQ(po.Read("mailvane.ADM"), "");
  // Replies before postings and digests.
  EXPECT_EQ(Mailboxes(po), (Files{{"Jo/0001.msg", Lines({"To: Jo", "Subject: reply", ""})},
                                  {"Jo/0002.msg", Lines({"To: Jo", "Subject: digest", ""})}}));
  // The second run finds both files empty: that is no error, and the mailbox still holds its two
  // messages.
  Outcome second = Import(po);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(Mailboxes(po).size(), 2u);
}

struct FaultCase {
  std::vector<std::string> message;  // lines 6 on of Mailvane.imp
  Files post_office;
  std::string reason;  // after "<Mailvane.imp>:"
};

TEST(ImportTest, AMessageThatCannotBeDeliveredIsReportedAndKept) {
  const std::string too_long(201, 'x');
  // The number points at the line at fault where there is one: 7 for a bad recipient line, 9 for
  // an Include: or File item: line, 11 for the data line "zz" two lines below its item. A fault of
  // the whole message, such as no recipient at all, gets the number of its Message: line, 6. A
  // path with ".." is refused even where it would end inside the post office, as x\..\secret.txt
  // does, and naming a folder is reported as if there were no such file.
  const FaultCase cases[] = {
      {{"Message:", "To: Eve at HQ", "Contents:", "Include: 00000001\\Welcome.Txt"},
       {},
       "9: Include: no file \"00000001\\Welcome.Txt\" in the post office"},
      {{"Message:", "To: Eve at HQ", "Contents:", "Include: 00000001"},
       {{"00000001/Welcome.Txt", "x"}},
       "9: Include: no file \"00000001\" in the post office"},
      {{"Message:", "To: Eve at HQ", "Contents:", "Include: x\\..\\secret.txt"},
       {{"secret.txt", "secret"}, {"x/y", ""}},
       "9: Include: \"x\\..\\secret.txt\" is not a file inside the post "
       "office"},
      {{"Message:", "To: Eve at HQ", "Contents:", "Include: /etc/hostname"},
       {},
       "9: Include: \"/etc/hostname\" is not a file inside the post office"},
      {{"Message:", "To: Eve at HQ", "Contents:", "Include: C:\\AUTOEXEC.BAT"},
       {},
       "9: Include: \"C:\\AUTOEXEC.BAT\" is not a file inside the post office"},
      {{"Message:", "To: Eve at HQ", "Contents:", "File item: 00000001\\gone.txt"},
       {},
       "9: File item: no file \"00000001\\gone.txt\" in the post office"},
      {{"Message:", "To: Eve at HQ", "Contents:", "File item: ..\\..\\etc\\passwd"},
       {},
       "9: File item: \"..\\..\\etc\\passwd\" is not a file inside the post "
       "office"},
      {{"Message:", "To: Eve at HQ", "Contents:", "File item: x.bin 2", "41", "zz"},
       {},
       "11: not a data line of the item \"File item: x.bin 2\": \"zz\""},
      {{"Message:", "From: A", "*To: Eve at HQ", "Contents:", "text"},
       {},
       "6: a message without a recipient (To:, cc: or bcc:)"},
      {{"Message:", "To:  ", "Contents:", "text"}, {}, "7: a recipient line without an address"},
      {{"Message:", "cc: " + too_long, "Contents:", "text"},
       {},
       "7: a recipient address too long for a mailbox name"},
      // Faults that would make every import deliver the message again.
      {{"Message:", "To: Jo", "cc: Eve at HQ", "Contents:", "text"},
       {{"mailboxes/Eve at HQ", "a file"}},
       "6: the mailbox \"Eve at HQ\" is not a folder"},
  };
  // One copy of this goes before the faulty message and one after it, to show that a fault neither
  // undoes earlier deliveries nor stops later ones.
  const std::vector<std::string> good = {"Message:", "From: A", "To: Jo", "Contents:", "ok"};
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.reason);
    PostOffice po;
    for (const auto& [name, bytes] : c.post_office) po.Write(name, bytes);
    // The reply file: only there may a file item name a file of the post
    // office.
    po.Write("Mailvane.adm", Lines(good) + Lines(c.message) + Lines(good));
    Outcome outcome = Import(po);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "mailvane-po: " + po.PathOf("Mailvane.adm") + ":" + c.reason + "\n");
    // Only the failed message stays, byte for byte; the others arrived.
    EXPECT_EQ(po.Read("Mailvane.adm"), Lines(c.message));
    const std::string delivered = Lines({"From: A", "To: Jo", "", "ok"});
    // The numbers matter too: in the case where Jo is also a recipient of the faulty message, Jo
    // gets no copy of it and the second good message is still 0002.
    Files expected = {{"Jo/0001.msg", delivered}, {"Jo/0002.msg", delivered}};
    // A file that the case itself put under mailboxes/ must survive unchanged; cutting 10
    // characters removes that prefix from its name.
    for (const auto& [name, bytes] : c.post_office) {
      if (name.rfind("mailboxes/", 0) == 0) expected[name.substr(10)] = bytes;
    }
    EXPECT_EQ(Mailboxes(po), expected);
  }
}

// A symbolic link inside the post office, as the file an "Include:" or a
// reply's "File item:" names or as a folder on its way, is never followed:
// the message is kept with the error, the others are delivered, and the
// link's target (here a file outside the post office, or access.ini
// through a link in an archive folder) reaches no mailbox.
TEST(ImportTest, SymbolicLinksInsideThePostOfficeAreNotFollowed) {
  // The same text goes into a file outside the post office and into access.ini inside it, so
  // following any of the links would bring it into a mailbox or an attachment.
  const std::string canary = "canary 7f3a9c 0b1d";
  const std::string refused =
      " is a symbolic link or lies behind one, which the import does not follow";
  // The links cover a file and a folder on the way to it, for both kinds of line. The last one
  // points at nothing and must still be refused as a link, not reported as a missing file.
  const struct {
    const char* line;
    const char* link;    // in the post office
    const char* target;  // "outside/..." or a path inside the post office
    std::string reason;  // after "<Mailvane.adm>:"
  } cases[] = {
      {"Include: 00000001\\Welcome.Txt", "00000001/Welcome.Txt", "outside/secret.txt",
       "9: Include: \"00000001\\Welcome.Txt\"" + refused},
      {"Include: archive\\secret.txt", "archive", "outside",
       "9: Include: \"archive\\secret.txt\"" + refused},
      {"File item: 00000001\\MV261221.DGT", "00000001/MV261221.DGT", "access.ini",
       "9: File item: \"00000001\\MV261221.DGT\"" + refused},
      {"File item: archive\\secret.txt", "archive", "outside",
       "9: File item: \"archive\\secret.txt\"" + refused},
      {"Include: dangling", "dangling", "outside/none", "9: Include: \"dangling\"" + refused},
  };
  const std::vector<std::string> good = {"Message:", "From: A", "To: Jo", "Contents:", "ok"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A second scratch directory plays the part of the world outside. It is made anew for each
    // case and lives until the checks are done.
    PostOffice outside;
    outside.Write("secret.txt", canary + "\r\n");
    PostOffice po;
    po.Write("access.ini", canary + "\r\n");
    std::filesystem::create_directories(po.PathOf("00000001"));
    const std::string target = c.target;
    // Cutting the 7 letters of "outside" turns "outside/secret.txt" into "/secret.txt" below the
    // second directory, and plain "outside" into that directory itself. Other targets lie in the
    // post office.
    const std::string real_target =
        target.rfind("outside", 0) == 0 ? outside.dir() + target.substr(7) : po.PathOf(target);
    // A symbolic link can be made to a target that does not exist, which the dangling case relies
    // on. The folder 00000001 has to be there first for the links inside it.
    std::filesystem::create_symlink(real_target, po.PathOf(c.link));
    const std::vector<std::string> message = {"Message:", "To: Eve at HQ", "Contents:", c.line};
    po.Write("Mailvane.adm", Lines(good) + Lines(message) + Lines(good));
    Outcome outcome = Import(po);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "mailvane-po: " + po.PathOf("Mailvane.adm") + ":" + c.reason + "\n");
    EXPECT_EQ(po.Read("Mailvane.adm"), Lines(message));
    const std::string delivered = Lines({"From: A", "To: Jo", "", "ok"});
    // Comparing all files shows at once that Eve got no mailbox file and that the canary is
    // nowhere below mailboxes/.
    EXPECT_EQ(Mailboxes(po), (Files{{"Jo/0001.msg", delivered}, {"Jo/0002.msg", delivered}}));
  }
}

// A File item: line in Mailvane.imp is not looked up in the post office, unlike one in
// Mailvane.adm. Postings carry text from outside, so such a line could otherwise mail out
// access.ini.
TEST(ImportTest, PostingsCannotNameFilesOfThePostOffice) {
  PostOffice po;
  po.Write("access.ini", "secret\r\n");
  po.Write("Mailvane.imp",
           Lines({"Message:", "From: A", "To: Jo", "Contents:", "File item: access.ini"}));
  Outcome outcome = Import(po);
  // The line is not treated as a fault either: the message counts as delivered, only without the
  // file's bytes.
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  Files boxes = Mailboxes(po);
  for (const auto& [name, bytes] : boxes) {
    EXPECT_EQ(bytes.find("secret"), std::string::npos) << name;
  }
}

TEST(ImportTest, TextBeforeTheFirstMessageStays) {
  PostOffice po;
  po.Write("Mailvane.imp", Lines({"", "stray", "Message:", "To: Jo", "Contents:", "ok"}));
  Outcome outcome = Import(po);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "mailvane-po: " + po.PathOf("Mailvane.imp") +
                             ":2: text before the first Message: line\n");
  EXPECT_EQ(po.Read("Mailvane.imp"), Lines({"", "stray"}));
  EXPECT_EQ(Mailboxes(po), (Files{{"Jo/0001.msg", Lines({"To: Jo", "", "ok"})}}));
}

// Same as the overload above, but through a file system the test chooses, so that it can make
// operations fail or look at them afterwards.
Outcome Import(FileSystem& fs, const PostOffice& po) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = ImportPostOffice(fs, po.dir(), out, err);
  return {status, out.str(), err.str()};
}

// Copies are written under names ending in .mv$ and renamed once all of them are complete. Eve
// comes second, so a failure on her files would show whether Jo's copy had already been put in
// place.
TEST(ImportTest, AFailedWriteKeepsTheMessageAndShowsNoHalfMessage) {
  const std::string message =
      Lines({"Message:", "To: Jo", "cc: Eve", "Contents:", "hi", "File item: a.txt 1", "41"});
  // The first round breaks the message text and the second the attachment; both must hold back the
  // whole message.
  for (const char* failing : {"mailboxes/Eve/0001.msg.mv$", "mailboxes/Eve/0001.att/a.txt.mv$"}) {
    SCOPED_TRACE(failing);
    PostOffice po;
    po.Write("Mailvane.imp", message);
    testing::FaultyFileSystem fs(po.dir());
    fs.FailWritesAfter(failing, 0);
    Outcome outcome = Import(fs, po);
    EXPECT_EQ(outcome.status, 1);
    // Calling rfind with position 0 tests for a prefix; the cause that follows the parenthesis is
    // left open.
    EXPECT_EQ(outcome.err.rfind("mailvane-po: " + po.PathOf("Mailvane.imp") +
                                    ":1: not delivered to every recipient (",
                                0),
              0u)
        << outcome.err;
    // Never lost, and no copy is put in place before all are written, so
    // the next import delivers it to each recipient once.
    EXPECT_EQ(po.Read("Mailvane.imp"), message);
    EXPECT_FALSE(po.Exists("mailboxes/Jo/0001.msg"));
    EXPECT_FALSE(po.Exists("mailboxes/Jo/0001.msg.mv$"));
    EXPECT_FALSE(po.Exists("mailboxes/Eve/0001.msg"));
    // The temporary files are cleaned up as well, both Jo's and the one whose write failed.
    EXPECT_FALSE(po.Exists(failing));
  }
}

// Emptying the import file before the copies are on the disk could lose the message in a power
// failure. The test compares positions in the recorded list of operations to prove the order.
TEST(ImportTest, DeliveredCopiesAreOnTheDiskBeforeTheImportFileLetsGo) {
  PostOffice po;
  po.Write("Mailvane.imp",
           Lines({"Message:", "To: Jo", "cc: Eve", "Contents:", "hi", "File item: a.txt 1", "41"}));
  testing::Recording rec;
  testing::RecordingFileSystem fs(po.dir(), rec);
  ASSERT_EQ(Import(fs, po).status, 0);
  using testing::Op;
  SCOPED_TRACE(rec.Text());
  // The import file was taken over under its work name; letting go of
  // the message is removing that.
  const int let_go = rec.Find(Op::kRemove, "import.work.imp");
  // All later comparisons rest on this position, so the test stops here if the removal was not
  // recorded.
  ASSERT_GE(let_go, 0);
  // Each copy is flushed before its rename and its folder after it; the
  // folders made for the copies are flushed in theirs: all before the
  // import file is rewritten without the message.
  const std::pair<const char*, const char*> files[] = {
      {"mailboxes/Jo/0001.msg", "mailboxes/Jo"},
      {"mailboxes/Eve/0001.msg", "mailboxes/Eve"},
      {"mailboxes/Jo/0001.att/a.txt", "mailboxes/Jo/0001.att"},
      {"mailboxes/Eve/0001.att/a.txt", "mailboxes/Eve/0001.att"}};
  for (const auto& [file, folder] : files) {
    const std::string temp = std::string(file) + ".mv$";
    const int renamed = rec.Find(Op::kRename, file, 0, true);
    // The flush has to come after the last write to the temporary file; an earlier one would not
    // cover the bytes written since.
    EXPECT_GT(rec.Find(Op::kSync, temp), rec.FindLast(Op::kWrite, temp)) << file;
    EXPECT_GT(renamed, rec.Find(Op::kSync, temp)) << file;
    // The search starts at the rename, because only a flush of the folder after it puts the new
    // name on the disk.
    const int flushed = rec.Find(Op::kSyncDirectory, folder, renamed);
    EXPECT_GT(flushed, renamed) << file;
    EXPECT_LT(flushed, let_go) << file;
  }
  // A new folder is itself an entry in its parent. Eve's mailbox needs a flush of "mailboxes", and
  // "mailboxes", new here as well, needs one of the post office directory, which the empty name
  // stands for.
  const int made = rec.FindLast(Op::kMakeDirectory, "mailboxes/Eve");
  for (const char* folder : {"mailboxes", ""}) {
    const int flushed = rec.Find(Op::kSyncDirectory, folder, made);
    EXPECT_GT(flushed, made) << folder;
    EXPECT_LT(flushed, let_go) << folder;
  }
  EXPECT_EQ(po.Read("Mailvane.imp"), "");
}

// Flushes are slow, so a posting to a long list must not cost one for each copy. The count is
// taken at two sizes and must be the same.
TEST(ImportTest, TheFlushesOfAMessageDoNotGrowWithItsRecipients) {
  using testing::Op;
  const auto flushes = [](int recipients) {
    PostOffice po;
    std::vector<std::string> lines = {"Message:"};
    for (int i = 0; i < recipients; ++i) lines.push_back("To: R" + std::to_string(i));
    lines.insert(lines.end(), {"Contents:", "hi"});
    po.Write("Mailvane.imp", Lines(lines));
    testing::Recording rec;
    testing::RecordingFileSystem fs(po.dir(), rec);
    // An ASSERT cannot be used here, because it returns without a value and this lambda returns a
    // count.
    EXPECT_EQ(Import(fs, po).status, 0);
    EXPECT_EQ(Mailboxes(po).size(), static_cast<size_t>(recipients));
    // All three kinds of flush are added up, so that replacing one kind by many of another would
    // still be noticed.
    return rec.Count(Op::kSync) + rec.Count(Op::kSyncDirectory) + rec.Count(Op::kSyncAll);
  };
  const int few = flushes(40);
  EXPECT_EQ(flushes(400), few);
  // With at least 40 copies, a limit of 6 leaves no room for a flush per file; a flush has to
  // cover many copies together.
  EXPECT_LE(few, 6);
}

TEST(ImportTest, ACopyThatCannotBeFlushedKeepsTheMessage) {
  PostOffice po;
  const std::string message = Lines({"Message:", "To: Jo", "Contents:", "hi"});
  po.Write("Mailvane.imp", message);
  testing::FaultyFileSystem fs(po.dir());
  // The write itself succeeds here and only the flush fails. The bytes may then not be on the
  // disk, so the copy must not be renamed into place and the message must stay in the import file.
  fs.FailSync("mailboxes/Jo/0001.msg.mv$", kDeviceIoError, EIO);
  Outcome outcome = Import(fs, po);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find(":1: not delivered to every recipient ("), std::string::npos)
      << outcome.err;
  EXPECT_EQ(po.Read("Mailvane.imp"), message);
  EXPECT_FALSE(po.Exists("mailboxes/Jo/0001.msg"));
}

TEST(ImportTest, AnImportFileThatCannotBeTakenOverStaysAsItWas) {
  PostOffice po;
  const std::string message = Lines({"Message:", "To: Jo", "Contents:", "hi"});
  po.Write("Mailvane.imp", message);
  testing::FaultyFileSystem fs(po.dir());
  // The import takes a file over by renaming it to its work name before it delivers anything. If
  // that fails, going on could deliver messages that it cannot take out of the file.
  fs.FailRename("import.work.imp", 75, EACCES);
  Outcome outcome = Import(fs, po);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find(po.dir() + "/Mailvane.imp left as it is"), std::string::npos)
      << outcome.err;
  EXPECT_EQ(po.Read("Mailvane.imp"), message);
  // Mailvane.imp is the only entry left, so no mailbox was made and neither a journal nor a work
  // file remains.
  EXPECT_EQ(po.List(), (std::vector<std::string>{"Mailvane.imp"}));
}

// Counts the listings of each directory.
class CountingFileSystem : public RealFileSystem {
 public:
  using RealFileSystem::RealFileSystem;
  std::vector<std::string> List(std::string_view directory) override {
    // Counting by the resolved path gathers the listings of a mailbox under one key, whichever
    // spelling a message uses.
    ++listings[Resolve(directory)];
    return RealFileSystem::List(directory);
  }
  std::map<std::string, int> listings;
};

// An import's cost must not grow with what the mailboxes already hold:
// each mailbox is looked at once, however many messages it gets.
TEST(ImportTest, EachMailboxIsListedOnceAndNumberedOnFromThere) {
  PostOffice po;
  po.Write("mailboxes/Kim at HQ/0041.msg", "old\r\n");
  std::string imported;
  // Each of the 30 messages goes to Kim, in another case than the folder's, and to one of three
  // new mailboxes in turn, so each new one gets 10.
  for (int i = 0; i < 30; ++i) {
    imported += Lines({"Message:", "From: Chat at Mailvane", "bcc: kim at hq",
                       "bcc: New" + std::to_string(i % 3) + " at HQ",
                       "Contents:", "Text item: ", "Posting " + std::to_string(i)});
  }
  po.Write("Mailvane.imp", imported);
  CountingFileSystem fs(po.dir());
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(ImportPostOffice(fs, po.dir(), out, err), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(fs.listings["mailboxes/Kim at HQ"], 1);
  // A mailbox whose folder did not exist before the import needs no listing at all: it starts at
  // 0001.
  EXPECT_EQ(fs.listings.count("mailboxes/New0 at HQ"), 0u);
  const Files boxes = Mailboxes(po);
  // These are the old message, 30 copies for Kim and 10 for each of the three new mailboxes.
  EXPECT_EQ(boxes.size(), 61u);
  // Kim's numbers go on from 0041, so the 30th copy is 0071. "Posting 29" and its line end are 12
  // bytes, which places the text at the very end of the file.
  EXPECT_EQ(boxes.at("Kim at HQ/0071.msg").find("Posting 29"),
            boxes.at("Kim at HQ/0071.msg").size() - 12);
  EXPECT_TRUE(boxes.count("New2 at HQ/0010.msg"));
  EXPECT_FALSE(boxes.count("New2 at HQ/0011.msg"));
}

// An import into more mailboxes than it keeps lets the oldest go and
// lists them again when they come back: each goes on from the copies it
// got, and a number chosen for a delivery that failed (which the journal
// still names for its message) is never given to another message.
TEST(ImportTest, AMailboxLetGoOfIsNumberedOnWithoutGivingANumberTwice) {
  PostOffice po;
  po.Write("mailboxes/Kim at HQ/0007.msg", "old\r\n");
  const std::string others = "bcc: Al\r\nbcc: Bo\r\nbcc: Cy\r\n";
  const std::string failing = Lines({"Message:", "To: Kim at HQ", "cc: Eve", "Contents:", "B"});
  // Kim gets 0008 from message A, and Al, Bo and Cy then push that mailbox out of the two kept.
  // Message B takes 0009 for Kim but fails on Eve's copy. Message C pushes Kim out again, so for
  // "Last" the folder is listed anew and shows 0008 as the highest; 0009 must be skipped all the
  // same, which gives 0010.
  po.Write("Mailvane.imp", "Message:\r\nbcc: Kim at HQ\r\n" + others + "Contents:\r\nA\r\n" +
                               failing + "Message:\r\n" + others + "Contents:\r\nC\r\n" +
                               Lines({"Message:", "To: Kim at HQ", "Contents:", "Last"}));
  testing::FaultyFileSystem fs(po.dir());
  fs.FailWritesAfter("mailboxes/Eve/0001.msg.mv$", 0);
  std::ostringstream out;
  std::ostringstream err;
  // The last argument limits how many mailboxes the import remembers at a time. With 2, the three
  // recipients of a single message are enough to make it forget.
  EXPECT_EQ(ImportPostOffice(fs, po.dir(), out, err, 2), 1);
  EXPECT_EQ(po.Read("Mailvane.imp"), failing);
  EXPECT_EQ(po.List("mailboxes/Kim at HQ"),
            (std::vector<std::string>{"0007.msg", "0008.msg", "0010.msg"}));
  EXPECT_EQ(po.Read("mailboxes/Kim at HQ/0010.msg"), Lines({"To: Kim at HQ", "", "Last"}));
  // Al was let go of between A and C too, and the new listing must continue at 0002 instead of
  // starting again at 0001.
  EXPECT_EQ(po.List("mailboxes/Al"), (std::vector<std::string>{"0001.msg", "0002.msg"}));
}

TEST(ImportTest, AMissingPostOfficeIsAnError) {
  PostOffice po;
  std::ostringstream out;
  std::ostringstream err;
  // The directory was never created. The import reports that with status 1 instead of taking it
  // for a post office with nothing to deliver.
  EXPECT_EQ(ImportPostOffice(po.PathOf("nowhere"), out, err), 1);
  EXPECT_EQ(err.str(),
            "mailvane-po: " + po.PathOf("nowhere") + ": no such post office directory\n");
}

}  // namespace
}  // namespace mailvane::po
