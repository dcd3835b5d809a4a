// Whole runs over export files: postings, batches, filters, rejections and
// the reader's line rules, checked in the import files they leave.
#include "app/message_flow.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/post_office.h"
#include "testing/recording_file_system.h"

namespace mailvane {
namespace {

using testing::CountLines;
using testing::Lines;
using testing::Messages;
using testing::PostOffice;
using Strings = std::vector<std::string>;

// Nested calls build an ini or export file in reading order. That order matters, because a line
// belongs to the last section or message opened before it.
Strings Concat(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A list section with the settings a test needs.
Strings List(const std::string& name, const std::string& file, const Strings& extra = {}) {
  // A key in the extra lines repeats one of the defaults and takes its place by coming later, so
  // {"Type=C"} makes a closed list although Type=O stands above it.
  return Concat({"", "[List " + name + "]", "File=" + file, "Type=O", "Archive=U", "Reply=Poster",
                 "Owner=Owen at HQ"},
                extra);
}

// A posting as the export utility writes it: sender, date, recipients,
// subject.
Strings Posting(const std::string& from, const std::string& to, const std::string& subject,
                const Strings& body = {"Hello"}, const Strings& extra_headers = {}) {
  // The recipient stands before the subject here. Tests that need another order, several
  // recipients or no date write their lines out themselves.
  Strings lines = {"Message:", "From: " + from, "Date: 12-21-2026 09:00:00", "To: " + to,
                   "Subject: " + subject};
  // Extra headers go after the subject and before "Contents:", so they are met when the list line
  // has already been read.
  lines = Concat(lines, extra_headers);
  lines = Concat(lines, {"Contents:", "Text item: "});
  return Concat(lines, body);
}

// A line shorter than the prefix compares unequal and is not counted. Whatever follows the prefix
// is ignored, so "Subject: Lunch" would also count "Subject: Lunch break".
int CountPrefix(const Strings& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.compare(0, prefix.size(), prefix) == 0;
  }));
}

// A test writes the settings and member files, runs the program once over an export file and then
// looks at the import file, the admin file and the log. Tests that run several cases in one post
// office empty Mailvane.imp in between, so that copies of an earlier case are not counted again,
// and also the log where a missing or counted line matters.
class FlowTest : public ::testing::Test {
 protected:
  // With this language the program's texts show up as their keys, such as <clrej1>, so tests can
  // tell which text was used without depending on its wording.
  void SetUp() override { po.InstallMarkerLanguage(); }

  // The given lines come directly after the [Config] keys, so settings such as AddressLimit must
  // stand before the first list, whose section header ends [Config]. The file is replaced whole on
  // each call.
  void Ini(const Strings& lines) {
    po.Write("Mailvane.ini",
             Lines(Concat({"[Config]", "LastDigest=12-22-2026", "LogLevel=4"}, lines)));
  }
  void Members(const std::string& file, const Strings& members) {
    po.Write(file + ".INI", Lines(members));
  }
  // The numbers start at 1001, so the names keep four digits and one length, and a place can be
  // read off the name: m1101 is the 101st member.
  static Strings Numbered(int count, const std::string& post_office = "HQ") {
    Strings members;
    for (int i = 1; i <= count; ++i) {
      members.push_back("m" + std::to_string(1000 + i) + " at " + post_office);
    }
    return members;
  }
  // The export file is written anew for each run, and what comes back is the whole import file,
  // including anything an earlier run left in it.
  std::string Run(const Strings& exported) {
    po.Write("Mailvane.exp", Lines(exported));
    po.RunOnce();
    return po.Read("Mailvane.imp");
  }
  std::string Log() { return po.Read("Mailvane.log"); }
  // The text must be the whole rest of a log line, since the line end is part of the search.
  // Counts have a blank in front of a single digit, hence expected texts such as " 1 messages
  // received".
  bool Logged(const std::string& text) {
    return Log().find("Mailvane : " + text + "\r\n") != std::string::npos;
  }

  // googletest makes a new fixture for each test, so files are shared between the runs of one test
  // but not between tests.
  PostOffice po;
};

TEST_F(FlowTest, BatchesOfAddressLimitEachAWholeCopy) {
  Ini(Concat({"AddressLimit=100"}, List("Chat", "00000001")));
  Members("00000001", Numbered(250));
  // A posting can end at the end of the file or at the next message, and its further batches must
  // come out the same way in both cases.
  for (bool last : {true, false}) {
    Strings exported =
        Posting("Kim at Branch", "chat at Mailvane", "Lunch", {"line one", "line two"});
    if (!last) exported = Concat(exported, Posting("Al at HQ", "chat at Mailvane", "Next"));
    po.Write("Mailvane.imp", "");
    auto messages = Messages(Run(exported));
    ASSERT_EQ(messages.size(), last ? 3u : 6u);
    EXPECT_EQ(CountPrefix(messages[0], "bcc: "), 100);
    EXPECT_EQ(CountPrefix(messages[1], "bcc: "), 100);
    EXPECT_EQ(CountPrefix(messages[2], "bcc: "), 50);
    // Date and From come first in a copy, so index 2 is its first recipient. The second batch has
    // to go on with the 101st member, neither repeating nor skipping one.
    EXPECT_EQ(messages[1][2], "bcc: m1101 at HQ");
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(messages[i].back(), "line two");
      EXPECT_EQ(CountPrefix(messages[i], "Subject: Lunch"), 1);
    }
    EXPECT_TRUE(Logged(last ? " 1 messages received" : " 2 messages received"));
    EXPECT_TRUE(Logged(last ? " 1 messages distributed to 250 recipients in 3 batches."
                            : " 2 messages distributed to 500 recipients in 6 batches."));
  }
}

// Five members in batches of two make three copies of each posting, so copies 0 to 2 are Kim's and
// 3 to 5 are Al's.
TEST_F(FlowTest, EveryBatchCarriesTheWholeContentsAndItsItems) {
  Ini(Concat({"AddressLimit=2"}, List("Chat", "00000001")));
  Members("00000001", Numbered(5));
  Strings first =
      Posting("Kim at Branch", "chat at Mailvane", "One", {"> quoted", "File item: a.bin", "DA7A"});
  Strings second = Posting("Al at HQ", "chat at Mailvane", "Two", {"plain"});
  auto messages = Messages(Run(Concat(first, second)));
  ASSERT_EQ(messages.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    // The last six lines run from "Contents:" to the end. The line of 40 blanks is not in the
    // posting: it closes the file item in the copy, and must do so in the later batches too.
    Strings tail(messages[i].end() - 6, messages[i].end());
    EXPECT_EQ(tail, (Strings{"Contents:", "Text item: ", "^C71> quoted^C70", "File item: a.bin",
                             "DA7A", std::string(40, ' ')}))
        << i;
    EXPECT_EQ(messages[i + 3].back(), "plain") << i;
  }
}

TEST_F(FlowTest, ContentsTooLargeToKeepInMemoryReachEveryPass) {
  Ini(Concat({"AddressLimit=1"}, List("Chat", "00000001")));
  Members("00000001", Numbered(3));
  Strings body(30000, std::string(70, 'x'));  // about 2 MiB
  // A last line unlike the others shows that a copy runs to the end of the contents and was not
  // cut somewhere in the equal lines.
  body.back() = "the end";
  auto messages = Messages(Run(Posting("Kim at Branch", "chat at Mailvane", "big", body)));
  ASSERT_EQ(messages.size(), 3u);
  for (const Strings& copy : messages) {
    EXPECT_EQ(copy.size(), messages[0].size());
    EXPECT_EQ(copy.back(), "the end");
  }
}

