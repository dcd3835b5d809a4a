// Digests at the end of a run: which subscriptions are due, what each
// kind of digest holds, and how the subscription records move on.
#include "digest/digest_sender.h"

#include <gtest/gtest.h>

#include "support/text.h"
#include "testing/mail_builder.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Concat;
using testing::CountLines;
using testing::Lines;
using testing::Messages;
using testing::PostOffice;
using testing::Strings;

// An archive file holding postings with these subjects, the header lines
// in the order the export gives them (sender, date, subject).
std::string ArchiveOf(const Strings& subjects) {
  Strings lines;
  for (const std::string& subject : subjects) {
    // Each posting takes seven lines here. The date is 12-21-2026 in all of them, even when a test
    // stores the result as the archive of another day, so a period that takes in MV261215.DGT does
    // so by the file's name and not by this line.
    lines = Concat(lines, {"", std::string(60, '='), "From:    Jo at HQ", "Date:    12-21-2026",
                           "Subject: " + subject, std::string(60, '-'), "text of " + subject});
  }
  return Lines(lines);
}

// Googletest builds a new fixture for each test, so each one starts with its own post office. A
// test writes archives and subscription records, runs the program once and compares the digests,
// the rewritten Digest.ini and the log.
class DigestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Texts come out as their keys, such as <digst1>, so the expected digests do not depend on the
    // wording of a shipped language.
    po.InstallMarkerLanguage();
    Ini({});
  }
  void Ini(const Strings& list_extra) {
    // The extra lines must come last, since they then fall in the [List Chat] section. Every call
    // also sets LastDigest to 12-21-2026 again.
    po.Write("Mailvane.ini", Lines(Concat({"[Config]", "LastDigest=12-21-2026", "[List Chat]",
                                           "File=00000001", "Type=O", "Archive=A"},
                                          list_extra)));
  }
  void Records(const Strings& records) { po.Write("Digest.ini", Lines(records)); }
  // Runs on 12-22-2026 and returns the digests written.
  std::vector<Strings> Run() {
    po.RunOnce("12-22-2026 10:00:00");
    return Messages(po.Read("Mailvane.IMP"));
  }
  std::string Log() { return po.Read("Mailvane.log"); }

  PostOffice po;
};

// The record was last served on 12-20, so the run on 12-22 covers the one complete day after it,
// 12-21.
TEST_F(DigestTest, ADailyFullDigestOfYesterday) {
  po.Write("00000001/MV261221.DGT", ArchiveOf({"Budget", "RE: budget", "Party"}));
  Records({"\"chat\",\"Dee at HQ\",\"1\",\"12-20-2026\""});
  auto digests = Run();
  ASSERT_EQ(digests.size(), 1u);
  // "RE: budget" counts with "Budget", so three postings give two topics: the <digst4> line holds
  // 3 and 2, and topic 1 carries (2). A topic with a single posting shows no number.
  EXPECT_EQ(digests[0], (Strings{"From: chat At Mailvane",
                                 "To: Dee at HQ",
                                 "Priority: Low",
                                 "Subject: <digst1> chat (12-21-2026)",
                                 "Contents:",
                                 "^B70",
                                 "<digst3>",
                                 "",
                                 "<digst4> 3 <digst5> 2 <digst6>",
                                 "",
                                 "1.     Budget  (2)",
                                 "2.     Party",
                                 "",
                                 std::string(60, '-'),
                                 "",
                                 "Include: 00000001\\MV261221.DGT",
                                 "",
                                 "<digst7> chat 12-21-2026->12-21-2026.",
                                 std::string(60, '='),
                                 "",
                                 "<digst8>"}));
  // The bare type 1 is written back as 1F, and the date becomes the last day covered, not the day
  // of the run. Storing 12-22 would leave that day out of the next period.
  EXPECT_EQ(po.Read("Digest.ini"), Lines({"\"chat\",\"Dee at HQ\",\"1F\",\"12-21-2026\""}));
  EXPECT_NE(Log().find(" 1 digests sent"), std::string::npos);
  EXPECT_NE(Log().find("List chat Period 12-21-2026-12-21-2026 (Full)"), std::string::npos);
}

// One pass is not enough for "Re: Re[2]: budget": "Re: " goes first, then "Re[2]: ". The lead may
// hold a number, be in any case and lack the blank after its colon. All four postings then share
// the topic, shown as the first one wrote it.
TEST_F(DigestTest, ReplyLeadsAreDroppedInTurn) {
  po.Write("00000001/MV261221.DGT",
           ArchiveOf({"Budget", "Re: Re[2]: budget", "RE[3]: Budget", "re:budget"}));
  Records({"\"chat\",\"Dee at HQ\",\"1S\",\"12-20-2026\""});
  auto digests = Run();
  ASSERT_EQ(digests.size(), 1u);
  EXPECT_EQ(CountLines(Lines(digests[0]), "1.     Budget  (4)"), 1) << Lines(digests[0]);
}

