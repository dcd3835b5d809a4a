/*
 * Checks three jobs on a list's member file: finding whether an address belongs to the list,
 * walking the entries, and rewriting the lines. MemberFixture sets up a post office and a run with
 * two configured lists, and a lookup goes from list name to configured file, so "chat" reads
 * 00000001.INI and then Digest.ini. ReadEntries records what ForEachMemberEntry hands to its
 * callback, so a whole reading can be compared as one vector. Warnings are looked for in the text
 * of the run's screen.
 */
#include "lists/member_file.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/text.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::PostOffice;
using testing::TestRun;

// The order of the members matters: t is built on po, and members are destroyed in reverse order,
// so the run goes away before the post office it works in.
struct MemberFixture {
  PostOffice po;
  std::unique_ptr<TestRun> t;
  MemberFixture() {
    t = std::make_unique<TestRun>(po);
    Config& config = (*t)->config;
    config.lists.resize(2);
    config.lists[0].name = "Chat";
    config.lists[0].file = "00000001";
    config.lists[1].name = "News";
    config.lists[1].file = "00000002";
  }
  Membership IsMember(const char* list, const char* address) {
    // The namespace must be named here. A plain IsMember would find this method, which hides the
    // free function of the same name and takes other parameters.
    return mailvane::IsMember(t->run(), list, address);
  }
};

// Covers how an entry matches: case is ignored, and braces, brackets or quotes around an entry
// don't count. The bare line "Smith, Jo at PO4" is two entries, so "Smith" and "Jo at PO4" are
// both members, while the quoted "Doe, Al at PO5" stays one. A digest record counts for its own
// list, which is why the "news" record makes nobody a member of "chat".
TEST(IsMemberTest, EntryFormsAndDigestRecords) {
  MemberFixture f;
  f.po.Write("00000001.INI", Lines({"{Jo Smith at PO2}", "[Relay at PO3]", "Smith, Jo at PO4",
                                    "\"Doe, Al at PO5\"", "Both At X"}));
  f.po.Write("Digest.ini", Lines({"\"chat\",\"{Di Gest At X}\",\"D\",\"01-01-1995\"",
                                  "\"chat\",\"Both At X\",\"D\",\"01-01-1995\"",
                                  "\"news\",\"Only News At X\",\"D\",\"01-01-1995\""}));
  EXPECT_EQ(f.IsMember("chat", "jo smith AT po2"), Membership::kMember);
  EXPECT_EQ(f.IsMember("chat", "relay at po3"), Membership::kMember);
  EXPECT_EQ(f.IsMember("chat", "Smith"), Membership::kMember);
  EXPECT_EQ(f.IsMember("chat", "Jo at PO4"), Membership::kMember);
  EXPECT_EQ(f.IsMember("chat", "Doe, Al at PO5"), Membership::kMember);
  EXPECT_EQ(f.IsMember("chat", "Both At X"), Membership::kMember);  // the member file first
  EXPECT_EQ(f.IsMember("CHAT", "di gest at x"), Membership::kDigestMember);
  EXPECT_EQ(f.IsMember("chat", "Only News At X"), Membership::kNotMember);
  EXPECT_EQ(f.IsMember("nolist", "Smith"), Membership::kNotMember);
}

TEST(IsMemberTest, MissingFilesAndBadReads) {
  MemberFixture f;
  // No member file: no member, without looking at Digest.ini, which stays absent.
  EXPECT_EQ(f.IsMember("news", "x"), Membership::kNotMember);
  EXPECT_FALSE(f.po.Exists("Digest.INI"));
  f.po.Write("00000001.INI", Lines({"a"}));
  EXPECT_EQ(f.IsMember("chat", "x"), Membership::kNotMember);
  // Here the member file exists but lacks the address, so the lookup went on to the digest file
  // and left one behind where there was none.
  EXPECT_TRUE(f.po.Exists("Digest.INI"));
  // The quote before b is never closed, so the text after it is no entry and the lookup answers
  // kNotMember with a warning, not with a match on the partial text.
  f.po.Write("00000001.INI", "a\r\n\"b At X");
  EXPECT_EQ(f.IsMember("chat", "b At X"), Membership::kNotMember);
  EXPECT_NE(f.t->screen().find("Mailvane : Warning - Bad Read on File In Procedure IsMember"),
            std::string::npos);
}

// What ForEachMemberEntry handed over: each entry and where it began.
struct EntrySeen {
  std::string entry;
  uint64_t start;
  bool operator==(const EntrySeen&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const EntrySeen& seen) {
    return os << '"' << seen.entry << "\" at " << seen.start;
  }
};