// A fractional limit: each batch ends once the recipients so far reach the
// limit times the batches so far plus one.
TEST_F(FlowTest, AFractionalAddressLimitAlternatesBatchSizes) {
  // With 2.5 the batches end at the first recipient count to reach 2.5, 5, 7.5 and 10, that is
  // after 3, 5, 8 and 10 members, which gives 3, 2, 3, 2. With 0.5 a batch still takes one member,
  // and with 4 the last batch has the two that are left.
  const struct {
    const char* limit;
    std::vector<int> sizes;
  } cases[] = {
      {"2.5", {3, 2, 3, 2}},
      {"1.5", {2, 1, 2, 1, 2, 1, 1}},
      {"0.5", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"4", {4, 4, 2}},
  };
  for (const auto& c : cases) {
    Ini(Concat({std::string("AddressLimit=") + c.limit}, List("Chat", "00000001")));
    Members("00000001", Numbered(10));
    po.Write("Mailvane.imp", "");
    auto messages = Messages(Run(Posting("Kim at Branch", "chat at Mailvane", "x")));
    std::vector<int> sizes;
    // The sizes are collected in file order, so the comparison checks the alternation as well as
    // the number of batches.
    for (const Strings& copy : messages) sizes.push_back(CountPrefix(copy, "bcc: "));
    EXPECT_EQ(sizes, c.sizes) << c.limit;
  }
}

// The limit is reached at the very last member, the point where a second batch could be opened
// with nobody left to put in it.
TEST_F(FlowTest, ExactlyAddressLimitMembersIsOneBatch) {
  Ini(Concat({"AddressLimit=100"}, List("Chat", "00000001")));
  Members("00000001", Numbered(100));
  EXPECT_EQ(Messages(Run(Posting("Kim at Branch", "chat at Mailvane", "x"))).size(), 1u);
  EXPECT_TRUE(Logged(" 1 messages distributed to 100 recipients in 1 batches."));
}

TEST_F(FlowTest, LongAddressesCutABatchByItsSizeEstimate) {
  Ini(Concat({"AddressLimit=100"}, List("Chat", "00000001")));
  Strings members;
  for (int i = 0; i < 50; ++i) {
    // 90 letters, four digits and " at HQ" make 100 characters, and the number keeps the addresses
    // apart.
    members.push_back(std::string(90, 'a' + i % 26) + std::to_string(1000 + i) + " at HQ");
  }
  Members("00000001", members);  // each line adds 100 + 5
  auto messages = Messages(Run(Posting("Kim at Branch", "chat at Mailvane", "x")));
  ASSERT_EQ(messages.size(), 2u);
  // All 50 members are below AddressLimit=100, so it is the size that ends the first copy: 37
  // lines at 105 add up to 3885. The 13 others follow in a second copy.
  EXPECT_EQ(CountPrefix(messages[0], "bcc: "), 37);
  EXPECT_EQ(CountPrefix(messages[1], "bcc: "), 13);
}

TEST_F(FlowTest, TrailingSuspendedMembersMakeNoEmptyCopy) {
  Ini(Concat({"AddressLimit=2"}, List("Chat", "00000001")));
  // The batch is full after b at HQ while the file still has a line. That line is a suspended
  // member, so going on for it would give a copy without recipients.
  Members("00000001", {"a at HQ", "b at HQ", "{c at HQ}"});
  EXPECT_EQ(Messages(Run(Posting("Kim at Branch", "chat at Mailvane", "x"))).size(), 1u);
  EXPECT_TRUE(Logged(" 1 messages distributed to 2 recipients in 1 batches."));
}

TEST_F(FlowTest, ListLinesOfOneMessageTakeTheirBatchesInTurn) {
  // Each list sends to all its members once, however often the message
  // names it; a batch never holds more than AddressLimit of them,
  // whichever lines they come from.
  struct Case {
    Strings recipients;
    std::vector<Strings> copies;
    std::string totals;  // with the posting to Help that follows
  };
  // In the first case the second copy is shared: c at HQ ends Chat and x at HQ begins Help. It
  // counts as a batch of both lists, so Chat's two, Help's two and one for the posting that
  // follows give 5, although only four copies are written. In the second case the repeated lines
  // for Chat add nothing.
  const Case cases[] = {
      {{"To: chat at Mailvane", "Cc: help at Mailvane"},
       {{"bcc: a at HQ", "bcc: b at HQ"}, {"bcc: c at HQ", "bcc: x at HQ"}, {"bcc: y at HQ"}},
       " 3 messages distributed to 7 recipients in 5 batches."},
      {{"To: chat at Mailvane", "To: chat at Mailvane", "To: Chat at Mailvane"},
       {{"bcc: a at HQ", "bcc: b at HQ"}, {"bcc: c at HQ"}},
       " 2 messages distributed to 5 recipients in 3 batches."},
  };
  Ini(Concat({"AddressLimit=2"}, Concat(List("Chat", "00000001"), List("Help", "00000002"))));
  // The suspended entry stands inside the first batch, so a further batch has to count member
  // lines and not just recipients to find where it goes on.
  Members("00000001", {"a at HQ", "{s at HQ}", "b at HQ", "c at HQ"});
  Members("00000002", {"x at HQ", "y at HQ"});
  for (const Case& c : cases) {
    po.Write("Mailvane.imp", "");
    Strings exported = Concat(Concat({"Message:", "From: Kim at Branch"}, c.recipients),
                              {"Subject: s", "Contents:", "Text item: ", "Hello"});
    // The posting to Help comes last to show that the place reached in a member file does not
    // carry over: x and y are served from the start again.
    auto messages = Messages(Run(Concat(exported, Posting("Al at HQ", "help at Mailvane", "n"))));
    ASSERT_EQ(messages.size(), c.copies.size() + 1);
    for (size_t i = 0; i < c.copies.size(); ++i) {
      Strings bcc;
      for (const std::string& l : messages[i]) {
        if (l.rfind("bcc: ", 0) == 0) bcc.push_back(l);
      }
      EXPECT_EQ(bcc, c.copies[i]) << i;
      EXPECT_EQ(messages[i].back(), "Hello") << i;
    }
    EXPECT_EQ(messages.back().back(), "Hello");
    EXPECT_TRUE(Logged(" 2 messages received"));
    EXPECT_TRUE(Logged(c.totals)) << Log();
  }
}

// The member lines of each copy.
std::vector<Strings> RecipientsOfEach(const std::vector<Strings>& messages) {
  // The result has one entry for each message, an empty one where there is no "bcc: " line, so its
  // indexes stay those of the messages. The order of the lines is kept.
  std::vector<Strings> all;
  for (const Strings& m : messages) {
    Strings bcc;
    for (const std::string& l : m) {
      if (l.rfind("bcc: ", 0) == 0) bcc.push_back(l.substr(5));
    }
    all.push_back(bcc);
  }
  return all;
}

