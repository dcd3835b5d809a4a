// Whole runs checking the header of each distributed copy: one From, one
// Priority, one Subject (with the list's prefix once) and a line naming
// the lists the copy reaches, whatever the order of the posting's header.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/mail_builder.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Concat;
using testing::Lines;
using testing::Messages;
using testing::PostOffice;
using testing::Strings;

// Matches case and position exactly: a line shorter than the prefix compares unequal, so it counts
// as no match. The tests pass whole messages, contents included, which works because the posting's
// only text is "body".
int CountPrefix(const Strings& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.compare(0, prefix.size(), prefix) == 0;
  }));
}

// Stops before "Contents:", and returns the whole message if there is no such line.
Strings Header(const Strings& message) {
  return Strings(message.begin(), std::find(message.begin(), message.end(), "Contents:"));
}

// One post office serves every run of a test. Ini and Run replace their files, while member files
// stay from one run to the next, so a test writes those once.
class CopyHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override { po.InstallMarkerLanguage(); }

  void Ini(const Strings& lines) {
    // The given lines follow straight on from [Config], so settings such as AddressLimit=1 must
    // come before the first section heading among them.
    po.Write("Mailvane.ini",
             Lines(Concat({"[Config]", "LastDigest=12-22-2026", "LogLevel=4"}, lines)));
  }
  // The extra lines come last because tests repeat a key given here: Reply=List after
  // Reply=Poster, or Type=C after Type=O, and they rely on the later line deciding.
  static Strings List(const std::string& name, const std::string& file, const Strings& extra = {}) {
    return Concat({"", "[List " + name + "]", "File=" + file, "Type=O", "Archive=U", "Reply=Poster",
                   "Owner=Owen at HQ"},
                  extra);
  }
  std::vector<Strings> Run(const Strings& exported) {
    // A run adds to the import file, so it is emptied first and the messages returned are this
    // run's alone. Writing the export anew makes its messages new mail even when the text is the
    // same as before.
    po.Write("Mailvane.imp", "");
    po.Write("Mailvane.exp", Lines(exported));
    po.RunOnce();
    return Messages(po.Read("Mailvane.imp"));
  }
  static Strings Posting(const Strings& header) {
    return Concat(Concat({"Message:"}, header), {"Contents:", "Text item: ", "body"});
  }

  PostOffice po;
};

TEST_F(CopyHeaderTest, TheListsPrefixWhereverTheSubjectStandsAndOnlyOnce) {
  // With one address to a message, the two members get two messages, so the subject is checked in
  // the second batch too.
  Ini(Concat({"AddressLimit=1", "[Options]", "ForwardPrefix=#[LIST]#"}, List("Staff", "00000001")));
  po.Write("00000001.INI", Lines({"a at HQ", "b at HQ"}));
  // A bare subject gains the prefix. One that already holds it, even after "Re:" or in other
  // capitals, stays as it was.
  const struct {
    const char* subject;
    const char* copied;
  } cases[] = {
      {"coffee", "Subject: [Staff] coffee"},
      {"Re: [Staff] coffee", "Subject: Re: [Staff] coffee"},
      {"re: fwd: [STAFF] coffee", "Subject: re: fwd: [STAFF] coffee"},
  };
  for (const auto& c : cases) {
    const std::string subject = std::string("Subject: ") + c.subject;
    for (bool subject_first : {false, true}) {
      Strings header = {"From: Kim at Branch", "To: staff at Mailvane"};
      // Puts the subject either between From and To, ahead of the line that names the list, or
      // after both.
      header.insert(subject_first ? header.begin() + 1 : header.end(), subject);
      auto messages = Run(Posting(header));
      ASSERT_EQ(messages.size(), 2u) << c.subject;
      for (const Strings& m : messages) {  // every batch
        EXPECT_EQ(CountPrefix(m, "Subject: "), 1) << c.subject << subject_first;
        EXPECT_EQ(CountPrefix(m, c.copied), 1) << c.subject << subject_first;
      }
    }
  }
}

