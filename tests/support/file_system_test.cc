/*
 * Runs RealFileSystem against a directory on disk and checks name resolution, reading, writing,
 * sharing and error codes. Each test sets up its own PostOffice directory, acts through
 * RealFileSystem or the files it opens, and compares results with expected values or with the
 * bytes and names PostOffice finds there. Files laid down through PostOffice go in before the
 * first look-up of a name: RealFileSystem keeps directory listings and updates them for its own
 * changes, so a name added behind its back later could go unseen.
 */
#include "support/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "support/file_error.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::PostOffice;

TEST(ResolveTest, FindsExistingSpellingsInAnyCase) {
  PostOffice po;
  po.Write("access.ini", "");
  po.Write("Logs/mv261222.log", "");
  RealFileSystem fs(po.dir());
  EXPECT_EQ(fs.Resolve("access.INI"), "access.ini");
  EXPECT_EQ(fs.Resolve("LOGS\\MV261222.LOG"), "Logs/mv261222.log");
  // Each part of a path is matched by itself: "logs" takes the spelling on disk, while "new.log",
  // which does not exist, comes back as asked with the backslash turned into a slash.
  EXPECT_EQ(fs.Resolve("logs\\new.log"), "Logs/new.log");
  EXPECT_EQ(fs.Resolve("Missing\\File.Txt"), "Missing/File.Txt");
  // A file created under another spelling keeps the existing one.
  fs.OpenAppend("ACCESS.Ini", Share::kAll)->WriteLine("x");
  // Two entries and no third show that the append went into access.ini rather than making
  // ACCESS.Ini beside it, which a case-sensitive disk would allow.
  EXPECT_EQ(po.List(), (std::vector<std::string>{"Logs", "access.ini"}));
  EXPECT_EQ(po.Read("access.ini"), "x\r\n");
}

// The names a directory holds are kept from one listing on; the program's
// own changes must keep them true.
TEST(ResolveTest, SpellingsStayTrueThroughTheProgramsOwnChanges) {
  PostOffice po;
  po.Write("Box/Old.txt", "");
  RealFileSystem fs(po.dir());
  // This look-up has to come first. It loads the listing of Box, so the later answers depend on
  // that listing being updated and not on a first reading of the disk.
  EXPECT_EQ(fs.Resolve("box/old.TXT"), "Box/Old.txt");  // listed here
  fs.Create("box/New.txt")->Close();
  EXPECT_EQ(fs.Resolve("BOX/NEW.TXT"), "Box/New.txt");
  fs.Rename("box/new.txt", "box/Moved.txt");
  // The old name must leave the listing on a rename. If it stayed, this would give "Box/New.txt",
  // a file that is gone; a name not found keeps the caller's own spelling, here "NEW.txt".
  EXPECT_EQ(fs.Resolve("box/NEW.txt"), "Box/NEW.txt");
  EXPECT_EQ(fs.Resolve("box/moved.TXT"), "Box/Moved.txt");
  fs.Remove("box/old.txt");
  EXPECT_EQ(fs.Resolve("box/OLD.txt"), "Box/OLD.txt");
  fs.MakeDirectory("box/Sub");
  EXPECT_EQ(fs.Resolve("box/SUB/x"), "Box/Sub/x");
  // Old.txt was removed above, so this append creates the file anew and its spelling, "old.TXT",
  // becomes the one that is found.
  fs.OpenAppend("box/old.TXT", Share::kAll)->Close();
  EXPECT_EQ(fs.Resolve("Box/Old.txt"), "Box/old.TXT");
  EXPECT_EQ(po.List("Box"), (std::vector<std::string>{"Moved.txt", "Sub", "old.TXT"}));
}