// Seven days after 12-14 make the period 12-15 to 12-21. Type S comes from PostMaster and gives
// GET commands in place of the Include lines of a full digest. The LS archive of a day counts like
// its MV archive, hence 3 postings on 3 topics.
TEST_F(DigestTest, AWeeklySummaryOnlyDigest) {
  po.Write("00000001/MV261215.DGT", ArchiveOf({"Monday"}));
  po.Write("00000001/MV261220.DGT", ArchiveOf({"Saturday"}));
  po.Write("00000001/LS261220.DGT", ArchiveOf({"Extra"}));
  Records({"\"chat\",\"Wes at HQ\",\"7S\",\"12-14-2026\""});
  auto digests = Run();
  ASSERT_EQ(digests.size(), 1u);
  EXPECT_EQ(digests[0][0], "From: PostMaster At Mailvane");
  EXPECT_EQ(digests[0][3], "Subject: <digst1>  chat (12-15-2026 -> 12-21-2026)");
  const std::string text = Lines(digests[0]);
  EXPECT_EQ(CountLines(text, "GET chat MV261215.DGT"), 1);
  EXPECT_EQ(CountLines(text, "GET chat MV261220.DGT"), 1);
  EXPECT_EQ(CountLines(text, "GET chat LS261220.DGT"), 1);
  EXPECT_EQ(text.find("Include: "), std::string::npos);
  EXPECT_EQ(CountLines(text, "<digst4> 3 <digst5> 3 <digst6>"), 1);
  EXPECT_EQ(po.Read("Digest.ini"), Lines({"\"chat\",\"Wes at HQ\",\"7S\",\"12-21-2026\""}));
}

// Each record fails to get a digest for its own reason: an address in braces, one in brackets, a
// period of 7 days with only two gone by, no postings while EmptyDigest is 0, and two for a list
// that is not configured.
TEST_F(DigestTest, WhoGetsNothing) {
  Ini({"EmptyDigest=0"});
  Records({"\"chat\",\"{Sus at HQ}\",\"1\",\"12-01-2026\"",
           "\"chat\",\"[Relay at Far]\",\"1\",\"12-01-2026\"",
           "\"chat\",\"Nod at HQ\",\"7\",\"12-20-2026\"",
           "\"chat\",\"Emp at HQ\",\"1N\",\"12-10-2026\"",
           "\"gone\",\"Old at HQ\",\"1\",\"12-10-2026\"",
           "\"gone\",\"Odd at HQ\",\"1\",\"1-1-95\""});
  EXPECT_TRUE(Run().empty());
  // No date moves on, so the days without a digest stay open for a later run. The braced and
  // bracketed records keep their bare type 1, while the other bare types gain an F even though
  // nothing was sent.
  EXPECT_EQ(po.Read("Digest.ini"), Lines({"\"chat\",\"{Sus at HQ}\",\"1\",\"12-01-2026\"",
                                          "\"chat\",\"[Relay at Far]\",\"1\",\"12-01-2026\"",
                                          "\"chat\",\"Nod at HQ\",\"7F\",\"12-20-2026\"",
                                          "\"chat\",\"Emp at HQ\",\"1N\",\"12-10-2026\"",
                                          "\"gone\",\"Old at HQ\",\"1F\",\"12-10-2026\"",
                                          // An unreadable date is stored as the day it
                                          // was read as.
                                          "\"gone\",\"Odd at HQ\",\"1F\",\"01-01-1980\""}));
}

// Ini sets no EmptyDigest here, and the digest is sent all the same. Unlike with EmptyDigest=0,
// the date then moves on to 12-21.
TEST_F(DigestTest, AnEmptyDigestWhenTheListSendsThem) {
  Records({"\"chat\",\"Emp at HQ\",\"1\",\"12-10-2026\""});
  auto digests = Run();
  ASSERT_EQ(digests.size(), 1u);
  // The first six lines are the header, from From to ^B70, as in the full digest above. The period
  // shows that eleven missed days, 12-11 to 12-21, go into one daily digest.
  EXPECT_EQ(Strings(digests[0].begin() + 6, digests[0].end()),
            (Strings{"<digst2>", "", "<digst7> chat 12-11-2026->12-21-2026.", std::string(60, '='),
                     "", "<digst8>"}));
  EXPECT_EQ(po.Read("Digest.ini"), Lines({"\"chat\",\"Emp at HQ\",\"1F\",\"12-21-2026\""}));
}

