// The set that keeps the addresses of a posting to several lists apart:
// addresses compare without regard to case, and a full set forgets
// nothing it holds and takes nothing more, so nobody is ever left out.
#include "app/recipient_set.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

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

TEST(RecipientSetTest, AddressesOfAnyLengthAreKeptApart) {
  // Lengths around the longer length form, and addresses larger than a
  // block of the set's bytes, between many short ones.
  RecipientSet set;
  std::vector<std::string> addresses;
  for (size_t length : {1u, 254u, 255u, 256u, 70000u, 1500000u, 3u, 1048576u}) {
    addresses.push_back(std::string(length - 1, 'x') + std::to_string(addresses.size() % 10));
    for (int i = 0; i < 3000; ++i) {
      addresses.push_back("m" + std::to_string(addresses.size()) + " at HQ");
    }
  }
  for (const std::string& address : addresses) Add(set, address);
  ASSERT_FALSE(set.full());
  EXPECT_EQ(set.size(), addresses.size());
  for (const std::string& address : addresses) {
    std::string upper = address;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(Has(set, upper)) << address.size();
    EXPECT_FALSE(Has(set, address + "x")) << address.size();
  }
}

}  // namespace
}  // namespace mailvane