TEST_F(CopyHeaderTest, TheListsReplySettingInAnyCaseDecidesTheFrom) {
  // The From is the list's address, its owner, the postmaster, the poster or the address given as
  // the setting. A star at the end makes no difference to it.
  const struct {
    const char* reply;
    const char* from;
  } cases[] = {
      {"list", "From: Staff At Mailvane"},
      {"LIST*", "From: Staff At Mailvane"},
      {"Owner", "From: Owen at HQ"},
      {"owner*", "From: Owen at HQ"},
      {"mailvane", "From: PostMaster At Mailvane"},
      {"poster", "From: Kim at Branch"},
      {"FORWARDED*", "From: Kim at Branch"},
      {"Desk at HQ", "From: Desk at HQ"},
      {"Desk at HQ*", "From: Desk at HQ"},
  };
  po.Write("00000001.INI", Lines({"a at HQ"}));
  for (const auto& c : cases) {
    Ini(List("Staff", "00000001", {std::string("Reply=") + c.reply}));
    auto messages = Run(Posting({"From: Kim at Branch", "To: staff at Mailvane", "Subject: hi"}));
    ASSERT_EQ(messages.size(), 1u) << c.reply;
    EXPECT_EQ(CountPrefix(messages[0], "From: "), 1) << c.reply;
    EXPECT_EQ(CountPrefix(messages[0], c.from), 1) << c.reply;
  }
}

TEST_F(CopyHeaderTest, ACopyToTwoListsHasOneOfEachHeaderLine) {
  // The lists force different priorities and the posting brings a third, Low, so the result shows
  // which one wins.
  Ini(Concat(Concat({"[Options]", "ForwardPrefix=#[LIST]#"},
                    List("A", "00000001", {"Reply=List", "ForcePriority=N"})),
             List("B", "00000002", {"Reply=List", "ForcePriority=U"})));
  po.Write("00000001.INI", Lines({"a1 at HQ"}));
  po.Write("00000002.INI", Lines({"b1 at HQ"}));
  for (bool header_first : {false, true}) {
    Strings header = {"To: a at Mailvane", "Cc: b at Mailvane"};
    Strings own = {"Subject: hi", "Priority: Low"};
    header = header_first ? Concat(own, header) : Concat(header, own);
    // From leads in both orders; only the address lines and the posting's own subject and priority
    // change places.
    header.insert(header.begin(), "From: Kim at Branch");
    auto messages = Run(Posting(header));
    ASSERT_EQ(messages.size(), 1u);
    Strings lines = Header(messages[0]);
    // Sorting lets one expected list serve both orders, and comparing the whole header also
    // catches any extra line.
    std::sort(lines.begin(), lines.end());
    // The first list decides the From and the priority; the copy names
    // both lists, and records them as the lists it passed through.
    EXPECT_EQ(lines, (Strings{"*Cc: B At Mailvane", "*To: A At Mailvane", "From: A At Mailvane",
                              "Priority: Normal", "Subject: [A] hi",
                              "X-Mailvane-Lists: A At Mailvane, B At Mailvane", "bcc: a1 at HQ",
                              "bcc: b1 at HQ"}))
        << header_first;
    // Sorting lost the order, so the place of From is checked on the unsorted message.
    EXPECT_EQ(messages[0][0], "From: A At Mailvane");
  }
}

TEST_F(CopyHeaderTest, ARefusalCarriesOneSubject) {
  // Kim is not in the member file, so the closed list refuses the posting.
  Ini(Concat({"[Options]", "ForwardPrefix=#[LIST]#"}, List("Closed", "00000001", {"Type=C"})));
  po.Write("00000001.INI", Lines({"member at HQ"}));
  // The second name belongs to no list, and is refused with the same subject.
  for (const char* list : {"closed", "nolist"}) {
    for (bool subject_first : {false, true}) {
      Strings header = {"From: Kim at Branch", std::string("To: ") + list + " at Mailvane"};
      header.insert(subject_first ? header.begin() + 1 : header.end(), "Subject: Hi");
      auto messages = Run(Posting(header));
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(CountPrefix(messages[0], "Subject: "), 1) << list << subject_first;
      // With the count above, this shows that the refusal's subject replaced "Hi" instead of
      // joining it.
      EXPECT_EQ(CountPrefix(messages[0], "Subject: <clrej"), 1) << list << subject_first;
      EXPECT_EQ(CountPrefix(messages[0], "From: "), 1) << list << subject_first;
      EXPECT_EQ(CountPrefix(messages[0], "To: Kim at Branch"), 1) << list << subject_first;
    }
  }
}

}  // namespace
}  // namespace mailvane
