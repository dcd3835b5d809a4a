#include "lang/resources.h"

#include <gtest/gtest.h>

#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::PostOffice;
using testing::TestRun;

struct ResourceFixture {
  PostOffice po;
  std::unique_ptr<TestRun> t;
  explicit ResourceFixture(const std::string& english) {
    po.Write("English.LRI", english);
    t = std::make_unique<TestRun>(po);
    (*t)->language.default_file = (*t)->fs.OpenRead("English.LRI");
  }
  LanguageResources& texts() { return (*t)->language; }
  // What ResOut writes for key (block form when parameter is "") in the
  // reply language language, which it may set to the default.
  std::string Out(const char* key, std::string language = "", const char* parameter = "") {
    texts().reply_language = language;
    {
      MessageWriter out((*t)->fs.Create("out.txt"), false);
      texts().ResOut(out, key, parameter);
      out.Close();
    }
    last_language = texts().reply_language;
    return po.Read("out.txt");
  }
  std::string last_language;
};

const std::string kEnglish = Lines({
    "; comment",
    "comm04:first",
    "COMM04:second",
    "comm04:",
    "comm05:other",
    "comm04:never used",
    "stacc2=Granted level",
    "stacc2=second one-line text",
    "empty1=",
    "empty1=not empty",
    "greet1=Hello",
    "greet1:Hello,",
});

TEST(ResOutTest, BlocksOneLineTextsAndMissingKeys) {
  ResourceFixture f(kEnglish);
  EXPECT_EQ(f.Out("comm04"), Lines({"first", "second", ""}));
  EXPECT_EQ(f.last_language, "English");
  EXPECT_EQ(f.Out("stacc2", "", " OWNER"), Lines({"Granted level OWNER"}));
  EXPECT_EQ(f.Out("greet1", "", " Superuser,"), Lines({"Hello Superuser,"}));
  EXPECT_EQ(f.Out("greet1"), Lines({"Hello,"}));
  EXPECT_EQ(f.Out("nokey1"), "");
  std::string language;
  EXPECT_EQ(f.texts().ResStr("stacc2", language), "Granted level");
  EXPECT_EQ(f.texts().ResStr("empty1", language), "not empty");
  EXPECT_EQ(f.texts().ResStr("comm04", language), "");
}

// Lines of equal length, so that positions stay the same when a test puts
// another first line in place: a lookup from the cache then still finds
// the original text, a lookup from the start finds the new first line.
const std::string kCacheFile = Lines({"aaaaa1:xxxxxxxx", "stacc1:original", "stacc4:original"});
const std::string kChangedFile = Lines({"stacc1:earlier1", "stacc1:original", "stacc4:original"});

void ReopenChanged(ResourceFixture& f) {
  f.po.Write("English.LRI", kChangedFile);
  f.texts().default_file = f.t->run().fs.OpenRead("English.LRI");
}

TEST(ResOutTest, ASecondLookupStartsAtTheCachedLine) {
  ResourceFixture f(kCacheFile);
  EXPECT_EQ(f.Out("stacc1"), Lines({"original"}));
  ReopenChanged(f);
  EXPECT_EQ(f.Out("stacc1"), Lines({"original"}));
}

TEST(ResOutTest, OneCacheSlotKeepsOnlyTheLastKey) {
  ResourceFixture f(kCacheFile);
  f.texts().ResizeCache(1);
  EXPECT_EQ(f.Out("stacc1"), Lines({"original"}));
  EXPECT_EQ(f.Out("stacc4"), Lines({"original"}));  // replaces stacc1
  ReopenChanged(f);
  EXPECT_EQ(f.Out("stacc1"), Lines({"earlier1", "original"}));  // from the start
}

TEST(ResOutTest, OtherLanguagesAndFallbacks) {
  ResourceFixture f(kEnglish);
  f.po.Write("German.LRI", Lines({"comm05:andere", "stacc2=Gewaehrt"}));
  EXPECT_EQ(f.Out("comm05", "german"), Lines({"andere"}));
  EXPECT_EQ(f.last_language, "german");
  EXPECT_EQ(f.Out("comm05", "Klingon"), Lines({"other"}));
  EXPECT_EQ(f.last_language, "English");
  // A language name that is not a plain file name opens no file.
  f.po.Write("sub/Evil.LRI", Lines({"comm05:evil"}));
  EXPECT_EQ(f.Out("comm05", "sub/Evil"), Lines({"other"}));
  EXPECT_EQ(f.Out("comm05", "sub\\Evil"), Lines({"other"}));
  EXPECT_EQ(f.last_language, "English");

  // A lookup in a given language leaves the reply language alone; one in
  // the reply language remembers its fallback.
  LanguageResources& texts = f.texts();
  texts.reply_language = "Klingon";
  EXPECT_EQ(texts.ResStr("stacc2", "german"), "Gewaehrt");
  EXPECT_EQ(texts.ResStr("stacc2", "Klingon"), "Granted level");
  EXPECT_EQ(texts.reply_language, "Klingon");
  EXPECT_EQ(texts.ResStr("stacc2"), "Granted level");
  EXPECT_EQ(texts.reply_language, "English");
}

TEST(ResOutTest, NoLanguageFileAtAll) {
  PostOffice po;
  TestRun t(po);
  {
    MessageWriter out(t->fs.Create("out.txt"), false);
    t->language.ResOut(out, "comm04");
    t->language.ResOut(out, "comm05", " x");
    out.Close();
  }
  EXPECT_EQ(po.Read("out.txt"),
            Lines({std::string(kNoResourcesLine), std::string(kNoResourcesLine)}));
  EXPECT_EQ(t->language.ResStr("stacc2"), "");
}

}  // namespace
}  // namespace mailvane
