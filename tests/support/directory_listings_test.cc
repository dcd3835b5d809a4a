#include "support/directory_listings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/text.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::PostOffice;

// A name in a case of its own for each number, so that looking it up in
// another case tells a case-insensitive find from an exact one.
std::string NameOf(int i) { return "Entry" + std::to_string(i) + (i % 2 ? ".Msg" : ".att"); }

TEST(DirectoryListingTest, EveryNameIsFoundInAnyCaseThroughGrowthAndRemovals) {
  DirectoryListing listing;
  const int kNames = 3000;
  for (int i = 0; i < kNames; ++i) listing.Add(NameOf(i));
  // Removing two in three grows the removed names past half the buffer,
  // which is then written anew.
  for (int i = 0; i < kNames; ++i) {
    if (i % 3 != 0) listing.Remove(NameOf(i));
  }
  // Names added after the removals take the freed slots.
  for (int i = kNames; i < kNames + 500; ++i) listing.Add(NameOf(i));
  EXPECT_EQ(listing.size(), static_cast<size_t>(kNames / 3 + 500));
  for (int i = 0; i < kNames + 500; ++i) {
    const bool kept = i % 3 == 0 || i >= kNames;
    EXPECT_EQ(listing.Find(ToUpper(NameOf(i))), kept ? NameOf(i) : "") << i;
  }
  EXPECT_FALSE(listing.ambiguous());
}

TEST(DirectoryListingTest, TheFirstSpellingStaysAndOnlyItsExactRemovalTakesItAway) {
  struct Case {
    const char* name;
    std::vector<std::string> added;
    std::vector<std::string> removed;
    std::string found;  // Find("README.TXT")
    bool ambiguous;
  };
  const Case cases[] = {
      {"one spelling", {"Readme.txt"}, {}, "Readme.txt", false},
      {"a second spelling", {"Readme.txt", "README.txt"}, {}, "Readme.txt", true},
      {"the same spelling twice", {"Readme.txt", "Readme.txt"}, {}, "Readme.txt", false},
      {"removed in another case", {"Readme.txt"}, {"readme.TXT"}, "Readme.txt", false},
      {"removed as spelled", {"Readme.txt"}, {"Readme.txt"}, "", false},
      {"a name with a NUL byte is no entry", {std::string("Readme.txt\0x", 12)}, {}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DirectoryListing listing;
    for (const std::string& name : c.added) listing.Add(name);
    for (const std::string& name : c.removed) listing.Remove(name);
    EXPECT_EQ(listing.Find("README.TXT"), c.found);
    EXPECT_EQ(listing.ambiguous(), c.ambiguous);
  }
  DirectoryListing listing;
  listing.Add("Readme.txt");
  listing.Remove("Readme.txt");
  listing.Add("ReadMe.TXT");
  EXPECT_EQ(listing.Find("readme.txt"), "ReadMe.TXT");
}

// A program that visits many directories keeps only the budget's worth of
// their listings; one let go of is read again, as the disk has it then.
TEST(DirectoryListingsTest, ManyDirectoriesStayWithinTheBudgetAndAreReadAgain) {
  PostOffice po;
  const int kDirectories = 200;
  for (int i = 0; i < kDirectories; ++i) {
    po.Write("Box" + std::to_string(i) + "/Message.Txt", "");
  }
  const auto dir = [&](int i) { return po.dir() + "/Box" + std::to_string(i) + "/"; };
  const size_t budget = 16 * 1024;
  DirectoryListings listings(budget);
  for (int i = 0; i < kDirectories; ++i) {
    EXPECT_EQ(listings.Match(dir(i), "MESSAGE.TXT"), "Message.Txt");
    EXPECT_LE(listings.Bytes(), budget);
  }
  EXPECT_LT(listings.kept(), static_cast<size_t>(kDirectories / 2));
  // The first directory's listing is gone: what changed meanwhile, by the
  // program (not seen, as the listing is not kept) or by another, shows.
  po.Write("Box0/Second.Txt", "");
  listings.Changed(dir(0), "Second.Txt", true);
  std::filesystem::remove(po.PathOf("Box0/Message.Txt"));
  EXPECT_EQ(listings.Match(dir(0), "message.txt"), "");
  EXPECT_EQ(listings.Match(dir(0), "SECOND.txt"), "Second.Txt");
  // A kept listing takes the program's own changes.
  po.Write("Box0/Third.Txt", "");
  listings.Changed(dir(0), "Third.Txt", true);
  EXPECT_EQ(listings.Match(dir(0), "third.TXT"), "Third.Txt");
  listings.Changed(dir(0), "Second.Txt", false);
  EXPECT_EQ(listings.Match(dir(0), "second.txt"), "");
}

TEST(DirectoryListingsTest, TheListingInUseIsKeptHoweverLarge) {
  PostOffice po;
  for (int i = 0; i < 300; ++i) po.Write("Big/" + NameOf(i), "");
  po.Write("Small/One.Txt", "");
  const size_t budget = 1024;
  DirectoryListings listings(budget);
  EXPECT_EQ(listings.Match(po.dir() + "/Small/", "one.txt"), "One.Txt");
  EXPECT_EQ(listings.Match(po.dir() + "/Big/", ToUpper(NameOf(7))), NameOf(7));
  EXPECT_EQ(listings.kept(), 1u);
  EXPECT_GT(listings.Bytes(), budget);
  // Made by the program, a name joins the kept listing at once, even
  // while it is over the budget.
  po.Write("Big/Late.Txt", "");
  listings.Changed(po.dir() + "/Big/", "Late.Txt", true);
  std::filesystem::remove(po.PathOf("Big/Late.Txt"));
  EXPECT_EQ(listings.Match(po.dir() + "/Big/", "LATE.TXT"), "Late.Txt");
}

}  // namespace
}  // namespace mailvane
