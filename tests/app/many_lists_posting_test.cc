// One posting addressed to many lists at once, over several batches: open,
// closed, moderated and unknown lists, a list named twice, a list without
// members or without a member file, a list it passed through before, mail
// for a list's owner, and members on several lists. Every byte the run
// leaves is pinned, whatever the log level.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::Messages;
using testing::PostOffice;
using Strings = std::vector<std::string>;

// The first list comes in by value, so appending leaves the caller's own list as it was, and calls
// can be nested to build a file from the top down.
Strings Concat(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The extra lines follow the defaults in the same section, and a key given again there is the one
// that counts: Chat passes Reply=List after Reply=Poster, and kExpectedImport has its copy come
// from the list. Reordering the two groups would turn all the lists here back into open ones.
Strings List(const std::string& name, const std::string& file, const Strings& extra = {}) {
  return Concat({"", "[List " + name + "]", "File=" + file, "Type=O", "Archive=U", "Reply=Poster",
                 "Owner=Owen at HQ"},
                extra);
}

// The post office of the pinned posting.
void MixedLists(PostOffice& po, const std::string& log_level) {
  // AddressLimit=3 is kept this small so that a handful of members already needs several batches,
  // with lists that start in one copy and go on in the next.
  Strings ini = {"[Config]", "LastDigest=12-22-2026", "LogLevel=" + log_level, "AddressLimit=3"};
  ini = Concat(ini, List("Chat", "00000001", {"Reply=List", "ForwardPrefix=[%L]"}));
  ini = Concat(ini, List("Staff", "00000002", {"Reply=Owner", "ForcePriority=H"}));
  ini = Concat(ini, List("Closed", "00000003", {"Type=C"}));
  ini = Concat(ini, List("News-L", "00000004", {"Type=M"}));
  ini = Concat(ini, List("News-approval", "00000005", {"Type=A"}));
  ini = Concat(ini, List("Empty", "00000006"));
  ini = Concat(ini, List("Quiet", "00000007"));
  // CopyMethod decides the kind of recipient line: C gives the "cc: g at HQ" of Relay, T the "To:
  // t1 at HQ" of Tail, while lists without it use "bcc: ".
  ini = Concat(ini, List("Relay", "00000008", {"CopyMethod=C"}));
  ini = Concat(ini, List("Before", "00000009"));
  ini = Concat(ini, List("Tail", "00000010", {"CopyMethod=T"}));
  po.Write("Mailvane.ini", Lines(ini));
  // Suspended here, s at HQ is an ordinary member of Staff and gets its copy from there.
  po.Write("00000001.INI", Lines({"a at HQ", "b at HQ", "c at HQ", "{s at HQ}", "d at HQ"}));
  // "B AT HQ" is Chat's b at HQ in another case and so already served, which leaves e, s and f:
  // exactly one full batch of three.
  po.Write("00000002.INI", Lines({"B AT HQ", "e at HQ", "s at HQ", "f at HQ"}));
  po.Write("00000003.INI", Lines({"member at HQ"}));
  po.Write("00000004.INI", Lines({"reader at HQ"}));
  // News-L is moderated, so its mail goes to this list instead. Of the two members only the
  // moderator gets a line, since a at HQ was served through Chat.
  po.Write("00000005.INI", Lines({"moderator at HQ", "a at HQ"}));
  // No 00000006.INI is written before this one, which is the missing member file of Empty that the
  // log reports. Quiet has a file, but its one member is suspended, so it is a destination without
  // recipients.
  po.Write("00000007.INI", Lines({"{x at HQ}"}));
  // The poster writes from Branch, so the relay entry for Branch is left out and only g at HQ and
  // Other at Remote remain.
  po.Write("00000008.INI", Lines({"g at HQ", "[Relay at Branch]", "[Other at Remote]"}));
  // The posting's lists line names Before, so h at HQ gets nothing. Neither does c at HQ, although
  // Chat has it as an active member: kExpectedImport has no line for it.
  po.Write("00000009.INI", Lines({"h at HQ", "c at HQ"}));
  // d at HQ already has its copy through Chat, so the first posting reaches only t1, t2 and t3
  // here. The second posting starts afresh and reaches all four.
  po.Write("00000010.INI", Lines({"t1 at HQ", "t2 at HQ", "d at HQ", "t3 at HQ"}));
  // Chat and Staff are each named twice in different case, and the second naming adds no
  // recipient. Jo at Branch is no address of this server and appears in no copy.
  const Strings posting = {"Message:",
                           "From: Kim at Branch",
                           "Date: 12-21-2026 09:00:00",
                           "X-Mailvane-Lists: Before At Mailvane",
                           "To: chat at Mailvane",
                           "To: nolist at Mailvane",
                           "Cc: Staff at Mailvane",
                           "To: closed at Mailvane",
                           "To: Jo at Branch",
                           "Bcc: news-l at Mailvane",
                           "To: empty at Mailvane",
                           "To: CHAT at Mailvane",
                           "To: quiet at Mailvane",
                           "To: chat-owner at Mailvane",
                           "To: relay at Mailvane",
                           "To: before at Mailvane",
                           "To: STAFF at Mailvane",
                           "To: tail at Mailvane",
                           "Subject: Many",
                           "Priority: Urgent",
                           "Receipt Requested",
                           "Contents:",
                           "Text item: ",
                           "Hello",
                           "> quoted"};
  // This posting shows that nothing of the one before carries over: its lists line names Tail
  // alone, and d at HQ is served again.
  const Strings next = {"Message:",
                        "From: Al at HQ",
                        "Date: 12-21-2026 09:05:00",
                        "To: tail at Mailvane",
                        "Subject: Next",
                        "Contents:",
                        "Text item: ",
                        "Bye"};
  po.Write("Mailvane.exp", Lines(Concat(posting, next)));
}

// What the run leaves of the pinned posting and the one after it.
constexpr const char* kExpectedImport = R"(Message:
Date: 12-21-2026 09:00:00
From: Chat At Mailvane
bcc: a at HQ
bcc: b at HQ
bcc: d at HQ
Priority: Low
*To: Chat At Mailvane
*To: nolist at Mailvane
Subject: <clrej3> Many
To: Kim at Branch
To: Owen at HQ
X-Mailvane-Lists: Before At Mailvane, Chat At Mailvane, Staff At Mailvane, News-approval At Mailvane, Empty At Mailvane, Quiet At Mailvane, Relay At Mailvane, Tail At Mailvane
Contents:
Text item: 
Hello
^C71> quoted^C70
Message:
Date: 12-21-2026 09:00:00
From: Kim at Branch
bcc: e at HQ
bcc: s at HQ
bcc: f at HQ
Priority: Urgent
*Cc: Staff At Mailvane
To: Owen at HQ
Subject: Many
X-Mailvane-Lists: Before At Mailvane, Chat At Mailvane, Staff At Mailvane, News-approval At Mailvane, Empty At Mailvane, Quiet At Mailvane, Relay At Mailvane, Tail At Mailvane
Contents:
Text item: 
Hello
^C71> quoted^C70
Message:
Date: 12-21-2026 09:00:00
From: Kim at Branch
Priority: Low
bcc: moderator at HQ
*To: News-approval At Mailvane
To: Owen at HQ
cc: g at HQ
*To: Relay At Mailvane
Subject: Many
X-Mailvane-Lists: Before At Mailvane, Chat At Mailvane, Staff At Mailvane, News-approval At Mailvane, Empty At Mailvane, Quiet At Mailvane, Relay At Mailvane, Tail At Mailvane
Contents:
Text item: 
Hello
^C71> quoted^C70
Message:
Date: 12-21-2026 09:00:00
From: Kim at Branch
Priority: Low
To: Owen at HQ
cc: Other at Remote
*To: Relay At Mailvane
To: t1 at HQ
*To: Tail At Mailvane
Subject: Many
X-Mailvane-Lists: Before At Mailvane, Chat At Mailvane, Staff At Mailvane, News-approval At Mailvane, Empty At Mailvane, Quiet At Mailvane, Relay At Mailvane, Tail At Mailvane
Contents:
Text item: 
Hello
^C71> quoted^C70
Message:
Date: 12-21-2026 09:00:00
From: Kim at Branch
Priority: Low
To: Owen at HQ
To: t2 at HQ
To: t3 at HQ
*To: Tail At Mailvane
Subject: Many
X-Mailvane-Lists: Before At Mailvane, Chat At Mailvane, Staff At Mailvane, News-approval At Mailvane, Empty At Mailvane, Quiet At Mailvane, Relay At Mailvane, Tail At Mailvane
Contents:
Text item: 
Hello
^C71> quoted^C70
Message:
Date: 12-21-2026 09:05:00
From: Al at HQ
To: t1 at HQ
To: t2 at HQ
To: d at HQ
Priority: Low
*To: Tail At Mailvane
Subject: Next
X-Mailvane-Lists: Tail At Mailvane
Contents:
Text item: 
Bye
Message:
Date: 12-21-2026 09:05:00
From: Al at HQ
To: t3 at HQ
Priority: Low
*To: Tail At Mailvane
Subject: Next
X-Mailvane-Lists: Tail At Mailvane
Contents:
Text item: 
Bye
)";

