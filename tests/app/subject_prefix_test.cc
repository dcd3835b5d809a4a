// The subject prefix rules as a table: expansion of "#[LIST]#" and whether
// a subject carries the prefix already.
#include "app/subject_prefix.h"

#include <gtest/gtest.h>

namespace mailvane {
namespace {

// The list name replaces the word, in either case, only where brackets or parentheses stand inside
// the hash marks, and that pair is kept: "#(list)#" with chat gives "(chat)". Other text, "#LIST#"
// included, comes back as it is.
TEST(SubjectPrefixTest, ExpandsTheListPattern) {
  EXPECT_EQ(ExpandPrefix("#[LIST]#", "Staff"), "[Staff]");
  EXPECT_EQ(ExpandPrefix("#(list)#", "chat"), "(chat)");
  EXPECT_EQ(ExpandPrefix("Chat:", "Staff"), "Chat:");
  EXPECT_EQ(ExpandPrefix("#LIST#", "Staff"), "#LIST#");
  EXPECT_EQ(ExpandPrefix("", "Staff"), "");
}

// A prefix counts as present, in any case, only at the start or behind reply marks such as "Re:",
// "AW:" or "Re[2]:". "Reminder:" is no such mark, so that subject gets a second prefix. A prefix
// ending in a letter must also end a word: "Newsletter" does not carry "News".
TEST(SubjectPrefixTest, APrefixIsAddedOnce) {
  const struct {
    const char* subject;
    const char* prefix;
    const char* result;
  } cases[] = {
      {"coffee", "[Staff]", "[Staff] coffee"},
      {"[Staff] coffee", "[Staff]", "[Staff] coffee"},
      {"[staff] coffee", "[Staff]", "[staff] coffee"},
      {"Re: [Staff] coffee", "[Staff]", "Re: [Staff] coffee"},
      {"RE:[STAFF] coffee", "[Staff]", "RE:[STAFF] coffee"},
      {"Fwd: Re: [Staff] coffee", "[Staff]", "Fwd: Re: [Staff] coffee"},
      {"AW: Re[2]: [Staff] coffee", "[Staff]", "AW: Re[2]: [Staff] coffee"},
      {"Re^3: [Staff] coffee", "[Staff]", "Re^3: [Staff] coffee"},
      {"[Staff]coffee", "[Staff]", "[Staff]coffee"},
      {"Re: coffee [Staff]", "[Staff]", "[Staff] Re: coffee [Staff]"},
      {"Re: [Staffroom] coffee", "[Staff]", "[Staff] Re: [Staffroom] coffee"},
      {"Newsletter", "News", "News Newsletter"},
      {"News: today", "News:", "News: today"},
      {"Reminder: [Staff] x", "[Staff]", "[Staff] Reminder: [Staff] x"},
      {"", "[Staff]", "[Staff] "},
      {"coffee", "", "coffee"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrefixedSubject(c.subject, c.prefix), c.result) << c.subject;
  }
}

}  // namespace
}  // namespace mailvane
