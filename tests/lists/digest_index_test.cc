// The digest record questions of commands: their answers as Digest.ini
// stands, whoever changed it last, and their cost on many lists.
#include "lists/digest_index.h"

#include <gtest/gtest.h>

#include "lists/digest_records.h"
#include "testing/counting_file_system.h"
#include "testing/mail_builder.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::Mail;
using testing::Messages;
using testing::PostOffice;
using testing::Strings;
using testing::TestRun;

std::string Record(const std::string& list, const std::string& address) {
  return "\"" + list + "\",\"" + address + "\",\"1F\",\"12-20-2026\"";
}

// The addresses of the list's records, in the order visited.
Strings AddressesOf(Run& run, const std::string& list) {
  Strings seen;
  ForEachDigestRecordOf(run, list, [&](std::vector<std::string>& record) {
    seen.push_back(record[1]);
    return true;
  });
  return seen;
}

TEST(DigestIndexTest, AnswersAsTheFileStandsAfterEveryKindOfChange) {
  PostOffice po;
  po.Write("Digest.ini", Lines({Record("chat", "Ann at HQ"), Record("News", "{Bo at HQ}"),
                                Record("CHAT", " [Relay at Far] "), Record("news", "Ann at HQ"),
                                "  \"Chat\" , \"Cy at HQ\",\"1\",\"12-20-2026\""}));
  TestRun t(po);
  const struct {
    const char* list;
    const char* address;
    bool found;
  } cases[] = {
      {"Chat", "ann AT hq", true},    {"chat", " Ann at HQ ", true}, {"NEWS", "bo at hq", true},
      {"chat", "relay at far", true}, {"chat", "Cy at HQ", true},    {"chat", "Bo at HQ", false},
      {"Other", "Ann at HQ", false},  {"chat", "Ann", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasDigestRecord(t.run(), c.list, c.address), c.found) << c.list << " " << c.address;
  }
  EXPECT_EQ(AddressesOf(t.run(), "CHAT"), (Strings{"Ann at HQ", " [Relay at Far] ", "Cy at HQ"}));

  // The program's own rewrite.
  EXPECT_TRUE(DigestDeleteUser(t.run(), "chat", "Ann at HQ"));
  EXPECT_FALSE(HasDigestRecord(t.run(), "chat", "Ann at HQ"));
  EXPECT_TRUE(HasDigestRecord(t.run(), "news", "Ann at HQ"));
  EXPECT_EQ(AddressesOf(t.run(), "chat"), (Strings{" [Relay at Far] ", "Cy at HQ"}));

  // A file put in its place from outside, and one cut short.
  po.Write("Digest.ini", Lines({Record("chat", "Dee at HQ")}));
  EXPECT_TRUE(HasDigestRecord(t.run(), "chat", "Dee at HQ"));
  EXPECT_FALSE(HasDigestRecord(t.run(), "chat", "Cy at HQ"));
  po.Write("Digest.ini", Lines({Record("chat", "Eve at HQ")}) + "\"chat\",\"Fay at HQ");
  EXPECT_EQ(AddressesOf(t.run(), "chat"), Strings{"Eve at HQ"});
  EXPECT_NE(t.screen().find("Warning - Bad Read on File"), std::string::npos);

  // A missing file is made empty.
  std::remove(po.PathOf("Digest.ini").c_str());
  EXPECT_FALSE(HasDigestRecord(t.run(), "chat", "Eve at HQ"));
  EXPECT_TRUE(po.Exists("Digest.ini") || po.Exists("Digest.INI"));
}

// One command mail of LISTS and REVIEW * on a post office of the lists,
// 2,000 digest records spread over them as SET DIGEST appends them; the
// bytes read from Digest.ini and the reply.
struct ListingCost {
  uint64_t digest_bytes_read;
  Strings reply;
};

ListingCost ListEveryList(int lists) {
  PostOffice po;
  po.InstallMarkerLanguage();
  std::string ini = "[Config]\r\nLastDigest=12-22-2026\r\n";
  Strings records;
  for (int i = 1; i <= lists; ++i) {
    const std::string name = "L" + std::to_string(i);
    ini += "[List " + name + "]\r\nFile=" + std::to_string(10000000 + i) +
           "\r\nType=O\r\nDescription=d\r\n";
    po.Write(std::to_string(10000000 + i) + ".INI", Lines({"Member at HQ"}));
  }
  for (int i = 0; i < 2000; ++i) {
    records.push_back(
        Record("L" + std::to_string(i % lists + 1), "R" + std::to_string(i) + " at HQ"));
  }
  records.push_back(Record("L2", "Reader at HQ"));
  po.Write("Mailvane.ini", ini);
  po.Write("Digest.ini", Lines(records));
  po.Write("Mailvane.exp", Lines(Mail("Reader at HQ", {"LISTS", "REVIEW *"})));
  testing::CountingFileSystem fs(po.dir());
  po.RunOnce(fs, "12-22-2026 10:00:00");
  const auto replies = Messages(po.Read("Mailvane.adm"));
  return {fs.BytesRead("Digest.ini"), replies.empty() ? Strings{} : replies[0]};
}

TEST(DigestIndexTest, ListingEveryListReadsTheRecordsAboutOnce) {
  const ListingCost few = ListEveryList(10);
  const ListingCost many = ListEveryList(80);
  // The same records over eight times the lists: a reading of Digest.ini
  // for each list would read eight times as much.
  EXPECT_LT(many.digest_bytes_read, 2 * few.digest_bytes_read)
      << few.digest_bytes_read << " " << many.digest_bytes_read;
  // What the reply says of them is unchanged: the reader's digest list is
  // marked, and every record of a list is listed under it.
  for (const ListingCost* cost : {&few, &many}) {
    const Strings& reply = cost->reply;
    EXPECT_NE(std::find(reply.begin(), reply.end(), "L2 +          d"), reply.end());
    EXPECT_NE(std::find(reply.begin(), reply.end(), "L1            d"), reply.end());
    EXPECT_NE(std::find(reply.begin(), reply.end(), "Reader at HQ   [<info06> 12-20-2026]"),
              reply.end());
    EXPECT_NE(std::find(reply.begin(), reply.end(), "R1999 at HQ   [<info06> 12-20-2026]"),
              reply.end());
  }
}

}  // namespace
}  // namespace mailvane