TEST(ResolveTest, ARemovedSpellingLeavesTheOtherFound) {
  PostOffice po;
  po.Write("Dir/a.txt", "");
  po.Write("Dir/A.TXT", "");
  RealFileSystem fs(po.dir());
  // Neither file is spelled "a.Txt", and which of the two is found is left open. The test takes
  // whichever comes back, removes it and expects the remaining one; a listing that merely forgot
  // the name would return "Dir/a.Txt".
  const std::string first = fs.Resolve("dir/a.Txt");
  fs.Remove(first);
  const std::string other = first == "Dir/a.txt" ? "Dir/A.TXT" : "Dir/a.txt";
  EXPECT_EQ(fs.Resolve("dir/a.Txt"), other);
}

// The kept directory listings follow the program's own changes: every
// name it creates, renames, links or removes resolves at once in any case.
TEST(ResolveTest, KeptListingsFollowTheProgramsOwnChanges) {
  PostOffice po;
  po.Write("Lists/old.txt", "");
  RealFileSystem fs(po.dir());
  EXPECT_EQ(fs.Resolve("LISTS\\OLD.TXT"), "Lists/old.txt");  // the listing is kept
  fs.Create("lists\\New.Ini")->Close();
  EXPECT_EQ(fs.Resolve("LISTS\\NEW.INI"), "Lists/New.Ini");
  fs.MakeDirectory("lists\\Sub");
  EXPECT_EQ(fs.Resolve("lists\\SUB\\y"), "Lists/Sub/y");
  fs.Rename("lists\\new.ini", "lists\\Moved.Ini");
  EXPECT_EQ(fs.Resolve("lists\\NEW.INI"), "Lists/NEW.INI");
  EXPECT_EQ(fs.Resolve("lists\\MOVED.INI"), "Lists/Moved.Ini");
  // A link adds a name without taking one away, so Moved.Ini must still be there beside Second.Ini
  // in the final list.
  fs.Link("lists\\moved.ini", "lists\\Second.Ini");
  EXPECT_EQ(fs.Resolve("lists\\second.INI"), "Lists/Second.Ini");
  fs.Remove("lists\\OLD.txt");
  EXPECT_EQ(fs.Resolve("lists\\OLD.TXT"), "Lists/OLD.TXT");
  // Recreated under another spelling, the name takes the new one.
  fs.OpenAppend("lists\\Old.Txt", Share::kAll)->Close();
  EXPECT_EQ(fs.Resolve("lists\\OLD.TXT"), "Lists/Old.Txt");
  EXPECT_EQ(po.List("Lists"),
            (std::vector<std::string>{"Moved.Ini", "Old.Txt", "Second.Ini", "Sub"}));
}

// The status of a file under any spelling of its name, and the failure of
// a name that is no file, as the name resolution finds them.
TEST(FileStatusTest, AnySpellingAndTheFailuresOfNamesThatAreNoFile) {
  PostOffice po;
  po.Write("00000001.INI", "abc");
  po.Write("Lists/Members.INI", "abcdef");
  std::filesystem::create_directory(po.PathOf("Dir"));
  // The link itself exists but its target does not. Status goes by the target, so the case below
  // expects the same code as for a missing file.
  std::filesystem::create_symlink("absent", po.PathOf("dangling"));
  RealFileSystem fs(po.dir());
  const struct {
    const char* name;
    int64_t size;  // or -1: the program's error code
    int code;
  } cases[] = {
      {"00000001.INI", 3, 0},
      {"00000001.ini", 3, 0},
      {"lists\\members.ini", 6, 0},
      {"Lists/Members.INI", 6, 0},
      {"missing.ini", -1, kFileNotFound},
      {"dangling", -1, kFileNotFound},
      {"dir", -1, kPathFileAccess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outcomes are checked against the same row. A size of -1 can't match a real size, so a
    // missing failure is caught in the try block, and an unexpected one by the size check in the
    // handler.
    try {
      const FileStatus status = fs.Status(c.name);
      EXPECT_EQ(static_cast<int64_t>(status.size), c.size);
    } catch (const FileError& error) {
      EXPECT_EQ(c.size, -1);
      EXPECT_EQ(error.code(), c.code);
    }
  }
  // The same file under two spellings is one file to the status.
  EXPECT_EQ(fs.Status("00000001.INI"), fs.Status("00000001.iNi"));
}

TEST(InputFileTest, LinesAreByteTransparent) {
  PostOffice po;
  // The length is given because the text holds a NUL byte, at which a plain C string would end. CR
  // LF and a lone LF both end a line, a lone CR stays in it ("c\rd"), and "last" counts as a line
  // without any end.
  po.Write("in.txt", std::string("a\r\nb\nc\rd\r\n\xe4\0z\r\n\r\nlast", 21));
  RealFileSystem fs(po.dir());
  auto in = fs.OpenRead("IN.TXT", Share::kAll);
  std::vector<std::string> lines;
  std::string line;
  while (in->ReadLine(line)) lines.push_back(line);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"a", "b", "c\rd", std::string("\xe4\0z", 3), "", "last"}));
  EXPECT_TRUE(in->AtEnd());
  EXPECT_FALSE(in->ReadLine(line));
}