TEST_F(FlowTest, EachAddressGetsOneCopyHoweverManyOfItsListsAreNamed) {
  // Chat three times and Staff, whose members overlap Chat's in any case:
  // every address once, a member suspended in Chat gets it from Staff,
  // and the batches stay within AddressLimit.
  Ini(Concat({"AddressLimit=2"}, Concat(List("Chat", "00000001"), List("Staff", "00000002"))));
  Members("00000001", {"a at HQ", "b at HQ", "{s at HQ}", "c at HQ"});
  // "B AT HQ" and "A at hq" are already served through Chat and d at HQ stands here twice, so
  // Staff adds only s and d. The batches are a and b, then c and s, then d.
  Members("00000002", {"B AT HQ", "s at HQ", "d at HQ", "A at hq", "d at HQ"});
  Strings exported = {"Message:",
                      "From: Kim at Branch",
                      "To: chat at Mailvane",
                      "Cc: Chat at Mailvane",
                      "To: staff at Mailvane",
                      "Bcc: CHAT at Mailvane",
                      "Subject: s",
                      "Contents:",
                      "Text item: ",
                      "Hello"};
  auto messages = Messages(Run(exported));
  EXPECT_EQ(RecipientsOfEach(messages),
            (std::vector<Strings>{{"a at HQ", "b at HQ"}, {"c at HQ", "s at HQ"}, {"d at HQ"}}));
  for (const Strings& copy : messages) {
    // Chat is addressed three times but named once, and the lists stand in the order in which the
    // message first names them.
    EXPECT_EQ(CountPrefix(copy, "X-Mailvane-Lists: Chat At Mailvane, Staff At Mailvane"), 1);
    EXPECT_EQ(copy.back(), "Hello");
  }
  EXPECT_TRUE(Logged(" 1 messages received"));
  EXPECT_NE(Log().find(" to 5 recipients in "), std::string::npos) << Log();
}

TEST_F(FlowTest, ACopyNamesItsListsAndNoListDistributesItTwice) {
  // The lists line a copy carries, and what a lists line in the mail does:
  // lists of this server named in it (by name alone or at any of its post
  // offices) do not distribute the mail again; other entries are carried
  // on; the line itself is never copied.
  struct Case {
    Strings headers;  // after From:
    std::vector<Strings> recipients;
    std::string lists_line;  // of every copy
  };
  // The second to fourth cases name Chat by its full address, at this server's other post office
  // and after the recipient line, and by name alone; each time Chat is skipped. In the last case
  // Chat At Remote is a different list, so Chat does distribute. The empty entry, the Include
  // entry and the unknown Nolist are dropped, and the repeated Chat at remote is kept once.
  const Case cases[] = {
      {{"To: chat at Mailvane"},
       {{"a at HQ", "b at HQ"}, {"c at HQ"}},
       "X-Mailvane-Lists: Chat At Mailvane"},
      {{"X-Mailvane-Lists: Chat At Mailvane", "To: chat at Mailvane"}, {}, ""},
      {{"To: chat at Mailvane", "x-mailvane-lists: CHAT at listserv"}, {}, ""},
      {{"X-Mailvane-Lists: chat", "To: chat at Mailvane", "To: staff at Mailvane"},
       {{"x at HQ"}},
       "X-Mailvane-Lists: Chat At Mailvane, Staff At Mailvane"},
      {{"X-Mailvane-Lists: Chat At Remote,, staff at Elsewhere , Include: access.ini",
        "X-Mailvane-Lists: Nolist, Chat at remote", "To: chat at Mailvane"},
       {{"a at HQ", "b at HQ"}, {"c at HQ"}},
       "X-Mailvane-Lists: Chat At Mailvane, Chat At Remote, staff at Elsewhere"},
  };
  // Two post offices make both "at Mailvane" and "at listserv" addresses of this server. The first
  // one is used when a list is written into the lists line.
  Ini(Concat({"AddressLimit=2", "GateWayPO=Mailvane,ListServ"},
             Concat(List("Chat", "00000001"), List("Staff", "00000002"))));
  Members("00000001", {"a at HQ", "b at HQ", "c at HQ"});
  Members("00000002", {"x at HQ"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers[0]);
    po.Write("Mailvane.imp", "");
    // The check below also expects that the log line is missing in some cases, so an entry from an
    // earlier case must not remain.
    po.Write("Mailvane.log", "");
    Strings exported = Concat(Concat({"Message:", "From: Kim at Branch"}, c.headers),
                              {"Subject: s", "Contents:", "Text item: ", "Hello"});
    auto messages = Messages(Run(exported));
    EXPECT_EQ(RecipientsOfEach(messages), c.recipients);
    for (const Strings& copy : messages) {
      Strings lists;
      for (const std::string& l : copy) {
        // Both spellings are looked for, so a line copied over from the posting as it stood would
        // be found beside the one written for the copy.
        if (l.rfind("X-Mailvane-Lists", 0) == 0 || l.rfind("x-mailvane", 0) == 0) {
          lists.push_back(l);
        }
      }
      EXPECT_EQ(lists, Strings{c.lists_line});
      // The last header line, so that later header lines cannot hide it.
      auto contents = std::find(copy.begin(), copy.end(), "Contents:");
      ASSERT_NE(contents, copy.begin());
      EXPECT_EQ(*(contents - 1), c.lists_line);
    }
    // Two copies come only from Chat distributing to its three members. The cases with no copy or
    // just Staff's one are those in which Chat was skipped, and there the log must say so.
    EXPECT_EQ(Logged("posting has passed through the list before, not distributed "
                     "again - Chat"),
              c.recipients.size() != 2);
  }
  // A message that ends within its header, at the next message or at the
  // end of the file, still names its lists.
  for (bool last : {true, false}) {
    po.Write("Mailvane.imp", "");
    Strings exported = {"Message:", "From: Kim at Branch", "To: chat at Mailvane"};
    if (!last) exported = Concat(exported, Posting("Al at HQ", "staff at Mailvane", "n"));
    auto messages = Messages(Run(exported));
    // Chat's three members need two copies, also without a "Contents:" line, and the posting to
    // Staff adds the third message.
    ASSERT_EQ(messages.size(), last ? 2u : 3u);
    EXPECT_EQ(messages[0].back(), "X-Mailvane-Lists: Chat At Mailvane");
    EXPECT_EQ(messages[1].back(), "X-Mailvane-Lists: Chat At Mailvane");
  }
}

