// The kept entries of item files: read as the item reader reads them, used
// again only while the file is unchanged, whoever changed it, and held
// within their budget.
#include "support/entry_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/text.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::PostOffice;

std::vector<std::string> EntriesOf(const FileEntries& entries) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < entries.size(); ++i) texts.emplace_back(entries.entry(i));
  return texts;
}

TEST(FileEntriesTest, HoldsWhatTheItemReaderReadsWithItsPositions) {
  PostOffice po;
  const std::string bytes =
      "Ann at HQ\r\n  Bob at HQ  , Cy at HQ\r\n\"Dan,\r\nat HQ\" rest\r\n\r\n";
  po.Write("m.INI", bytes);
  RealFileSystem fs(po.dir());
  std::shared_ptr<const FileEntries> entries = EntryCache(1 << 20).Entries(fs, "m.INI");
  ASSERT_NE(entries, nullptr);
  std::vector<std::string> read;
  std::vector<uint64_t> starts;
  std::unique_ptr<InputFile> in = fs.OpenRead("m.INI", Share::kAll);
  std::string item;
  for (uint64_t start = in->Tell(); in->ReadItem(item) == ItemRead::kItem; start = in->Tell()) {
    read.push_back(item);
    starts.push_back(start);
  }
  EXPECT_EQ(EntriesOf(*entries), read);
  ASSERT_EQ(entries->size(), starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    EXPECT_EQ(entries->start(i), starts[i]) << i;
    EXPECT_EQ(entries->From(starts[i]), i) << i;
    // A line break makes an entry no one-line text.
    EXPECT_EQ(entries->one_line(i).has_value(), read[i].find('\n') == std::string::npos) << i;
  }
  EXPECT_EQ(entries->From(starts[1] + 1), 2u);
  EXPECT_EQ(entries->From(bytes.size()), entries->size());
  EXPECT_FALSE(entries->unterminated());
}

// Going through the kept entries from any of them hands over what reading
// the file from that entry's start hands over, line breaks told, and
// stops where the callback says.
TEST(FileEntriesTest, GoesThroughEntriesAsTheFileReadsFromEachStart) {
  PostOffice po;
  po.Write("m.INI", "Ann at HQ\r\n{Bob at HQ}  , \"Cy,\r\nat HQ\"\r\nDan\rat HQ\r\n\r\nEd at HQ");
  RealFileSystem fs(po.dir());
  std::shared_ptr<const FileEntries> entries = EntryCache(1 << 20).Entries(fs, "m.INI");
  ASSERT_NE(entries, nullptr);
  struct Seen {
    std::string text;
    bool line_break;
    uint64_t start;
    bool operator==(const Seen&) const = default;
  };
  for (size_t from = 0; from <= entries->size(); ++from) {
    SCOPED_TRACE(from);
    std::unique_ptr<InputFile> in = fs.OpenRead("m.INI", Share::kAll);
    in->Seek(from < entries->size() ? entries->start(from) : in->Length());
    std::vector<Seen> read;
    std::string scratch;
    ItemView item;
    for (uint64_t start = in->Tell(); in->ReadItem(item, scratch) == ItemRead::kItem;
         start = in->Tell()) {
      read.push_back({std::string(item.text), HasLineBreak(item.text), start});
    }
    std::vector<Seen> kept;
    EXPECT_EQ(
        entries->ForEachFrom(from,
                             [&](const ItemView& entry, uint64_t start) {
                               kept.push_back({std::string(entry.text), entry.line_break, start});
                               return true;
                             }),
        entries->size());
    EXPECT_EQ(kept, read);
  }
  // A stop: the index of the entry it stopped at.
  size_t calls = 0;
  EXPECT_EQ(entries->ForEachFrom(1, [&](const ItemView&, uint64_t) { return ++calls < 3; }), 3u);
  EXPECT_EQ(calls, 3u);
}

TEST(FileEntriesTest, NotesAQuotedEntryRunningIntoTheEnd) {
  PostOffice po;
  po.Write("m.INI", "Ann at HQ\r\n\"Bob at HQ\r\n");
  RealFileSystem fs(po.dir());
  std::shared_ptr<const FileEntries> entries = EntryCache(1 << 20).Entries(fs, "m.INI");
  ASSERT_NE(entries, nullptr);
  EXPECT_EQ(EntriesOf(*entries), std::vector<std::string>{"Ann at HQ"});
  EXPECT_TRUE(entries->unterminated());
}