TEST(InputFileTest, TellAndSeekRereadFromAPosition) {
  PostOffice po;
  std::string big(100000, 'x');
  po.Write("in.txt", "first\r\n" + big + "\r\nthird\r\n");
  RealFileSystem fs(po.dir());
  auto in = fs.OpenRead("in.txt", Share::kAll);
  std::string line;
  in->ReadLine(line);
  // The position is that of the next unread byte: five letters plus CR LF make 7, no matter how
  // much of the long second line was already fetched from the disk.
  uint64_t second = in->Tell();
  EXPECT_EQ(second, 7u);
  in->ReadLine(line);
  EXPECT_EQ(line, big);
  in->ReadLine(line);
  EXPECT_EQ(line, "third");
  // Going back from beyond the 100,000-byte line means that anything read ahead must be given up
  // or repositioned, or the next line would come from the wrong place.
  in->Seek(second);
  in->ReadLine(line);
  EXPECT_EQ(line.size(), big.size());
  in->Seek(0);
  in->ReadLine(line);
  EXPECT_EQ(line, "first");
}

// Text after a closing quote is dropped up to the comma ("x"junk gives x), blanks around a plain
// item are trimmed, and an empty line is one empty item. Commas and line breaks within quotes
// belong to the item, whereas the unquoted "Smith, Jo at PO2" splits in two.
TEST(InputFileTest, ItemsFollowTheItemRules) {
  PostOffice po;
  po.Write("items.ini",
           "\"chat\",\"News, views\",  \"x\"junk,plain  , next\r\n"
           "Smith, Jo at PO2\r\n"
           "\r\n"
           "\"multi\r\nline\",\"open");
  RealFileSystem fs(po.dir());
  auto in = fs.OpenRead("items.ini", Share::kAll);
  std::vector<std::string> items;
  std::string item;
  ItemRead result;
  while ((result = in->ReadItem(item)) == ItemRead::kItem) items.push_back(item);
  EXPECT_EQ(items, (std::vector<std::string>{"chat", "News, views", "x", "plain", "next", "Smith",
                                             "Jo at PO2", "", "multi\r\nline"}));
  EXPECT_EQ(result, ItemRead::kUnterminated);
  // A quoted item cut off by the end of the file still hands over its text; only the result tells
  // it from a whole one.
  EXPECT_EQ(item, "open");
}

TEST(FileSystemErrorsTest, MapToTheProgramCodes) {
  PostOffice po;
  RealFileSystem fs(po.dir());
  // Runs the operation inside the try block and gives the program's code of its FileError, or 0 if
  // none was thrown. Other exceptions pass through and fail the test.
  auto code_of = [](auto&& operation) {
    try {
      operation();
    } catch (const FileError& error) {
      return error.code();
    }
    return 0;
  };
  EXPECT_EQ(code_of([&] { fs.OpenRead("none.txt", Share::kAll); }), kFileNotFound);
  EXPECT_EQ(code_of([&] { fs.OpenRead("nodir\\none.txt", Share::kAll); }), kPathNotFound);
  fs.MakeDirectory("logs");
  EXPECT_EQ(code_of([&] { fs.OpenRead("logs", Share::kAll); }), kPathFileAccess);
  // 5,000 bytes is beyond what Linux takes for a single name (255) or a whole path (4,096), so the
  // name is bad rather than not found.
  EXPECT_EQ(code_of([&] { fs.OpenRead(std::string(5000, 'a'), Share::kAll); }), kBadFileName);
}

