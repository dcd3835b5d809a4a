// The shipped language files hold every text the program looks up, in the
// forms it looks them up in.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "testing/post_office.h"

namespace mailvane {
namespace {

// Keys written as blocks (key + ":").
const char* const kBlockKeys[] = {
    "add001", "add002", "add003", "add004", "add005", "addan2", "addan8", "aget01", "aget02",
    "aget04", "aput01", "aput02", "aput03", "aput04", "chksu1", "chksu3", "chksu9",
    "clrej2", "comm03", "comm04", "comm05", "comm06", "comm07", "comm08", "comm10",
    "comm11", "comm14", "comm15", "confa1", "confa2", "confc1", "confc2", "confc3",
    "confg1", "confg2", "confg3", "confg4", "confg5", "confg6", "confn1", "confn2",
    "confn4", "confn5", "confs1", "confs3", "conft1", "conft2", "conft3", "conft4",
    "dest01", "dest02", "dest03", "dest04", "dest11", "dest12", "digst2", "digst3",
    "digst8", "digst9", "greet1", "greet2", "greet3", "grep01", "grep02", "grep03",
    "grep04", "grep06", "help01", "help02", "help03", "help04", "indx01", "indx02",
    "indx03", "indx04", "indx06", "indx07", "info02", "info05", "info10", "info11",
    "info14", "info15", "info16", "info17", "info18", "info19", "info20", "info21",
    "kill01", "kill02", "kill04", "lmt001", "lmt002", "lmt004", "lmt005", "lmt006",
    "lmt007", "list01", "list02", "list03", "proxy0", "proxy1",
    "proxy3", "proxy5", "proxy6", "recpt2", "rmdig1", "rmdig4", "rmdig5", "rmdig6",
    "stacc1", "stacc3", "stacc4", "stacc6", "starc1", "starc2", "starc3", "starc5",
    "stdes1", "stdes2", "stdes3", "stdes5", "stdig1", "stdig2", "stdig4", "stdig5",
    "stdig6", "stdig8", "stlng1", "stlng3", "stnml1", "stnml2", "stnml5", "stnml6",
    "stown1", "stown2", "stown4", "stpxy1", "stpxy2", "stpxy4", "strep1", "strep2",
    "strep4", "sttyp1", "sttyp2", "sttyp4", "sub001", "sub002", "sub004", "sub005",
    "sub006", "sub007", "sub008", "sub009", "sub010", "unsub1", "unsub4", "unsub5", "unsub7",
};

// Keys written with a parameter or returned as strings (key + "=").
const char* const kLineKeys[] = {
    "addan1", "addan3", "addan4", "addan5", "addan6", "aget03", "aput05", "chksu2",
    "chksu4", "chksu5", "chksu6", "chksu7", "chksu8", "chksu9", "clrej1", "clrej3",
    "clrej4", "clrej5", "clrej6", "comm01", "comm12", "comm13", "confn3", "confs2",
    "date01", "dest05", "dest06", "dest07", "dest08", "dest09", "dest10", "dest11",
    "dest13", "dest14", "dighdd", "dighdf", "dighds", "digst1", "digst4", "digst5",
    "digst6", "digst7", "greet1", "grep05", "indx05", "info01", "info03", "info06",
    "info07", "info08", "info09", "info12", "info13", "kill03", "lmt003", "lmt008", "proxy4", "recpt1",
    "rmdig2", "rmdig3", "stacc2", "stacc5", "starc4", "stdes4", "stdig3", "stdig7",
    "stlng2", "stnml3", "stnml4", "stown3", "stpxy3", "stpxy5", "strep3", "sttyp3",
    "sub003", "unsub2", "unsub3", "unsub6", "unsub8",
};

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
  for (const char* language : {"English", "German", "French"}) {
    Forms forms = Read(language);
    for (const char* key : kBlockKeys) EXPECT_TRUE(forms.blocks.count(key)) << language << " " << key;
    for (const char* key : kLineKeys) EXPECT_TRUE(forms.lines.count(key)) << language << " " << key;
  }
  std::set<std::string> all(std::begin(kBlockKeys), std::end(kBlockKeys));
  all.insert(std::begin(kLineKeys), std::end(kLineKeys));
  EXPECT_EQ(all.size(), 236u);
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
