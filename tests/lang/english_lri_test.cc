// The shipped language files hold every text the program looks up, in the
// forms it looks them up in.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "testing/language_keys.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

// Keys the list property commands make of a prefix and a number while
// they run, which no reading of the sources can see, with their forms.
const char* const kComposedBlockKeys[] = {
    "stdes1", "stdes2", "stdes3", "stdes5", "stown1", "stown2", "stown4",
    "strep1", "strep2", "strep4", "sttyp1", "sttyp2", "sttyp4",
};
const char* const kComposedLineKeys[] = {"stdes4", "stown3", "strep3", "sttyp3"};

struct Forms {
  std::set<std::string> blocks;
  std::set<std::string> lines;  // with a non-empty text
};

Forms Read(const std::string& language) {
  std::ifstream in(std::string(MAILVANE_SOURCE_DIR) + "/resources/" + language + ".LRI",
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  Forms forms;
  for (const std::string& line : testing::SplitLines(bytes.str())) {
    if (line.size() < 7) continue;
    std::string key = line.substr(0, 6);
    for (char& c : key) c = static_cast<char>(std::tolower(c));
    if (line[6] == ':') forms.blocks.insert(key);
    if (line[6] == '=' && line.size() > 7) forms.lines.insert(key);
  }
  return forms;
}

TEST(ShippedLanguageTest, EveryLanguageHasEveryKeyInEveryForm) {
  const testing::SourceKeys keys = testing::KeysInSources();
  // The reading of the sources finds the keys of every kind of call.
  for (const char* key : {"comm10", "dighdd", "greet1", "clrej1", "recpt2", "date01"}) {
    EXPECT_TRUE(keys.All().count(key)) << key;
  }
  EXPECT_GE(keys.All().size(), 200u);
  for (const char* language : {"English", "German", "French"}) {
    Forms forms = Read(language);
    for (const std::string& key : keys.blocks) {
      EXPECT_TRUE(forms.blocks.count(key)) << language << " " << key;
    }
    for (const std::string& key : keys.lines) {
      EXPECT_TRUE(forms.lines.count(key)) << language << " " << key;
    }
    for (const std::string& key : keys.others) {
      EXPECT_TRUE(forms.blocks.count(key) || forms.lines.count(key)) << language << " " << key;
    }
    for (const char* key : kComposedBlockKeys) {
      EXPECT_TRUE(forms.blocks.count(key)) << language << " " << key;
    }
    for (const char* key : kComposedLineKeys) {
      EXPECT_TRUE(forms.lines.count(key)) << language << " " << key;
    }
  }
}

TEST(ShippedLanguageTest, FilesAreCrLfAscii) {
  for (const char* language : {"English", "German", "French"}) {
    std::ifstream in(std::string(MAILVANE_SOURCE_DIR) + "/resources/" + language + ".LRI",
                     std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    for (size_t i = 0; i < text.size(); ++i) {
      ASSERT_TRUE(static_cast<unsigned char>(text[i]) < 128) << language << " " << i;
      if (text[i] == '\n') {
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << language << " " << i;
      }
    }
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  }
}

}  // namespace
}  // namespace mailvane
