/*
 * Compares RewriteMemberLines, which reads a member file in blocks, with a plain loop over its
 * lines. LineByLine and Pass both read m.INI, apply the same Change, write out.INI and return an
 * Outcome with the text written, the membership found and the relay lines counted. The test
 * demands equal Outcomes for a table of awkward files, several addresses and several block sizes.
 * A new rule for lines has to go into both paths, or the comparison fails.
 */
#include "lists/member_line_pass.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lists/member_file.h"
#include "support/address.h"
#include "support/file_system.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::PostOffice;

// The change of UNSUBSCRIBE and of the mail switch together: drops the
// address's plain entries, braces its entries in "[...]" lines' company,
// and counts the relay lines it is shown.
struct Change {
  std::string address;
  int relays = 0;
  // Returns false to drop the line. The relay count comes first, so a bracketed line is counted
  // even when it is then dropped.
  bool operator()(std::string& line) {
    const std::string_view entry = TrimmedAddress(line);
    // The size test comes before front() and back(), which must not be called on an empty view.
    if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']') ++relays;
    if (EqualsIgnoreCase(EntryAddress(line), address)) return false;
    // A line that got past the test above and reads as the address in braces becomes the bare
    // address, in the spelling of the address given: "{jo at hq}" would turn into "Jo at HQ". The
    // view in entry isn't used after this change to the line.
    if (EqualsIgnoreCase(entry, "{" + address + "}")) line = address;
    return true;
  }
};

struct Outcome {
  std::string written;
  LinePassResult result;
  int relays = 0;
  bool operator==(const Outcome& o) const {
    return written == o.written && result.member == o.result.member &&
           result.exact == o.result.exact && relays == o.relays;
  }
};

// The loop the pass stands for: every line read and written again.
Outcome LineByLine(PostOffice& po, const std::string& address) {
  RealFileSystem real(po.dir());
  FileSystem& fs = real;
  std::unique_ptr<InputFile> in = fs.OpenRead("m.INI");
  std::unique_ptr<OutputFile> out = fs.Create("out.INI");
  Change change{address};
  Outcome outcome;
  std::string line;
  while (in->ReadLine(line)) {
    // Asks about membership until one line holds the address or one line can't be answered. An
    // empty optional clears exact, and from then on no further line is asked. This must come
    // before change(line), which may alter the text being asked about.
    if (!outcome.result.member && outcome.result.exact) {
      const std::optional<bool> holds = LineHoldsAddress(line, address);
      outcome.result.exact = holds.has_value();
      outcome.result.member = holds.value_or(false);
    }
    if (change(line)) out->WriteLine(line);
  }
  // The output is closed before it is read back, so that text still held in a buffer reaches the
  // file.
  out->Close();
  outcome.written = po.Read("out.INI");
  outcome.relays = change.relays;
  return outcome;
}

Outcome Pass(PostOffice& po, const std::string& address, size_t block) {
  RealFileSystem real(po.dir());
  FileSystem& fs = real;
  std::unique_ptr<InputFile> in = fs.OpenRead("m.INI");
  std::unique_ptr<OutputFile> out = fs.Create("out.INI");
  Change change{address};
  Outcome outcome;
  // The lambda refers to change itself, so the relays counted during the pass can be read from it
  // afterwards. For that count to equal the loop's, lines with "[" must reach the callback even
  // when they don't hold the address, as in the case with "[Relay at HQ]".
  outcome.result = RewriteMemberLines(
      *in, *out, address, "[", [&](std::string& line) { return change(line); }, block);
  out->Close();
  outcome.written = po.Read("out.INI");
  outcome.relays = change.relays;
  return outcome;
}

// Whatever the file holds and wherever a block ends, the pass writes what
// the line-by-line loop writes and finds what it finds.
TEST(MemberLinePassTest, WritesAndFindsWhatTheLineByLineLoopDoes) {
  const std::string long_line(300, 'x');
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"the address among plain lines, in another case",
       "Ann at HQ\r\nBob at HQ\r\njo AT hq\r\nCy at HQ\r\n"},
      {"not a member", "Ann at HQ\r\nJo at HQX\r\nXJo at HQ\r\n"},
      {"line ends of LF alone are written as CR LF", "Ann at HQ\nJo at HQ\nCy at HQ\r\n"},
      {"a last line without its line end", "Ann at HQ\r\nJo at HQ"},
      {"a last line ended by CR alone", "Ann at HQ\r\nCy at HQ\r"},
      {"a quote before the address", "Ann at HQ\r\n\"Doe, Al\"\r\nJo at HQ\r\n"},
      {"a quote after the address", "Jo at HQ\r\n\"Doe, Al\"\r\n"},
      {"entries split by commas", "Smith, Jo at HQ\r\nAnn at HQ\r\n"},
      {"wrapped entries", "{Jo at HQ}\r\n[Jo at HQ]\r\n  Jo at HQ \t\r\n"},
      {"empty lines and CR CR LF", "\r\n\r\nAnn at HQ\r\r\n\r\nJo at HQ\r\r\n"},
      {"the address twice", "Jo at HQ\r\nAnn at HQ\r\nJO AT HQ\r\n"},
      {"relay lines without the address", "[Relay at HQ]\r\nAnn at HQ\r\n [Other] \r\n"},
      {"a line longer than a block", "Ann at HQ\r\n" + long_line + "\r\nJo at HQ\r\n" + long_line},
      {"a lone CR inside a line", "Ann\rat HQ\r\nJo at HQ\r\n"},
      {"an empty file", ""},
  };
  for (const auto& c : cases) {
    // One address that many of the files hold, one that none holds, and the empty one as the edge
    // case.
    for (const std::string address : {"Jo at HQ", "Nobody at Far", ""}) {
      SCOPED_TRACE(std::string(c.name) + ", address \"" + address + "\"");
      PostOffice po;
      po.Write("m.INI", c.file);
      const Outcome expected = LineByLine(po, address);
      // A block of 1 puts a boundary between any two bytes, also between CR and LF or inside the
      // address. The line of 300 is longer than the blocks up to 64, while 1 << 20 takes any of
      // these files whole. Pass writes over out.INI each time, which is fine because expected
      // already holds its text.
      for (size_t block : {1, 2, 3, 7, 64, 1 << 20}) {
        EXPECT_EQ(Pass(po, address, block), expected) << "block " << block;
      }
    }
  }
}

}  // namespace
}  // namespace mailvane