// A no-follow open reads plain files below the root in any case, and
// refuses every path that a link, a ".." or a non-regular file is on.
TEST(FileSystemNoFollowTest, LinksAnywhereBelowTheRootAreRefused) {
  PostOffice po;
  po.Write("outside.txt", "canary\r\n");
  po.Write("office/sub/plain.txt", "plain\r\n");
  po.Write("office/access.ini", "secret\r\n");
  std::filesystem::create_symlink("../outside.txt", po.PathOf("office/link.txt"));
  std::filesystem::create_symlink("sub", po.PathOf("office/dirlink"));
  std::filesystem::create_symlink("/", po.PathOf("office/sub/root"));
  std::filesystem::create_symlink("missing", po.PathOf("office/dangling"));
  // Opening a FIFO for reading normally blocks until a writer comes, so the refusal of "pipe" must
  // also come without waiting for one.
  ASSERT_EQ(::mkfifo(po.PathOf("office/pipe").c_str(), 0644), 0);
  // The root is office, one level below the PostOffice directory, so that outside.txt is a real
  // file which "../outside.txt" and link.txt would reach if followed.
  RealFileSystem fs(po.dir() + "/office");
  std::string line;
  ASSERT_TRUE(fs.OpenReadNoFollow("SUB\\Plain.TXT")->ReadLine(line));
  EXPECT_EQ(line, "plain");
  ASSERT_TRUE(fs.OpenReadNoFollow("./sub/plain.txt")->ReadLine(line));
  // The system's error is checked beside the program's code because ELOOP, EACCES and EISDIR all
  // map to kPathFileAccess. A dangling link gives ELOOP, not ENOENT, as the link itself is refused
  // whatever it points to. "sub/../access.ini" is refused although it stays below the root.
  const struct {
    const char* path;
    int os_error;
    int code;
  } refused[] = {
      {"link.txt", ELOOP, kPathFileAccess},
      {"dirlink\\plain.txt", ELOOP, kPathFileAccess},
      {"sub/root/etc/passwd", ELOOP, kPathFileAccess},
      {"dangling", ELOOP, kPathFileAccess},
      {"sub/../access.ini", EACCES, kPathFileAccess},
      {"../outside.txt", EACCES, kPathFileAccess},
      {"sub", EISDIR, kPathFileAccess},
      {"pipe", EINVAL, kBadFileName},
      {"none.txt", ENOENT, kFileNotFound},
      {"nodir/none.txt", ENOENT, kPathNotFound},
      {"access.ini/x", ENOTDIR, kPathNotFound},
  };
  for (const auto& c : refused) {
    try {
      fs.OpenReadNoFollow(c.path);
      ADD_FAILURE() << c.path << " opened";
    } catch (const FileError& error) {
      EXPECT_EQ(error.os_error(), c.os_error) << c.path;
      EXPECT_EQ(error.code(), c.code) << c.path;
    }
  }
}

TEST(FileSystemSharingTest, AHeldFileCannotBeOpenedAgainstItsSharing) {
  PostOffice po;
  RealFileSystem fs(po.dir());
  po.Write("Mailvane.exp", "Message:\r\n");
  // The returned file must stay in a variable: its hold on Mailvane.exp has to last through the
  // second open below.
  auto exported = fs.OpenRead("Mailvane.exp", Share::kDenyRead);
  // Separate open file descriptions conflict, as another process would.
  RealFileSystem other(po.dir());
  try {
    other.OpenRead("mailvane.EXP", Share::kDenyRead);
    FAIL() << "a second exclusive open succeeded";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code(), kPathFileAccess);
  }
  auto imported = fs.OpenAppend("Mailvane.imp", Share::kDenyWrite);
  // The append denies writing only. An open that wants to deny reading conflicts with it, while
  // one that shares everything goes through.
  EXPECT_THROW(other.OpenRead("Mailvane.imp", Share::kDenyRead), FileError);
  EXPECT_NO_THROW(other.OpenRead("Mailvane.imp", Share::kAll));
}