// Five copies went out, yet there is one receipt, and it names Tail, the last list served. The
// rule under the subject is as long as the subject: four dashes for "Many".
constexpr const char* kExpectedAdmin = R"(Message:
From: PostMaster At Mailvane
To: Kim at Branch
Date: 12-22-2026 10:00:00
Subject: <recpt1> Tail
Priority: Low
Contents:
^B70
<greet3>

Many
----

<recpt2>

<greet2>
)";

// A list that goes on in a further copy is logged again, as Relay and Tail are, but a refused line
// is logged once. The batch total counts list shares, not copies: Chat, Staff and News-approval
// one each, Relay two, Tail two, and two for the next posting make 9. The 21 recipients are 12
// members and Owen's line in five copies, then 4 members of the second posting.
constexpr const char* kExpectedLog =
    R"(----------------------------------------------------------------------
Mailvane : source Kim at Branch
Mailvane : destination Chat
Mailvane : unknown mailbox - nolist
Mailvane : bad send to closed list - Closed
Mailvane : by user Kim at Branch
Mailvane : posting has passed through the list before, not distributed again - Before
Mailvane : source Kim at Branch
Mailvane : destination Staff
Mailvane : source Kim at Branch
Mailvane : destination News-approval
Mailvane : no member file 00000006.INI for list Empty - not distributed to it
Mailvane : destination Empty
Mailvane : destination Quiet
Mailvane : destination Relay
Mailvane : source Kim at Branch
Mailvane : destination Relay
Mailvane : destination Tail
Mailvane : source Kim at Branch
Mailvane : destination Tail
Mailvane : source Al at HQ
Mailvane : destination Tail
Mailvane : source Al at HQ
Mailvane : destination Tail
----------------------------------------------------------------------
Mailvane : terminating at 12-22-2026 10:00:00
----------------------------------------------------------------------
Mailvane :  2 messages received
Mailvane :  9 messages distributed to 21 recipients in 9 batches.
Mailvane :  1 messages receipted
Mailvane :  1 messages returned (all reasons)
----------------------------------------------------------------------
)";