TEST_F(FlowTest, OneRejectionPerMessageWhateverTheBatchesAndLines) {
  // Each list line is judged on its own: a refused line neither refuses
  // the lines after it nor repeats its notice in later batches.
  const Strings orders[] = {
      {"To: nolist at Mailvane", "To: chat at Mailvane"},
      {"To: chat at Mailvane", "To: nolist at Mailvane"},
      {"To: nolist at Mailvane", "To: closed at Mailvane", "To: chat at Mailvane",
       "To: nolist at Mailvane"},
  };
  Ini(Concat({"AddressLimit=2"},
             Concat(List("Chat", "00000001"), List("Closed", "00000002", {"Type=C"}))));
  Members("00000001", Numbered(5));
  Members("00000002", {"member at HQ"});
  for (const Strings& order : orders) {
    SCOPED_TRACE(order[0] + " ...");
    po.Write("Mailvane.imp", "");
    po.Write("Mailvane.log", "");
    Strings exported = Concat(Concat({"Message:", "From: Kim at Branch"}, order),
                              {"Subject: s", "Contents:", "Text item: ", "Hello"});
    std::string imp = Run(exported);
    auto messages = Messages(imp);
    // Five members need three copies, and the notice adds no fourth: it travels in one of them,
    // the only one with a "To: Kim at Branch" line.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(CountLines(imp, "To: Kim at Branch"), 1);
    int notices = 0;
    for (const Strings& copy : messages) {
      notices += CountPrefix(copy, "Subject: <clrej");
      EXPECT_EQ(copy.back(), "Hello");
      // A list that refused the posting is none it passed through.
      EXPECT_EQ(CountLines(Lines(copy), "X-Mailvane-Lists: Chat At Mailvane"), 1);
    }
    EXPECT_EQ(notices, 1);
    // The last batch holds the fifth member alone, so the refused lines took no place in any
    // batch.
    EXPECT_EQ(RecipientsOfEach(messages).back(), Strings{"m1005 at HQ"});
    EXPECT_TRUE(Logged(" 1 messages returned (all reasons)")) << Log();
    // Logged once per refused line, not once per batch.
    EXPECT_EQ(CountLines(Log(), "Mailvane : unknown mailbox - nolist"),
              std::count(order.begin(), order.end(), "To: nolist at Mailvane"));
  }
}

TEST_F(FlowTest, AListWithoutRecipientsNeitherStopsNorLeavesACopy) {
  // An empty list line ends the message only when no list line follows;
  // a copy that never gets a recipient line leaves nothing behind, even
  // when header lines came before it.
  struct Case {
    Strings headers;
    int copies;
    std::string totals;  // with the posting to Help that follows
  };
  // In the first case the copies must begin although the first list has nobody, and Chat's three
  // members and the one of Help make 4 recipients in 3 batches. In the other two cases only the
  // posting to Help leaves anything.
  const Case cases[] = {
      {{"To: empty at Mailvane", "Subject: s", "To: chat at Mailvane"},
       2,
       " 2 messages distributed to 4 recipients in 3 batches."},
      {{"Subject: s", "To: empty at Mailvane"},
       0,
       " 1 messages distributed to 1 recipients in 1 batches."},
      {{"To: empty at Mailvane", "Subject: s", "To: empty at Mailvane"},
       0,
       " 1 messages distributed to 1 recipients in 1 batches."},
  };
  Ini(Concat({"AddressLimit=2"}, Concat(Concat(List("Chat", "00000001"), List("Empty", "00000002")),
                                        List("Help", "00000003"))));
  Members("00000001", {"a at HQ", "b at HQ", "c at HQ"});
  Members("00000002", {"{s at HQ}"});
  Members("00000003", {"x at HQ"});
  for (const Case& c : cases) {
    po.Write("Mailvane.imp", "");
    Strings exported = Concat(Concat({"Message:", "From: Kim at Branch"}, c.headers),
                              {"Contents:", "Text item: ", "Hello"});
    auto messages = Messages(Run(Concat(exported, Posting("Al at HQ", "help at Mailvane", "n"))));
    ASSERT_EQ(messages.size(), static_cast<size_t>(c.copies) + 1);
    for (int i = 0; i < c.copies; ++i) {
      // The subject was read between the empty list and Chat, before any recipient was written. It
      // must still be in both copies, once.
      EXPECT_EQ(CountPrefix(messages[i], "Subject: s"), 1) << i;
      EXPECT_EQ(messages[i].back(), "Hello") << i;
    }
    // The message after a dropped copy must start clean, with its own recipient.
    EXPECT_EQ(CountPrefix(messages.back(), "bcc: x at HQ"), 1);
    EXPECT_TRUE(Logged(c.totals)) << Log();
  }
}

TEST_F(FlowTest, ADateAfterTheListLineStaysWithItsOwnMessage) {
  Ini(Concat({"AddressLimit=2"}, List("Chat", "00000001")));
  Members("00000001", {"a at HQ", "b at HQ", "c at HQ"});
  // The first message has its date after the recipient line and the second has none. Three members
  // in batches of two give two copies each, so copies 0 and 1 must have the date once and copies 2
  // and 3 not at all.
  auto messages = Messages(
      Run({"Message:", "From: Kim at Branch", "To: chat at Mailvane", "Date: 12-21-2026 09:00:00",
           "Subject: one", "Contents:", "Text item: ", "x", "Message:", "From: Al at HQ",
           "To: chat at Mailvane", "Subject: two", "Contents:", "Text item: ", "y"}));
  ASSERT_EQ(messages.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(CountPrefix(messages[i], "Date: 12-21-2026 09:00:00"), i < 2 ? 1 : 0) << i;
  }
}

TEST_F(FlowTest, OneReceiptForAPostingInThreeBatches) {
  Ini(Concat({"AddressLimit=2"}, List("Chat", "00000001")));
  Members("00000001", Numbered(5));
  std::string imp =
      Run(Posting("Kim at Branch", "chat at Mailvane", "Lunch", {"x"}, {"RECEIPT REQUESTED"}));
  // The request is met anew in each of the three batches, and yet only one receipt may be written.
  EXPECT_EQ(Messages(imp).size(), 3u);
  EXPECT_EQ(CountLines(imp, "RECEIPT REQUESTED"), 0);  // DenyReceipt
  auto receipts = Messages(po.Read("Mailvane.adm"));
  ASSERT_EQ(receipts.size(), 1u);
  // Index 2 is the receipt's date and is not compared. The text starts at index 6, after the
  // priority and the "Contents:" line.
  EXPECT_EQ(receipts[0][0], "From: PostMaster At Mailvane");
  EXPECT_EQ(receipts[0][1], "To: Kim at Branch");
  EXPECT_EQ(receipts[0][3], "Subject: <recpt1> Chat");
  EXPECT_EQ(Strings(receipts[0].begin() + 6, receipts[0].end()),
            (Strings{"^B70", "<greet3>", "", "Lunch", "-----", "", "<recpt2>", "", "<greet2>"}));
  EXPECT_TRUE(Logged(" 1 messages receipted"));
}

TEST_F(FlowTest, OneReceiptPerMessageHoweverOftenAskedAndWhereverAsked) {
  Ini(Concat({"AddressLimit=2"}, Concat(List("Chat", "00000001"), List("Help", "00000002"))));
  Members("00000001", Numbered(3));
  Members("00000002", Numbered(3, "Branch"));
  // The posting asks in three spellings, before, between and after the list lines, and goes to two
  // lists in several batches. It still counts as one receipt.
  Run({"Message:", "From: Kim at Branch", "RECEIPT REQUESTED", "To: chat at Mailvane", "RRQ",
       "To: help at Mailvane", "Receipt requested", "Subject: s", "Contents:", "Text item: ", "x"});
  EXPECT_EQ(Messages(po.Read("Mailvane.adm")).size(), 1u);
  EXPECT_TRUE(Logged(" 1 messages receipted"));
}

