// Entries added in one pass land where one ListNameAdd after the other
// puts them, whatever the member file and the last placement.
#include "config/member_batch.h"

#include <gtest/gtest.h>

#include <random>

#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::PostOffice;
using testing::TestRun;

Config OneList() {
  Config config;
  config.lists.resize(1);
  config.lists[0].name = "Chat";
  config.lists[0].file = "00000001";
  return config;
}

// Each round adds the same entries to two copies of one member file, by single calls and by one
// batch call, then compares the file bytes first and the final placement after.
TEST(MemberBatchTest, PlacesEntriesAsOneByOneAdditions) {
  const std::vector<std::string> forms = {"a%d at HQ",     "b%d at Branch",   "c%d at Far",
                                          "d%d",           "{e%d at HQ}",     "[f%d at Far]",
                                          "g%d at branch", "h%d at Mailvane", ""};
  // A fixed seed makes mt19937 yield the same sequence on each run, so a failing round number can
  // be reproduced.
  std::mt19937 random(7);
  auto entry = [&](int i) {
    std::string form = forms[random() % forms.size()];
    // The empty form gives a blank line in the member file and must not reach snprintf as a
    // format.
    if (form.empty()) return form;
    char text[64];
    std::snprintf(text, sizeof text, form.c_str(), i);
    return std::string(text);
  };
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> file;
    const int lines = static_cast<int>(random() % 8);
    for (int i = 0; i < lines; ++i) file.push_back(entry(i));
    std::vector<std::string> entries;
    const int added = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < added; ++i) {
      // Numbers from 100 up keep new entries apart from the file's own, which use 0 to 6.
      std::string e = entry(100 + i);
      // A blank is replaced by a fixed text, so one batch can hold the same entry twice.
      entries.push_back(e.empty() ? "z at HQ" : e);
    }
    ListPlacement start;
    // Rounds cycle through three starts: no last placement (0, 3, ...), one for this list with its
    // name in another case (1, 4, ...), and one for a different list (2, 5, ...).
    if (round % 3 == 1) start = {"chat", "00000001", "BRANCH"};
    if (round % 3 == 2) start = {"Other", "00000002", "HQ"};

    PostOffice one_by_one;
    one_by_one.Write("00000001.INI", Lines(file));
    Config config = OneList();
    ListPlacement expected = start;
    {
      TestRun t(one_by_one);
      for (const std::string& e : entries) {
        EXPECT_TRUE(ListNameAdd(t.run(), config, expected, "Chat", e));
      }
    }
    PostOffice batch;
    batch.Write("00000001.INI", Lines(file));
    ListPlacement placement = start;
    {
      TestRun t(batch);
      ListNamesAdd(t.run(), config, placement, "Chat", entries);
    }
    ASSERT_EQ(batch.Read("00000001.INI"), one_by_one.Read("00000001.INI"))
        << "round " << round << "\n"
        << Lines(file) << "--\n"
        << Lines(entries);
    EXPECT_EQ(placement.list_name, expected.list_name) << round;
    EXPECT_EQ(placement.file_base, expected.file_base) << round;
    EXPECT_EQ(placement.post_office, expected.post_office) << round;
  }
}

}  // namespace
}  // namespace mailvane
