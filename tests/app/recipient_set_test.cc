// The set that keeps the addresses of a posting to several lists apart:
// addresses compare without regard to case, and a full set forgets
// nothing it holds and takes nothing more, so nobody is ever left out.
#include "app/recipient_set.h"

#include <gtest/gtest.h>

#include <string>

namespace mailvane {
namespace {

bool Has(const RecipientSet& set, const std::string& address) {
  return set.Contains(address, RecipientSet::Hash(address));
}

void Add(RecipientSet& set, const std::string& address) {
  set.Insert(address, RecipientSet::Hash(address));
}

TEST(RecipientSetTest, AddressesCompareWithoutRegardToCase) {
  RecipientSet set;
  Add(set, "Jo Smith at HQ");
  Add(set, "JO SMITH AT HQ");
  EXPECT_EQ(set.size(), 1u);
  EXPECT_TRUE(Has(set, "jo smith at hq"));
  EXPECT_FALSE(Has(set, "Jo Smith at HQ2"));
  EXPECT_FALSE(Has(set, "Jo Smith at H"));
  EXPECT_FALSE(Has(set, ""));
}

TEST(RecipientSetTest, GrowsUpToItsLimitAndKeepsWhatItHolds) {
  RecipientSet set(64 * 1024);
  int taken = 0;
  for (int i = 0; i < 20000; ++i) {
    Add(set, "member " + std::to_string(i) + " at HQ");
    if (!set.full()) taken = i + 1;
  }
  ASSERT_TRUE(set.full());
  EXPECT_GT(taken, 1000);
  EXPECT_EQ(set.size(), static_cast<size_t>(taken));
  for (int i = 0; i < 20000; ++i) {
    EXPECT_EQ(Has(set, "MEMBER " + std::to_string(i) + " AT HQ"), i < taken) << i;
  }
}

}  // namespace
}  // namespace mailvane