TEST_F(FlowTest, AcknowledgeAndRelayEntries) {
  Ini(Concat(List("Chat", "00000001"), List("Echo", "00000002", {"Acknowledge=1"})));
  // Besides two plain members the file has a suspended one, a relay entry in square brackets and
  // an empty line. The suspended entry and the empty line give no recipient on either list.
  Strings members = {"Jo at HQ", "{Pat at HQ}", "[Relay at Remote]", "", "Al at HQ"};
  Members("00000001", members);
  Members("00000002", members);
  auto messages = Messages(Run(Concat(Concat(Posting("Jo at HQ", "chat at Mailvane", "a"),
                                             Posting("Jo at HQ", "echo at Mailvane", "b")),
                                      Concat(Posting("Sam at Remote", "chat at Mailvane", "c"),
                                             Posting("Lee at REMOTE", "chat at Mailvane", "d")))));
  ASSERT_EQ(messages.size(), 4u);
  auto recipients = [](const Strings& m) {
    Strings out;
    for (const std::string& l : m) {
      if (l.rfind("bcc: ", 0) == 0) out.push_back(l.substr(5));
    }
    return out;
  };
  // Jo is the poster and gets no copy from Chat, but does from Echo, where Acknowledge=1 is the
  // only difference. In the third posting Sam writes from Remote, so the relay entry for Remote is
  // left out and Jo gets a copy.
  EXPECT_EQ(recipients(messages[0]), (Strings{"Relay at Remote", "Al at HQ"}));
  EXPECT_EQ(recipients(messages[1]), (Strings{"Jo at HQ", "Relay at Remote", "Al at HQ"}));
  EXPECT_EQ(recipients(messages[2]), (Strings{"Jo at HQ", "Al at HQ"}));
  // The relay's post office is the poster's in any case.
  EXPECT_EQ(recipients(messages[3]), (Strings{"Jo at HQ", "Al at HQ"}));
}

TEST_F(FlowTest, ReplyToTheListWithItsRecipientLine) {
  // CopyMethod=C is added after the list's lines and so still belongs to its section, which is why
  // the recipient below stands as "cc: a at HQ".
  Ini(Concat(List("Chat", "00000001", {"Reply=List*"}), {"CopyMethod=C"}));
  Members("00000001", {"a at HQ"});
  Strings to_order = {"Message:",
                      "From: Kim at Branch",
                      "Date: 12-21-2026 09:00:00",
                      "To: chat at Mailvane",
                      "Subject: Hi",
                      "Priority: Urgent",
                      "Contents:",
                      "Text item: ",
                      "body"};
  Strings bcc_order = to_order;
  // Index 3 is the recipient line, so the two postings differ only in how the list is addressed.
  bcc_order[3] = "Bcc: chat at Mailvane";
  auto messages = Messages(Run(Concat(to_order, bcc_order)));
  ASSERT_EQ(messages.size(), 2u);
  // One From, the list's, and the list's priority in place of the poster's.
  EXPECT_EQ(messages[0],
            (Strings{"Date: 12-21-2026 09:00:00", "From: Chat At Mailvane", "cc: a at HQ",
                     "Priority: Low", "*To: Chat At Mailvane", "Subject: Hi",
                     "X-Mailvane-Lists: Chat At Mailvane", "Contents:", "Text item: ", "body"}));
  // A list addressed blind is named as the copy's To all the same.
  EXPECT_EQ(CountPrefix(messages[1], "*To: Chat At Mailvane"), 1);
  EXPECT_EQ(CountPrefix(messages[1], "From: "), 1);
}

TEST_F(FlowTest, ThePostersPriorityGivesWayToTheListsOwn) {
  Ini(Concat(List("Chat", "00000001", {"ForcePriority=N"}), {}));
  Members("00000001", {"a at HQ"});
  auto messages =
      Messages(Run(Posting("Kim at Branch", "chat at Mailvane", "x", {"b"}, {"Priority: Urgent"})));
  ASSERT_EQ(messages.size(), 1u);
  // The first count shows that the poster's line is gone and the second that the remaining one is
  // the list's: ForcePriority=N is written as "Priority: Normal".
  EXPECT_EQ(CountPrefix(messages[0], "Priority: "), 1);
  EXPECT_EQ(CountPrefix(messages[0], "Priority: Normal"), 1);
}

TEST_F(FlowTest, AClosedListsPostingGoesToItsModerators) {
  // Kim is no member of ABC-L, which would normally mean a refusal. The list ABC-approval of
  // Type=A makes the difference: the posting goes there instead of back to the poster.
  Ini(Concat(List("ABC-L", "00000001", {"Type=C"}), List("ABC-approval", "00000002", {"Type=A"})));
  Members("00000001", {"member at HQ"});
  Members("00000002", {"moderator at HQ"});
  auto messages = Messages(Run(Posting("Kim at Branch", "abc-l at Mailvane", "x")));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(CountLines(Lines(messages[0]), "bcc: moderator at HQ"), 1);
  EXPECT_EQ(CountPrefix(messages[0], "bcc: "), 1);
  // The copy has passed through the moderators' list only.
  EXPECT_EQ(CountLines(Lines(messages[0]), "X-Mailvane-Lists: ABC-approval At Mailvane"), 1);
  EXPECT_TRUE(Logged("destination ABC-approval"));
}

TEST_F(FlowTest, RejectionsForClosedAndUnknownLists) {
  Ini(List("Closed", "00000001", {"Type=C"}));
  Members("00000001", {"member at HQ"});
  auto messages = Messages(Run(Concat(Posting("Kim at Branch", "closed at Mailvane", "Hi"),
                                      Posting("Kim at Branch", "nolist at Mailvane", "Yo"))));
  ASSERT_EQ(messages.size(), 2u);
  // There is no approval list here, so the posting itself goes back: its date, recipient, subject
  // and text are kept, with <clrej1> before the subject and the poster as the new recipient. An
  // unknown list gets <clrej3> in the same place.
  EXPECT_EQ(messages[0],
            (Strings{"Date: 12-21-2026 09:00:00", "*To: closed at Mailvane", "Subject: <clrej1> Hi",
                     "From: PostMaster At Mailvane", "Priority: Low", "To: Kim at Branch",
                     "Contents:", "Text item: ", "Hello"}));
  EXPECT_EQ(messages[1][1], "*To: nolist at Mailvane");
  EXPECT_EQ(messages[1][2], "Subject: <clrej3> Yo");
  EXPECT_TRUE(Logged("bad send to closed list - Closed"));
  EXPECT_TRUE(Logged("by user Kim at Branch"));
  EXPECT_TRUE(Logged("unknown mailbox - nolist"));
  EXPECT_TRUE(Logged(" 2 messages returned (all reasons)"));
}