// The limit lies between 18 and 19 of these postings, that is 126 and 133 lines of archive. Up to
// it the archive is not sent as a text item. A change to the text ArchiveOf writes can move both
// counts to the same side of the limit.
TEST_F(DigestTest, LargeArchivesBecomeTextItems) {
  for (int count : {18, 19}) {
    Strings subjects;
    for (int i = 0; i < count; ++i) subjects.push_back("topic " + std::to_string(i));
    po.Write("00000001/MV261221.DGT", ArchiveOf(subjects));
    // Both rounds use one post office, so the output, the record's date and LastDigest are all put
    // back. Otherwise the second round would also read the first digest, and its record would
    // already stand at 12-21.
    po.Write("Mailvane.IMP", "");
    Records({"\"chat\",\"Dee at HQ\",\"1F\",\"12-20-2026\""});
    Ini({});
    auto digests = Run();
    ASSERT_EQ(digests.size(), 1u);
    const std::string text = Lines(digests[0]);
    EXPECT_EQ(CountLines(text, "Text Item: Digest of chat for 21-Dec-26"), count == 19 ? 1 : 0)
        << count;
  }
}

// The order of the records matters. The 1N build has no summary and cannot serve the first 1F
// record, which needs its own build; the second 1F record then takes that one, so the log names
// the cache exactly once.
TEST_F(DigestTest, BuildsAreSharedButNotBetweenSummaryAndNoSummary) {
  po.Write("00000001/MV261221.DGT", ArchiveOf({"Budget"}));
  Records({"\"chat\",\"Nos at HQ\",\"1N\",\"12-20-2026\"",
           "\"chat\",\"Ful at HQ\",\"1F\",\"12-20-2026\"",
           "\"chat\",\"Two at HQ\",\"1F\",\"12-20-2026\""});
  auto digests = Run();
  ASSERT_EQ(digests.size(), 3u);
  EXPECT_EQ(CountLines(Lines(digests[0]), "<digst3>"), 0);
  EXPECT_EQ(CountLines(Lines(digests[1]), "1.     Budget"), 1);
  EXPECT_EQ(CountLines(Lines(digests[2]), "1.     Budget"), 1);
  EXPECT_EQ(CountLines(Log(), "Mailvane : Digest built from cache ..."), 1);
  EXPECT_FALSE(po.Exists("digest.$$$"));  // a work file of the build only
}

}  // namespace
}  // namespace mailvane

namespace mailvane {
namespace {

// The topic table's counting, against the plain rule it follows: a topic
// counts for the first earlier one whose text without trailing blanks is
// the topic cut to 60 characters, in any case.
TEST(TopicTableTest, CountsAsThePlainRuleOverManyTopics) {
  testing::PostOffice po;
  RealFileSystem fs(po.dir());
  // The rule trims the earlier topic but not the new one, so a topic that ends in a blank matches
  // nothing: "plans " gets its own entry beside "Plans". The two topics of 59 letters end in a
  // blank once cut to 60, and stay apart too. The z topics differ only in character 61 and become
  // one.
  std::vector<std::string> topics = {"",
                                     " ",
                                     "Plans",
                                     "PLANS",
                                     "plans ",
                                     "Plans  ",
                                     "plans",
                                     std::string(59, 'a') + " b",
                                     std::string(59, 'A') + " c",
                                     std::string(60, 'z') + "1",
                                     std::string(60, 'Z') + "2",
                                     "Tab\t",
                                     "tab\t"};
  // The numbers repeat after 1700, so topics 0 to 1299 are counted twice and the rest once, with
  // many entries between the two sightings.
  for (int i = 0; i < 3000; ++i) topics.push_back("Topic " + std::to_string(i % 1700));
  struct Plain {
    std::string text;
    int64_t count;
  };
  std::vector<Plain> expected;
  TopicTable table(fs);
  for (const std::string& topic : topics) {
    table.Count(topic);
    const std::string cut = topic.substr(0, 60);
    bool found = false;
    for (Plain& each : expected) {
      // The search stops at the first match, because the rule gives the count to the earliest
      // entry.
      if (EqualsIgnoreCase(TrimTrailingBlanks(each.text), cut)) {
        ++each.count;
        found = true;
        break;
      }
    }
    if (!found) expected.push_back({cut, 1});
  }
  table.Close();
  ASSERT_EQ(table.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table.text(i), expected[i].text) << i;
    EXPECT_EQ(table.count(i), expected[i].count) << i;
  }
  // Every topic takes a record of 64 bytes in the file, however short its text is.
  EXPECT_EQ(po.Read(std::string(kTopicFileName)).size(), 64 * expected.size());
}

}  // namespace
}  // namespace mailvane