// CR LF lines from a text of LF lines.
std::string CrLf(std::string_view text) {
  // The expected texts above hold bare LF, while the run writes CR LF, so the CR goes in before
  // each LF. A text that already had CR LF would get a second CR.
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The log after its banner's start line (the program's version is in the
// banner).
std::string LogAfterBanner(const std::string& log) {
  // A log without a banner comes back whole, so the comparison fails and shows what was written
  // instead.
  const size_t start = log.find("beginning at");
  if (start == std::string::npos) return log;
  // If no line end followed the banner, npos + 1 would wrap to 0 and again give the whole log.
  return log.substr(log.find('\n', start) + 1);
}

TEST(ManyListsPostingTest, EveryByteOfAPostingToMixedLists) {
  // The level of the log changes nothing the run writes elsewhere: at 9
  // every line of every pass is read and logged.
  for (const char* level : {"4", "9"}) {
    SCOPED_TRACE(level);
    // A new post office for each level keeps the two runs from sharing an import file, a log or
    // changed settings.
    PostOffice po;
    po.InstallMarkerLanguage();
    MixedLists(po, level);
    po.RunOnce();
    EXPECT_EQ(po.Read("Mailvane.imp"), CrLf(kExpectedImport));
    EXPECT_EQ(po.Read("Mailvane.adm"), CrLf(kExpectedAdmin));
    // The expected log is that of level 4, so only the import and admin files are compared at
    // level 9.
    if (std::string(level) == "4") {
      EXPECT_EQ(LogAfterBanner(po.Read("Mailvane.log")), CrLf(kExpectedLog));
    }
  }
}

// A posting to 60 lists of overlapping members in batches of 3: some
// lists closed, some named twice, some lines naming no list. Returns
// the import file; expected gets the addresses that must have a copy.
std::string ManyBatches(const std::string& log_level, std::set<std::string>& expected) {
  // The post office lives only for this call, so a second call with another log level starts from
  // the same empty state.
  PostOffice po;
  po.InstallMarkerLanguage();
  Strings ini = {"[Config]", "LastDigest=12-22-2026", "LogLevel=" + log_level, "AddressLimit=3"};
  Strings posting = {"Message:", "From: Kim at Branch", "Date: 12-21-2026 09:00:00"};
  for (int n = 1; n <= 60; ++n) {
    const std::string name = "L" + std::to_string(n);
    char file[16];
    // The name is padded to eight digits, so list 1 has the file base 00000001.
    std::snprintf(file, sizeof file, "%08d", n);
    const bool closed = n % 7 == 0;
    ini = Concat(ini, List(name, file, closed ? Strings{"Type=C"} : Strings{}));
    Strings members;
    // Lists have none to four members, and the remainder by 41 makes them overlap: list 3 has m9,
    // m10 and m11, and list 17, starting at 51 % 41 = 10, has m10 and m11 again.
    for (int m = 0; m < n % 5; ++m)
      members.push_back("m" + std::to_string((n * 3 + m) % 41) + " at HQ");
    // List 9 suspends m9, who must still get a copy through list 3. List 45 has no other entry
    // than its suspended one.
    if (n % 9 == 0) members.push_back("{m" + std::to_string(n % 41) + " at HQ}");
    po.Write(std::string(file) + ".INI", Lines(members));
    // The set takes an address once however many lists hold it. Members of closed lists and
    // suspended entries count only if another list has them as active.
    for (const std::string& m : members) {
      if (!closed && m[0] != '{') expected.insert(m);
    }
    posting.push_back((n % 2 ? "To: " : "Cc: ") + name + " at Mailvane");
    // Five unknown names, from nolist11 to nolist55, stand between the lists, and together with
    // the closed ones they may cause one notice only.
    if (n % 11 == 0) posting.push_back("To: nolist" + std::to_string(n) + " at Mailvane");
    // The list named again always stood further up: at 13 it is L6, at 52 it is L26. The
    // repetition must add no recipient.
    if (n % 13 == 0) posting.push_back("Bcc: L" + std::to_string(n / 2) + " at Mailvane");
    if (n % 17 == 0) posting.push_back("To: Jo at Branch");
  }
  posting = Concat(posting, {"Subject: Wide", "Contents:", "Text item: ", "Hello"});
  po.Write("Mailvane.ini", Lines(ini));
  po.Write("Mailvane.exp", Lines(posting));
  po.RunOnce();
  return po.Read("Mailvane.imp");
}

TEST(ManyListsPostingTest, ManyListsOverManyBatchesReachEachMemberOnce) {
  std::set<std::string> expected;
  const std::string imp = ManyBatches("4", expected);
  std::map<std::string, int> copies;
  int notices = 0;
  std::set<std::string> lists_lines;
  const auto messages = Messages(imp);
  for (const Strings& copy : messages) {
    int recipients = 0;
    for (const std::string& line : copy) {
      if (line.rfind("bcc: ", 0) == 0) {
        ++copies[line.substr(5)];
        ++recipients;
      }
      if (line.rfind("Subject: <clrej", 0) == 0) ++notices;
      if (line.rfind("X-Mailvane-Lists: ", 0) == 0) lists_lines.insert(line);
    }
    // Not every copy need be full, but none may go over AddressLimit, even where several lists
    // share it.
    EXPECT_LE(recipients, 3);
    EXPECT_EQ(copy.back(), "Hello");
  }
  // With only a few copies the checks above would say little about batches, so the test first
  // makes sure there were many.
  EXPECT_GT(messages.size(), 10u);
  std::set<std::string> reached;
  for (const auto& [address, count] : copies) {
    EXPECT_EQ(count, 1) << address;
    reached.insert(address);
  }
  // Equality works both ways: nobody who should have a copy is missed, and nobody else gets one.
  EXPECT_EQ(reached, expected);
  EXPECT_EQ(notices, 1);
  // The copies must carry one and the same lists line, the first as well as the last, so the line
  // has to name lists whose members come only in later batches.
  EXPECT_EQ(lists_lines.size(), 1u);
  // Reading and logging every line of every pass changes no copy.
  std::set<std::string> ignored;
  // The second call fills a set of its own, since the addresses were already checked against the
  // first.
  EXPECT_EQ(ManyBatches("9", ignored), imp);
}

}  // namespace
}  // namespace mailvane