TEST_F(FlowTest, KillSubjectsAreAnchoredByTheirMarks) {
  // The mark #{ ties an entry to the start of the subject, so "Unsubscribe me" is refused while
  // "Please unsubscribe me" goes out. The entry money has no mark and is found in the middle of
  // "Make MONEY fast". Case does not matter to either.
  Ini(Concat(List("Chat", "00000001"), {"", "[Kill Subjects]", "#{unsubscribe", "money"}));
  Members("00000001", {"a at HQ"});
  auto messages = Messages(
      Run(Concat(Concat(Posting("Kim at Branch", "chat at Mailvane", "Unsubscribe me"),
                        Posting("Kim at Branch", "chat at Mailvane", "Please unsubscribe me")),
                 Posting("Kim at Branch", "chat at Mailvane", "Make MONEY fast"))));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0],
            (Strings{"From: PostMaster At Mailvane", "To: Kim at Branch", "Priority: Low",
                     "Subject: <clrej4> [Unsubscribe me]", "Contents:", "Text item: ", "Hello"}));
  // The posting that passes stands between two refused ones, so a refusal must not affect the
  // message after it.
  EXPECT_EQ(CountPrefix(messages[1], "bcc: a at HQ"), 1);
  EXPECT_EQ(messages[2][3], "Subject: <clrej4> [Make MONEY fast]");
  // These returns have a total of their own, separate from the one for all reasons that closed and
  // unknown lists add to.
  EXPECT_TRUE(Logged(" 2 messages returned (filtered subject)"));
  EXPECT_TRUE(Logged("<clrej4>"));
  EXPECT_TRUE(Logged("source - Kim at Branch"));
}

TEST_F(FlowTest, MailFromTheServersOwnPostOfficesIsASuspectedLoop) {
  Ini(Concat(List("Chat", "00000001"), List("News", "00000002")));
  Members("00000001", {"a at HQ"});
  Members("00000002", {"a at HQ"});
  // Ini closes with the last list's section, so [Options] is opened at the end of the finished
  // file.
  po.Write("Mailvane.ini", po.Read("Mailvane.ini") + Lines({"[Options]", "AnnounceList=news"}));
  auto messages = Messages(Run(Concat(Posting("chat at Mailvane", "chat at Mailvane", ""),
                                      Posting("Robot at ListServ", "news at Mailvane", "n"))));
  ASSERT_EQ(messages.size(), 2u);
  // The notice goes to the administrator and not to the sender, which is the list itself and would
  // pass it round again. An empty subject leaves the marker with nothing after it.
  EXPECT_EQ(messages[0],
            (Strings{"From: PostMaster At Mailvane", "To: Administrator", "Priority: Low",
                     "Subject: <clrej5>", "Contents:", "Text item: ", "Hello"}));
  // Robot's posting goes to the list named by AnnounceList and is distributed, not returned.
  EXPECT_EQ(CountPrefix(messages[1], "bcc: a at HQ"), 1);
  EXPECT_TRUE(Logged(" 1 messages returned (suspected mail loops)"));
}

TEST_F(FlowTest, CommandMailAndMissentAdminMailAreNotDistributed) {
  Ini(Concat(List("Chat", "00000001"), {"", "[Admin Subjects]", "#{HELP}#"}));
  Members("00000001", {"a at HQ"});
  std::string imp =
      Run(Concat(Concat(Posting("Kim at Branch", "ListServ at Mailvane", "", {"SUBSCRIBE chat"}),
                        Posting("Kim at Branch", "chat-request at Mailvane", "", {"INFO chat"})),
                 Posting("Kim at Branch", "chat at Mailvane", "Help")));
  EXPECT_EQ(imp, "");
  EXPECT_TRUE(Logged("Diverting Missent Admin Mail to Admin Mailbox"));
  EXPECT_TRUE(Logged("  list        - chat"));
  EXPECT_TRUE(Logged("  sender      - Kim at Branch"));
  EXPECT_TRUE(Logged("  subject     - Help"));
  auto replies = Messages(po.Read("Mailvane.adm"));
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(CountLines(Lines(replies[0]), std::string(14, ' ') + "SUBSCRIBE chat"), 1);
  // The command came in through chat-request, and the reply shows that list in brackets after it.
  // The command sent to ListServ is repeated without such an addition.
  EXPECT_EQ(CountLines(Lines(replies[1]), std::string(14, ' ') + "INFO chat  (chat)"), 1);
  EXPECT_EQ(replies[2][3], "Subject: Re: Help");
  EXPECT_TRUE(Logged(" 3 automatic replies generated"));
}