// Every way the file can change between two look-ups, the program's own
// changes of the same size included (the clock's resolution can leave
// their time of change as it was).
TEST(EntryCacheTest, ReadsAFileAgainAfterAnyChange) {
  struct Case {
    const char* name;
    void (*change)(PostOffice& po, FileSystem& fs);
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"rewritten in place, same size and time of change",
       [](PostOffice& po, FileSystem& fs) {
         const auto time = std::filesystem::last_write_time(po.PathOf("m.INI"));
         fs.Create("m.INI")->WriteLine("Bob at HQ");
         std::filesystem::last_write_time(po.PathOf("m.INI"), time);
       },
       {"Bob at HQ"}},
      {"appended to",
       [](PostOffice&, FileSystem& fs) { fs.OpenAppend("m.INI")->WriteLine("Cy at HQ"); },
       {"Ann at HQ", "Cy at HQ"}},
      {"replaced by a rename",
       [](PostOffice& po, FileSystem& fs) {
         po.Write("new.INI", "Bob at HQ\r\n");
         fs.Rename("new.INI", "m.INI");
       },
       {"Bob at HQ"}},
      {"cut back", [](PostOffice&, FileSystem& fs) { fs.Truncate("m.INI", 5); }, {"Ann a"}},
      {"changed by another program",
       [](PostOffice& po, FileSystem&) {
         std::ofstream(po.PathOf("m.INI"), std::ios::binary | std::ios::app) << "Dan at HQ\r\n";
       },
       {"Ann at HQ", "Dan at HQ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostOffice po;
    po.Write("m.INI", "Ann at HQ\r\n");
    RealFileSystem fs(po.dir());
    EntryCache cache(1 << 20);
    ASSERT_NE(cache.Entries(fs, "m.INI"), nullptr);  // kept from the next reading on
    std::shared_ptr<const FileEntries> first = cache.Entries(fs, "m.INI");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.Entries(fs, "m.INI"), first);  // unchanged: the same entries
    c.change(po, fs);
    std::shared_ptr<const FileEntries> second = cache.Entries(fs, "m.INI");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(EntriesOf(*second), c.after);
  }
}

TEST(EntryCacheTest, LeavesFilesItCannotKeepToTheCaller) {
  PostOffice po;
  po.Write("big.INI", std::string(1100, 'x') + "\r\n");
  po.Write("small.INI", "Ann at HQ\r\n");
  RealFileSystem fs(po.dir());
  EntryCache cache(4096);  // a file of over 1,024 bytes is never kept
  EXPECT_EQ(cache.Entries(fs, "big.INI"), nullptr);
  EXPECT_EQ(cache.Entries(fs, "missing.INI"), nullptr);
  EXPECT_NE(cache.Entries(fs, "small.INI"), nullptr);
  EXPECT_NE(cache.Entries(fs, "small.INI"), nullptr);
  EXPECT_GT(cache.used(), 0u);
  // A kept file that is gone is no longer kept, nor used when one is made
  // in its place.
  fs.Remove("small.INI");
  EXPECT_EQ(cache.Entries(fs, "small.INI"), nullptr);
  EXPECT_EQ(cache.used(), 0u);
  po.Write("small.INI", "Bob at HQ\r\n");
  EXPECT_EQ(EntriesOf(*cache.Entries(fs, "small.INI")), std::vector<std::string>{"Bob at HQ"});
}

TEST(EntryCacheTest, StaysWithinItsBudgetDroppingTheLeastRecentlyUsed) {
  PostOffice po;
  RealFileSystem fs(po.dir());
  const size_t budget = 4096;
  EntryCache cache(budget);
  std::vector<std::shared_ptr<const FileEntries>> first;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "m" + std::to_string(i) + ".INI";
    po.Write(name, "Member" + std::to_string(i) + " at HQ\r\n");
    ASSERT_NE(cache.Entries(fs, name), nullptr);  // kept from the next reading on
    first.push_back(cache.Entries(fs, name));
    ASSERT_NE(first.back(), nullptr);
    // m0 is used all along: it stays while the others come and go.
    EXPECT_EQ(cache.Entries(fs, "m0.INI"), first[0]);
    EXPECT_LE(cache.used(), budget);
  }
  EXPECT_NE(cache.Entries(fs, "m1.INI"), first[1]);  // dropped, read again
  EXPECT_EQ(EntriesOf(*cache.Entries(fs, "m1.INI")), std::vector<std::string>{"Member1 at HQ"});
  cache.Clear();
  EXPECT_EQ(cache.used(), 0u);
  EXPECT_NE(cache.Entries(fs, "m0.INI"), first[0]);
}

// One posting to many lists reads each of their files once: none of them
// is kept, and the files the run keeps using stay.
TEST(EntryCacheTest, AFileReadOnceIsNotKeptNorPushesOutAKeptOne) {
  PostOffice po;
  RealFileSystem fs(po.dir());
  const size_t budget = 4096;
  EntryCache cache(budget);
  po.Write("m0.INI", "Member0 at HQ\r\n");
  ASSERT_NE(cache.Entries(fs, "m0.INI"), nullptr);
  EXPECT_EQ(cache.used(), 0u);
  const std::shared_ptr<const FileEntries> kept = cache.Entries(fs, "m0.INI");
  const size_t used = cache.used();
  EXPECT_GT(used, 0u);
  for (int i = 1; i < 100; ++i) {
    const std::string name = "m" + std::to_string(i) + ".INI";
    po.Write(name, "Member" + std::to_string(i) + " at HQ\r\n");
    const std::shared_ptr<const FileEntries> once = cache.Entries(fs, name);
    ASSERT_NE(once, nullptr);
    EXPECT_EQ(EntriesOf(*once), std::vector<std::string>{"Member" + std::to_string(i) + " at HQ"});
  }
  EXPECT_EQ(cache.used(), used);
  EXPECT_EQ(cache.Entries(fs, "m0.INI"), kept);
  // Read a second time, a file is kept.
  const std::shared_ptr<const FileEntries> again = cache.Entries(fs, "m7.INI");
  EXPECT_EQ(cache.Entries(fs, "m7.INI"), again);
}

}  // namespace
}  // namespace mailvane
