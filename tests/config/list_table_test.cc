#include "config/list_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::PostOffice;
using testing::TestRun;

Config TwoLists() {
  Config config;
  config.lists.resize(3);
  config.lists[0].name = "Chat";
  config.lists[0].file = "00000001";
  config.lists[1].name = "News";
  config.lists[1].file = "00000002";
  config.lists[2].name = "CHAT";
  config.lists[2].file = "00000003";
  return config;
}

TEST(ListLookupTest, LastMatchInAnyCase) {
  Trace trace;
  Config config = TwoLists();
  EXPECT_EQ(GetListNum(trace, config, "chat"), 3);
  EXPECT_EQ(GetListNum(trace, config, "news"), 2);
  EXPECT_EQ(GetListNum(trace, config, ""), 0);
  EXPECT_EQ(GetListFile(trace, config, "Chat"), "00000003");
  EXPECT_EQ(GetListFile(trace, config, ""), "00000000");
  EXPECT_EQ(GetListFile(trace, config, "none"), "");
}

// Every lookup after a removal finds what a scan of the table finds,
// whether the name index was built before the removal or not.
TEST(ListLookupTest, RemovalsKeepLookupsTrue) {
  for (const bool looked_up_first : {true, false}) {
    Trace trace;
    Config config = TwoLists();
    config.lists.emplace_back().name = "Misc";
    const auto numbers = [&] {
      std::vector<int32_t> found;
      for (const char* name : {"chat", "news", "misc"}) {
        found.push_back(GetListNum(trace, config, name));
      }
      return found;
    };
    if (looked_up_first) {
      EXPECT_EQ(numbers(), (std::vector<int32_t>{3, 2, 4}));
    }
    config.RemoveListEntry(3);  // CHAT: the last Chat is the first again
    EXPECT_EQ(numbers(), (std::vector<int32_t>{1, 2, 3})) << looked_up_first;
    config.RemoveListEntry(1);
    EXPECT_EQ(numbers(), (std::vector<int32_t>{0, 1, 2})) << looked_up_first;
    config.RemoveListEntry(2);
    EXPECT_EQ(numbers(), (std::vector<int32_t>{0, 1, 0})) << looked_up_first;
    config.lists.emplace_back().name = "Misc";
    config.ListAppended();
    EXPECT_EQ(numbers(), (std::vector<int32_t>{0, 1, 2})) << looked_up_first;
  }
}

// The index holds up over many lists: names in any case, lists added one
// by one past the index's first size, and a name changed in place
// without notice, which is found as a scan would find it.
TEST(ListLookupTest, ManyListsAddedAndANameChangedInPlace) {
  Trace trace;
  Config config;
  for (int i = 1; i <= 3000; ++i) config.lists.emplace_back().name = "List" + std::to_string(i);
  EXPECT_EQ(GetListNum(trace, config, "LIST1"), 1);
  // Numbers 3001 to 9000 repeat the names list3002 ... list4500, list1
  // ... list4500, list1.
  for (int n = 3001; n <= 9000; ++n) {
    config.lists.emplace_back().name = "list" + std::to_string(n % 4500 + 1);
    config.ListAppended();
  }
  for (int k = 1; k <= 9000; k += 7) {
    const int32_t last = k == 1 ? 9000 : k <= 4500 ? k + 4499 : 0;
    EXPECT_EQ(GetListNum(trace, config, "LiSt" + std::to_string(k)), last) << k;
  }
  config.lists[8999].name = "Renamed";  // was the last list1
  EXPECT_EQ(GetListNum(trace, config, "list1"), 4500);
  EXPECT_EQ(GetListNum(trace, config, "RENAMED"), 9000);
}

TEST(ListNameAddTest, GroupsEntriesByPostOffice) {
  PostOffice po;
  po.Write("00000001.INI", Lines({"a At X", "b At Y"}));
  TestRun t(po);
  Config config = TwoLists();
  config.lists[2].name = "Other";
  ListPlacement placement;
  EXPECT_TRUE(ListNameAdd(t.run(), config, placement, "chat", "c At x"));
  EXPECT_EQ(po.Read("00000001.INI"), Lines({"c At x", "a At X", "b At Y"}));
  EXPECT_EQ(po.Read("00000001.BAK"), Lines({"a At X", "b At Y"}));
  EXPECT_TRUE(ListNameAdd(t.run(), config, placement, "chat", "{e At X}"));
  EXPECT_EQ(po.Read("00000001.INI"), Lines({"{e At X}", "c At x", "a At X", "b At Y"}));

  // Entries of a post office with no entry yet go to the end; the next
  // one of the same post office is a plain append.
  EXPECT_TRUE(ListNameAdd(t.run(), config, placement, "chat", "d"));
  EXPECT_EQ(placement.post_office, "MAILVANE");
  std::string backup = po.Read("00000001.BAK");
  EXPECT_TRUE(ListNameAdd(t.run(), config, placement, "chat", "f"));
  EXPECT_EQ(po.Read("00000001.INI"), Lines({"{e At X}", "c At x", "a At X", "b At Y", "d", "f"}));
  EXPECT_EQ(po.Read("00000001.BAK"), backup);

  // An unknown list gets nothing; a list whose member file is missing
  // gets it created with the entry, and the log says so.
  EXPECT_FALSE(ListNameAdd(t.run(), config, placement, "none", "g"));
  t->log.Configure(4, 4, "S");
  EXPECT_TRUE(ListNameAdd(t.run(), config, placement, "news", "g"));
  EXPECT_EQ(po.Read("00000002.INI"), Lines({"g"}));
  EXPECT_NE(t.screen().find("member file 00000002.INI of list news missing - creating it"),
            std::string::npos);
  // A list without a file base takes nothing.
  config.lists[1].file.clear();
  config.ListsChanged();
  EXPECT_FALSE(ListNameAdd(t.run(), config, placement, "news", "h"));
  EXPECT_FALSE(po.Exists(".INI"));
}

// The remembered place is used only while the list keeps its member file:
// a list removed and made again under another file base, or whose member
// file went, is placed afresh.
TEST(ListNameAddTest, PlacementFollowsTheListsFile) {
  PostOffice po;
  po.Write("00000001.INI", Lines({"a At X"}));
  po.Write("00000002.INI", Lines({"b At Y"}));
  TestRun t(po);
  Config config;
  config.lists.resize(1);
  config.lists[0].name = "Chat";
  config.lists[0].file = "00000001";
  ListPlacement placement;
  ASSERT_TRUE(ListNameAdd(t.run(), config, placement, "chat", "c At Z"));
  EXPECT_EQ(placement.file_base, "00000001");

  config.lists[0].file = "00000002";
  config.ListsChanged();
  po.Write("00000001.INI", Lines({"a At X", "c At Z"}));
  ASSERT_TRUE(ListNameAdd(t.run(), config, placement, "chat", "d At Z"));
  EXPECT_EQ(po.Read("00000002.INI"), Lines({"b At Y", "d At Z"}));
  EXPECT_EQ(po.Read("00000001.INI"), Lines({"a At X", "c At Z"}));

  // The member file deleted meanwhile: created afresh, not appended to
  // a stale place.
  std::remove(po.PathOf("00000002.INI").c_str());
  ASSERT_TRUE(ListNameAdd(t.run(), config, placement, "chat", "e At Z"));
  EXPECT_EQ(po.Read("00000002.INI"), Lines({"e At Z"}));
}

}  // namespace
}  // namespace mailvane
