// Digest.ini in the order subscriptions were made: lists, kinds, periods
// and languages interleaved. Whatever stands before a record, its digest
// is the one it gets when it stands alone.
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
using testing::SplitLines;
using testing::Strings;

// An archive file of postings with these subjects.
std::string ArchiveOf(const Strings& subjects) {
  Strings lines;
  for (const std::string& subject : subjects) {
    lines = Concat(lines, {"", std::string(60, '='), "From:    Jo at HQ", "Date:    12-21-2026",
                           "Subject: " + subject, std::string(60, '-'), "text of " + subject});
  }
  return Lines(lines);
}

// Two archived lists over a month, a German reader, a gateway domain for
// the addresses with "@", and a first digest day that cuts the monthly
// periods short.
void Furnish(PostOffice& po, const Strings& records) {
  po.InstallMarkerLanguage();
  std::string german;
  for (const std::string& key : testing::ShippedKeys()) {
    german += key + "=<de:" + key + ">\r\n" + key + ":<de:" + key + ">\r\n";
  }
  po.Write("German.LRI", german);
  po.Write("access.ini", Lines({"\"Hans at HQ\",\"\",\"\",\"German\",\"X\",\"Y\""}));
  po.Write("Mailvane.ini", Lines({"[Config]", "LastDigest=12-21-2026", "FirstDigest=12-01-2026",
                                  "GateWayDomain=lists.example", "[List Chat]", "File=00000001",
                                  "Type=O", "Archive=A", "[List News]", "File=00000002", "Type=O",
                                  "Archive=A", "ForcePriority=U"}));
  po.Write("00000001/MV261202.DGT", ArchiveOf({"Start", "Plans"}));
  po.Write("00000001/MV261215.DGT", ArchiveOf({"Monday", "RE: plans"}));
  po.Write("00000001/LS261220.DGT", ArchiveOf({"Extra"}));
  po.Write("00000001/MV261221.DGT", ArchiveOf({"Budget", "Re: budget", "Party"}));
  Strings many;
  for (int i = 0; i < 25; ++i) many.push_back("News item " + std::to_string(i % 20));
  po.Write("00000002/MV261218.DGT", ArchiveOf(many));
  po.Write("00000002/MV261221.DGT", ArchiveOf({"Weather"}));
  po.Write("Digest.ini", Lines(records));
}

const Strings kInterleaved = {
    "\"chat\",\"Dee at HQ\",\"1\",\"12-20-2026\"",
    "\"news\",\"Ann at HQ\",\"1S\",\"12-20-2026\"",
    "\"chat\",\"Hans at HQ\",\"1F\",\"12-20-2026\"",
    "\"news\",\"bob@far.example\",\"7S\",\"12-14-2026\"",
    "\"chat\",\"Nos at HQ\",\"1N\",\"12-20-2026\"",
    "\"news\",\"Cy at HQ\",\"31\",\"11-20-2026\"",
    "\"chat\",\"Eve at HQ\",\"7S\",\"12-14-2026\"",
    "\"news\",\"Dan at HQ\",\"1N\",\"12-20-2026\"",
    "\"chat\",\"Fay at HQ\",\"1\",\"12-20-2026\"",
    "\"chat\",\"Gus at HQ\",\"31F\",\"11-20-2026\"",
    "\"news\",\"Hal at HQ\",\"1F\",\"12-20-2026\"",
    "\"chat\",\"Ida at HQ\",\"31N\",\"11-19-2026\"",
    "\"chat\",\"Jo at HQ\",\"31F\",\"11-19-2026\"",
    "\"news\",\"Hans at HQ\",\"7S\",\"12-14-2026\"",
    "\"chat\",\"kim@far.example\",\"7S\",\"12-14-2026\"",
    "\"chat\",\"Lu at HQ\",\"7\",\"12-20-2026\"",
    "\"chat\",\"Mo at HQ\",\"1\",\"12-20-2026\"",
    "\"news\",\"Ned at HQ\",\"31S\",\"11-20-2026\"",
    "\"chat\",\"Hans at HQ\",\"31N\",\"11-20-2026\"",
    "\"news\",\"Ann at HQ\",\"1F\",\"12-20-2026\"",
};

// The digests and Digest.ini of one run over records.
struct Outcome {
  std::vector<Strings> digests;
  Strings records;
  std::string log;
};

Outcome RunOver(const Strings& records) {
  PostOffice po;
  Furnish(po, records);
  po.RunOnce("12-22-2026 10:00:00");
  return {Messages(po.Read("Mailvane.IMP")), SplitLines(po.Read("Digest.ini")),
          po.Read("Mailvane.log")};
}

TEST(DigestBuildsTest, EachRecordGetsTheDigestItGetsAlone) {
  const Outcome all = RunOver(kInterleaved);
  ASSERT_EQ(all.records.size(), kInterleaved.size());
  size_t next = 0;
  for (size_t i = 0; i < kInterleaved.size(); ++i) {
    const Outcome alone = RunOver({kInterleaved[i]});
    EXPECT_EQ(all.records[i], alone.records.at(0)) << kInterleaved[i];
    ASSERT_LE(alone.digests.size(), 1u) << kInterleaved[i];
    if (alone.digests.empty()) continue;
    ASSERT_LT(next, all.digests.size()) << kInterleaved[i];
    EXPECT_EQ(Lines(all.digests[next]), Lines(alone.digests[0])) << kInterleaved[i];
    ++next;
  }
  EXPECT_EQ(next, all.digests.size());
  // The fixture reaches each part a digest can have.
  std::string text;
  for (const Strings& digest : all.digests) text += Lines(digest);
  for (const char* part : {"<de:digst3>", "<comm12>chat@lists.example", "Priority: Urgent",
                           "Text Item: Digest of news for 18-Dec-26", "GET chat LS261220.DGT",
                           "Subject: <digst1>  chat (11-20-2026 -> 12-21-2026)"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  // Every record is due but one (a weekly digest sent two days ago).
  EXPECT_EQ(all.digests.size(), kInterleaved.size() - 1);
}

TEST(DigestBuildsTest, TheLogSaysCacheWhenADigestFollowsOneOfItsSort) {
  // The log says a digest was built from the cache when the digest of
  // the same list, days and summary side (with topics or without) was the
  // last of that side: once among the interleaved records, four times when
  // they stand together.
  const Outcome all = RunOver(kInterleaved);
  EXPECT_EQ(CountLines(all.log, "Mailvane : Digest built from cache ..."), 1) << all.log;
  const Outcome grouped = RunOver({kInterleaved[0], kInterleaved[2], kInterleaved[8],
                                   kInterleaved[16], kInterleaved[1], kInterleaved[10]});
  EXPECT_EQ(CountLines(grouped.log, "Mailvane : Digest built from cache ..."), 4) << grouped.log;
}

}  // namespace
}  // namespace mailvane