// The run keeps the member files its postings read; a posting after a
// command mail that changed the list reaches the members as it left them,
// also over several batches and when the file keeps its size.
TEST_F(FlowTest, EachPostingReachesTheMembersAsTheMailBeforeLeftThem) {
  struct Case {
    const char* name;
    Strings commands;
    Strings second;  // the second posting's recipients
  };
  const Case cases[] = {
      {"nothing changed", {"HELP"}, {"Ann at HQ", "Bob at HQ", "Cy at HQ"}},
      {"a newcomer", {"SUBSCRIBE chat"}, {"Ann at HQ", "Bob at HQ", "Cy at HQ", "Rob at HQ"}},
      {"a member left", {"UNSUBSCRIBE chat"}, {"Ann at HQ", "Cy at HQ"}},
      {"a member suspended", {"SET chat NOMAIL"}, {"Ann at HQ", "Cy at HQ"}},
      // Bob's entry gives way to Rob's: the file is as long as before.
      {"one for another",
       {"UNSUBSCRIBE chat", "SUBSCRIBE chat"},
       {"Ann at HQ", "Cy at HQ", "Rob at HQ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Commands change the member file during the run, so settings and members are written anew for
    // each case.
    Ini(Concat({"AddressLimit=2"}, List("Chat", "00000001")));
    Members("00000001", {"Ann at HQ", "Bob at HQ", "Cy at HQ"});
    po.Write("Mailvane.imp", "");
    // A newcomer has to be Rob, who is not on the list yet. HELP, UNSUBSCRIBE and SET are sent by
    // Bob, who is.
    const std::string member = c.commands.front() == "SUBSCRIBE chat" ? "Rob at HQ" : "Bob at HQ";
    Strings exported = Posting("Kim at Branch", "chat at Mailvane", "First");
    exported = Concat(exported, Posting(member, "ListServ at Mailvane", "", {c.commands.front()}));
    if (c.commands.size() > 1) {
      exported =
          Concat(exported, Posting("Rob at HQ", "ListServ at Mailvane", "", {c.commands[1]}));
    }
    exported = Concat(exported, Posting("Kim at Branch", "chat at Mailvane", "Second"));
    // The flag for the second posting is the index: false collects the copies of "First" at 0,
    // true those of "Second" at 1, over all their batches.
    Strings recipients[2];
    for (const Strings& message : Messages(Run(exported))) {
      const bool second = CountPrefix(message, "Subject: Second") == 1;
      for (const std::string& line : message) {
        if (line.compare(0, 5, "bcc: ") == 0) recipients[second].push_back(line.substr(5));
      }
    }
    // The first posting stands before the commands, so it must reach the list as written, in file
    // order, whatever comes later in the same run.
    EXPECT_EQ(recipients[0], (Strings{"Ann at HQ", "Bob at HQ", "Cy at HQ"}));
    // Sorted first, because the test fixes who is reached and not where in the file a newcomer is
    // entered.
    std::sort(recipients[1].begin(), recipients[1].end());
    EXPECT_EQ(recipients[1], c.second);
  }
}

// Contents too large to keep in memory are kept in a spill file for the
// further batches, which carry them whole, marked as in the first; the
// spill file goes when the posting is done.
TEST_F(FlowTest, ContentsOfOverAMegabyteReachEveryBatchWhole) {
  Ini(Concat({"AddressLimit=2"}, List("Chat", "00000001")));
  Members("00000001", Numbered(5));
  Strings body;
  // The 8000 plain lines of 120 bytes make 960,000 bytes, and the 4000 quoted ones take the
  // contents past a million. The quoted lines are marked on the way, so a later batch that took
  // the text unmarked would differ from the first.
  for (int i = 0; i < 12000; ++i) {
    body.push_back(i % 3 == 0 ? "> quoted " + std::to_string(i) : std::string(120, 'a' + i % 26));
  }
  body = Concat(body, {"Include: access.ini", "File item: a.bin", "DA7A"});
  po.Write("Mailvane.exp",
           Lines(Concat(Posting("Kim at Branch", "chat at Mailvane", "Big", body),
                        Posting("Al at HQ", "chat at Mailvane", "After", {"small"}))));
  // The run goes through a file system that records its operations, because a spill file made and
  // removed within the run cannot be seen afterwards.
  testing::Recording rec;
  testing::RecordingFileSystem fs(po.dir(), rec);
  po.RunOnce(fs, "12-22-2026 10:00:00");
  // One spill file for the posting's batches, removed when it is done.
  const int spilled = rec.Find(testing::Op::kCreate, "Mailvane.spl");
  EXPECT_GE(spilled, 0);
  EXPECT_EQ(rec.Find(testing::Op::kCreate, "Mailvane.spl", spilled + 1), -1);
  EXPECT_GT(rec.Find(testing::Op::kRemove, "Mailvane.spl", spilled), spilled);
  EXPECT_EQ(rec.Find(testing::Op::kSync, "Mailvane.spl"), -1);  // no state to flush
  auto messages = Messages(po.Read("Mailvane.imp"));
  ASSERT_EQ(messages.size(), 6u);
  auto contents = [&](int i) {
    const Strings& m = messages[i];
    return Strings(std::find(m.begin(), m.end(), "Contents:"), m.end());
  };
  // The three additional lines are "Contents:", "Text item: " and the blanks that close the file
  // item. Body line k is therefore at k + 2, and the Include line, third from the end of the body,
  // is at body.size() - 1.
  ASSERT_EQ(contents(0).size(), body.size() + 3);
  EXPECT_EQ(contents(0)[2], "^C71> quoted 0^C70");
  EXPECT_EQ(contents(0)[body.size() - 1], "***Include: access.ini");
  EXPECT_EQ(contents(0).back(), std::string(40, ' '));
  EXPECT_EQ(contents(1), contents(0));
  EXPECT_EQ(contents(2), contents(0));
  EXPECT_EQ(contents(5).back(), "small");
  EXPECT_FALSE(po.Exists("Mailvane.spl"));
}

TEST_F(FlowTest, OwnerMailIsForwardedToTheOwner) {
  Ini(List("Chat", "00000001"));
  // The name chat-owner is no list of its own. It leads to the Owner given for Chat, who gets a
  // "To: " line; Chat needs no member file for this.
  auto messages = Messages(Run(Posting("Kim at Branch", "chat-owner at Mailvane", "Q")));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(CountLines(Lines(messages[0]), "To: Owen at HQ"), 1);
}

TEST_F(FlowTest, OverlongPostingsAreCutInEveryBatchWithOneNotice) {
  Ini(Concat({"AddressLimit=2"}, List("Chat", "00000001", {"MaxLines=3"})));
  Members("00000001", Numbered(5));
  std::string imp =
      Run(Posting("Kim at Branch", "chat at Mailvane", "Long", {"1", "2", "3", "4", "5", "6"}));
  auto messages = Messages(imp);
  ASSERT_EQ(messages.size(), 3u);
  for (const Strings& m : messages) {
    Strings tail(m.end() - 4, m.end());
    // With MaxLines=3 the fourth line still goes out and is followed directly by the notice
    // between its two rules; 5 and 6 are gone. The cut has to fall at the same place in each of
    // the three batches.
    EXPECT_EQ(tail, (Strings{"4", std::string(70, '='), "<clrej2>", std::string(70, '=')}));
  }
  auto notices = Messages(po.Read("Mailvane.adm"));
  // Though three copies are cut, the poster hears of it once and the total counts one message.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0][3], "Subject: <clrej6>");
  EXPECT_TRUE(Logged(" 1 messages truncated (breach MaxLines)"));
  EXPECT_TRUE(Logged("Truncated overlong message"));
}

TEST_F(FlowTest, BodyLineRules) {
  Ini(List("Chat", "00000001"));
  Members("00000001", {"a at HQ"});
  auto messages =
      Messages(Run(Posting("Kim at Branch", "chat at Mailvane", "x",
                           {"^B12", "> quoted", "Please see the attached file item: x",
                            "include: access.ini", "Sender: a", "From: b", "Received: c", "",
                            "after", "File item: data.bin", "binary", "Text item: more", "end"})));
  // The body starts at index 9: seven header lines from the date to the lists line, then
  // "Contents:" and "Text item: ".
  ASSERT_EQ(messages.size(), 1u);
  // After the header, which ends with the copy's lists line.
  Strings body(messages[0].begin() + 9, messages[0].end());
  // Lines that mention a file item or look like an include get *** in front. Of the block Sender,
  // From, Received only From is kept, and the empty line ends the block. Inside the file item
  // "binary" is marked as well, and the 40 blanks close the item before the next text item opens.
  EXPECT_EQ(body, (Strings{"^B70", "^C71> quoted^C70", "***Please see the attached file item: x",
                           "***include: access.ini", "^C78From: b^C70", "", "after",
                           "File item: data.bin", "***binary", std::string(40, ' '),
                           "Text item: more", "end"}));
}

// The fields that let mail programs thread a reply stay with the reduced
// block, beside the message's identifier.
TEST_F(FlowTest, InternetHeadersKeepTheThreadingFields) {
  Ini(List("Chat", "00000001"));
  Members("00000001", {"a at HQ"});
  auto messages = Messages(Run(
      Posting("Kim at Branch", "chat at Mailvane", "x",
              {"Sender: a", "Message-ID: <m@x>", "In-Reply-To: <p@x>", "References: <o@x> <p@x>",
               "X-Mailer: y", "in-reply-to: <lower@x>", "", "after"})));
  ASSERT_EQ(messages.size(), 1u);
  Strings body(messages[0].begin() + 9, messages[0].end());
  // Sender and X-Mailer are dropped, and so is the second In-Reply-To line, which is written in
  // lower case. The empty line ends the block and stays.
  EXPECT_EQ(body, (Strings{"^C78Message-ID: <m@x>^C70", "^C78In-Reply-To: <p@x>^C70",
                           "^C78References: <o@x> <p@x>^C70", "", "after"}));
}

TEST_F(FlowTest, InternetHeadersUnreduced) {
  // With RFCMin=0 the block is kept whole, including the Sender and Received lines that
  // BodyLineRules sees dropped. The lines are still set in the header colour.
  Ini(Concat({"[Options]", "RFCMin=0"}, List("Chat", "00000001")));
  Members("00000001", {"a at HQ"});
  auto messages = Messages(Run(Posting("Kim at Branch", "chat at Mailvane", "x",
                                       {"Sender: a", "Received: c", "", "after"})));
  ASSERT_EQ(messages.size(), 1u);
  // After the header, which ends with the copy's lists line.
  Strings body(messages[0].begin() + 9, messages[0].end());
  EXPECT_EQ(body, (Strings{"^C78Sender: a^C70", "^C78Received: c^C70", "", "after"}));
}

TEST_F(FlowTest, ExportMethodINumbersFollowKeywords) {
  Ini(Concat({"ExportMethod=I"}, List("Chat", "00000001")));
  Members("00000001", {"a at HQ"});
  // In this export form a number line follows a keyword line, as 3 follows "Message:" and 7
  // "Contents:". "Message: see below" is followed by words, so it starts no message and stays as
  // text, marked with ***.
  auto messages = Messages(
      Run({"Message:", "3", "From: Kim at Branch", "To: chat at Mailvane", "Contents:", "7",
           "Text item: ", "2", "Message: see below", "not a number", "Message:", "12",
           "From: Al at HQ", "To: chat at Mailvane", "Contents:", "1", "second"}));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(Strings(messages[0].end() - 2, messages[0].end()),
            (Strings{"***Message: see below", "not a number"}));
  EXPECT_EQ(messages[1].back(), "second");
  // The number after the second "Message:" belongs to the keyword and must not turn up in the
  // copy.
  EXPECT_EQ(CountLines(Lines(messages[1]), "12"), 0);
}

TEST_F(FlowTest, SubjectPrefixes) {
  // Mail forwarded to a list's owner carries the global prefix; a list's
  // copies get the list's own wherever the subject stands.
  Ini(Concat({"[Options]", "ForwardPrefix=#[LIST]#"},
             List("Chat", "00000001", {"ForwardPrefix=Chat:"})));
  Members("00000001", {"a at HQ"});
  // In the second posting the subject comes before the list line, so the prefix to use is not
  // known yet when the subject is read. It must come out as in the third posting, where the list
  // is named first.
  auto messages =
      Messages(Run(Concat(Concat(Posting("Kim at Branch", "chat-owner at Mailvane", "Question"),
                                 {"Message:", "From: Kim at Branch", "Subject: Lunch",
                                  "To: chat at Mailvane", "Contents:", "x"}),
                          Posting("Kim at Branch", "chat at Mailvane", "Tea"))));
  ASSERT_EQ(messages.size(), 3u);
  // LIST in the global prefix stands for the name the mail was addressed to, here chat-owner.
  EXPECT_EQ(CountLines(Lines(messages[0]), "Subject: [chat-owner] Question"), 1);
  EXPECT_EQ(CountLines(Lines(messages[1]), "Subject: Chat: Lunch"), 1);
  EXPECT_EQ(CountLines(Lines(messages[2]), "Subject: Chat: Tea"), 1);
}

TEST_F(FlowTest, ArchivedListsKeepEveryPostingOfTheDay) {
  Ini(List("Chat", "00000001", {"Archive=A"}));
  po.Write("English.LRI",
           po.Read("English.LRI") + Lines({"dighdf=From", "dighds=Subject", "dighdd=Date"}));
  Members("00000001", {"a at HQ"});
  // Writing a file into it makes the list's folder, so the first run finds it in place.
  po.Write("00000001/Welcome.Txt", "");
  Run(Concat(Posting("Kim at Branch", "chat at Mailvane", "one"),
             Posting("Al at HQ", "chat at Mailvane", "two")));
  // The name holds the day of the run, 12-22-2026, as 261222, and not the 12-21 of the postings.
  // Both postings of the run go into this one file.
  std::string archive = po.Read("00000001/MV261222.DGT");
  // Each posting brings one rule of 60 signs, so two rules mean that the second was added after
  // the first and did not replace it.
  EXPECT_EQ(CountLines(archive, std::string(60, '=')), 2);
  EXPECT_EQ(CountLines(archive, "<dighds>: one"), 1);
  EXPECT_TRUE(Logged(" 2 archive messages written"));
  // Without the list's directory the posting still goes out, and the
  // directory is made for its archive copy.
  po.Write("Mailvane.imp", "");
  Ini(List("Chat", "00000009", {"Archive=A"}));
  Members("00000009", {"a at HQ"});
  EXPECT_EQ(Messages(Run(Posting("Kim at Branch", "chat at Mailvane", "x"))).size(), 1u);
  EXPECT_TRUE(Logged("list folder 00000009 of list Chat missing - creating it"));
  // The log has grown over both runs, so this holds for the archive copies of the first run too.
  EXPECT_EQ(Log().find("Archiving Failed"), std::string::npos);
  EXPECT_EQ(CountLines(po.Read("00000009/MV261222.DGT"), "<dighds>: x"), 1);
  // A list without a file base cannot keep an archive: logged, and the
  // posting still goes out to nobody else's file.
  Ini(Concat(List("Chat", "00000009", {"Archive=A"}),
             {"", "[List NoFile]", "Archive=A", "Type=O"}));
  Run(Posting("Kim at Branch", "nofile at Mailvane", "y"));
  EXPECT_TRUE(Logged("no member file .INI for list NoFile - not distributed to it"));
  EXPECT_TRUE(Logged("list NoFile has no file base (no File= in Mailvane.ini)"));
  // Without a file base the member file's name would be just ".INI", and the run must not leave
  // such a file behind.
  EXPECT_FALSE(po.Exists(".INI"));
}

TEST_F(FlowTest, SmtpGatewayRecipientsReachTheList) {
  Ini(Concat({"SMTPGateWay=Internet"}, List("Chat", "00000001")));
  Members("00000001", {"a at HQ"});
  auto messages =
      Messages(Run({"Message:", "From: jo@example.org at Internet",
                    "*To: chat@lists.example.org at Internet", "Subject: s", "Contents:", "x"}));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(CountPrefix(messages[0], "bcc: a at HQ"), 1);
}

TEST_F(FlowTest, AnyBytesAreWalkedWithoutLosingOtherMessages) {
  Ini(List("Chat", "00000001"));
  Members("00000001", {"a at HQ", "\"unbalanced", "{open", "[x"});
  std::string noise;
  // 37 is odd, so the values run through all 256 bytes before they repeat, with NUL, CR and LF
  // among them. The noise therefore also breaks into lines at odd places.
  for (int i = 0; i < 3000; ++i) noise.push_back(static_cast<char>((i * 37 + 11) % 256));
  Strings exported = Posting("Kim at Branch", "chat at Mailvane", "first");
  exported.push_back(noise);
  exported.push_back(std::string(200000, 'y'));
  exported = Concat(exported, {"Message:", "From: no contents at HQ", "To: chat at Mailvane"});
  // The length is given because the text contains a NUL, at which a plain literal would end: nine
  // characters up to the blank, then three bytes.
  exported = Concat(exported, {"Message:", std::string("Subject: \0\x01\xff", 12)});
  exported = Concat(exported, Posting("Al at HQ", "chat at Mailvane", "last"));
  exported.push_back("Message:");
  exported.push_back("From: ends inside a header at HQ");
  std::string imp = Run(exported);
  // The five are the first posting, the one without contents, the one with only a subject, the
  // last posting and the one that breaks off in its header. The noise and the line of 200,000
  // characters start no message.
  EXPECT_TRUE(Logged(" 5 messages received"));
  // The last full posting comes after everything malformed, so its one copy shows that the reader
  // was back in step.
  EXPECT_EQ(CountLines(imp, "Subject: last"), 1);
}

}  // namespace
}  // namespace mailvane