TEST(OutputFileTest, WritesLinesWithCrLfAndLongLinesWhole) {
  PostOffice po;
  RealFileSystem fs(po.dir());
  std::string long_line(200000, 'y');
  {
    auto out = fs.Create("out.txt");
    out->WriteLine("one");
    out->WriteLine(long_line);
    out->Write("raw");
    out->Close();
  }
  EXPECT_EQ(po.Read("out.txt"), "one\r\n" + long_line + "\r\nraw");
}

// A closed file gives up its buffer; whatever is written to it after that
// (short, empty or larger than the buffer) is dropped.
TEST(OutputFileTest, AClosedFileTakesNothingMore) {
  PostOffice po;
  RealFileSystem fs(po.dir());
  std::unique_ptr<OutputFile> out = fs.Create("out.txt");
  out->WriteLine("kept");
  out->Close();
  EXPECT_FALSE(out->is_open());
  out->Write("x");
  out->Write("");
  out->WriteLine("line");
  out->WriteLine("first", "second");
  out->WriteLine(std::string(300000, 'z'));
  out->Flush();
  // Closing twice is allowed and, like the Flush before it, writes nothing.
  out->Close();
  EXPECT_EQ(po.Read("out.txt"), "kept\r\n");
}

// Lines go through a buffer of their own: lines filling it, crossing its
// end and larger than it reach the file whole and in order.
TEST(OutputFileTest, LinesAroundTheBufferSizeKeepTheirBytesAndOrder) {
  PostOffice po;
  RealFileSystem fs(po.dir());
  std::unique_ptr<OutputFile> out = fs.Create("out.txt");
  std::string expected;
  const std::string item(1000, 'a');
  // Each line takes 1,006 to 1,008 bytes with its CR LF, about 302,000 in all, so line ends fall
  // at shifting places relative to the end of the buffer.
  for (int i = 0; i < 300; ++i) {
    out->WriteLine("x: ", item + std::to_string(i));
    expected += "x: " + item + std::to_string(i) + "\r\n";
  }
  const std::string large(300 * 1024, 'b');
  out->WriteLine(large);
  out->Write("tail");
  // Two empty parts write just CR LF, which completes "tail". The short pieces stand between two
  // large lines, so a large line written past the buffer without emptying it first would show up
  // out of order.
  out->WriteLine("", "");
  out->WriteLine(large, "c");
  expected += large + "\r\ntail\r\n" + large + "c\r\n";
  out->Close();
  EXPECT_EQ(po.Read("out.txt"), expected);
}

TEST(OutputFileTest, TheCapDropsTheLineThatPassesItAndEveryLaterOne) {
  PostOffice po;
  RealFileSystem fs(po.dir());
  std::unique_ptr<OutputFile> out = fs.Create("out.txt");
  out->WriteLine("before");
  // The cap counts from this call: the 8 bytes of "before" and its CR LF are not part of the 10.
  // "12345678" with CR LF fills it exactly, so even "x" no longer fits and is dropped whole.
  out->Limit(10);
  out->WriteLine("1234", "5678");  // 10 bytes: just fits
  EXPECT_FALSE(out->over_limit());
  out->WriteLine("x");
  EXPECT_TRUE(out->over_limit());
  out->Lift();
  out->WriteLine("after");
  // Lifting the cap lets lines through again but does not clear the mark, so a caller can still
  // learn afterwards that something was dropped.
  EXPECT_TRUE(out->over_limit());
  out->Close();
  EXPECT_EQ(po.Read("out.txt"), "before\r\n12345678\r\nafter\r\n");
}

}  // namespace
}  // namespace mailvane