// Puts content in the member file and returns the entries in reading order. The callback stores an
// entry before it decides whether to go on, so the entry that reaches stop_after is still in the
// result; the default of SIZE_MAX reads to the end.
std::vector<EntrySeen> ReadEntries(MemberFixture& f, const std::string& content,
                                   size_t stop_after = SIZE_MAX) {
  f.po.Write("00000001.INI", content);
  std::unique_ptr<InputFile> in = f.t->run().fs.OpenRead("00000001.INI");
  std::vector<EntrySeen> seen;
  ForEachMemberEntry(f.t->run(), *in, [&](const std::string& entry, uint64_t start) {
    seen.push_back({entry, start});
    return seen.size() < stop_after;
  });
  return seen;
}

// A start is the offset just after the previous entry's separator, before any leading blanks. "a
// At X" and its line end take 8 bytes, so "{b At Y}" starts at 8 although its brace stands at 10;
// that line takes 14 more, which puts "Smith" at 22 and "Jo" at 28, on the blank after the comma.
TEST(ForEachMemberEntryTest, EntriesWithTheirStartsUntilTheEndOrAStop) {
  MemberFixture f;
  using Seen = std::vector<EntrySeen>;
  // Items, not lines: a comma splits, quotes keep commas and line ends.
  EXPECT_EQ(ReadEntries(f, "a At X\r\n  {b At Y}  \r\nSmith, Jo\r\n\"c,\r\nd\"\r\n"),
            (Seen{{"a At X", 0}, {"{b At Y}", 8}, {"Smith", 22}, {"Jo", 28}, {"c,\r\nd", 33}}));
  EXPECT_EQ(ReadEntries(f, ""), Seen{});
  // Each stops the reading where it says so; the start is where a later
  // reading goes on.
  EXPECT_EQ(ReadEntries(f, "a\r\nb\r\nc\r\n", 2), (Seen{{"a", 0}, {"b", 3}}));
  EXPECT_EQ(f.t->screen().find("Bad Read"), std::string::npos);
}

TEST(ForEachMemberEntryTest, AnUnterminatedQuoteIsNoEntryAndABadRead) {
  MemberFixture f;
  // The open quote runs to the end of the file, so the "c" on its own line is swallowed too and
  // "a" alone is handed over.
  EXPECT_EQ(ReadEntries(f, "a\r\n\"b At X\r\nc\r\n"), (std::vector<EntrySeen>{{"a", 0}}));
  EXPECT_NE(f.t->screen().find("Warning - Bad Read on File"), std::string::npos);
}

// A callback taking the reader's view gets what one taking a copy gets,
// with each entry's line break told, also where entries cross the read
// buffer's end.
TEST(ForEachMemberEntryTest, ViewsHandOverWhatCopiesDo) {
  MemberFixture f;
  std::string content = "a At X\r\n\"c,\r\nd\"\r\nbare\rcr At Y\r\n";
  while (content.size() < 200000) {
    content += "Member" + std::to_string(content.size()) + " at PO1  , {Held at PO2}\r\n";
  }
  content += "\"last\"";
  const std::vector<EntrySeen> copies = ReadEntries(f, content);
  // ReadEntries has left the same content in the file, so this second reading can be compared with
  // the first entry by entry.
  std::unique_ptr<InputFile> in = f.t->run().fs.OpenRead("00000001.INI");
  std::vector<EntrySeen> views;
  size_t line_breaks = 0;
  ForEachMemberEntry(f.t->run(), *in, [&](const ItemView& entry, uint64_t start) {
    views.push_back({std::string(entry.text), start});
    EXPECT_EQ(entry.line_break, HasLineBreak(entry.text)) << entry.text;
    line_breaks += entry.line_break ? 1 : 0;
    return true;
  });
  EXPECT_EQ(views, copies);
  // The two are the quoted "c,\r\nd" and the unquoted "bare\rcr At Y": a CR without LF doesn't end
  // an entry but does count as a line break.
  EXPECT_EQ(line_breaks, 2u);
  EXPECT_EQ(views.back().entry, "last");
}

TEST(RewriteMemberFileTest, ChangesLinesThroughTheBackup) {
  MemberFixture f;
  f.po.Write("00000001.INI", Lines({"a At X", "b At Y", "c At Z"}));
  // The callback decides the fate of a line: false drops it, true writes it as the callback left
  // it. The file is named without its extension; the old content ends up in the .BAK.
  RewriteMemberFile(f.t->run(), "00000001", [](std::string& line) {
    if (line == "a At X") return false;
    if (line == "b At Y") line = "{b At Y}";
    return true;
  });
  EXPECT_EQ(f.po.Read("00000001.INI"), Lines({"{b At Y}", "c At Z"}));
  EXPECT_EQ(f.po.Read("00000001.BAK"), Lines({"a At X", "b At Y", "c At Z"}));
}

}  // namespace
}  // namespace mailvane
