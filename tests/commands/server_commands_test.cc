// Proxies, directory exchange, the superuser's CONFIG commands and the
// archive commands.
#include <gtest/gtest.h>

#include <algorithm>

#include "lists/authority.h"
#include "testing/command_mail_fixture.h"
#include "testing/mail_builder.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Answers;
using testing::Concat;
using testing::CountLines;
using testing::Lines;
using testing::Mail;
using testing::Messages;
using testing::PostOffice;
using testing::Strings;

// The tests feed command mails through the fixture's Answer or Replies and then compare the
// answers with the files the run leaves in the post office. Owen at HQ owns both lists, Jo is a
// plain member, Boss is the superuser with a stored password, and Kim at Branch manages nothing,
// so one command sent by different people shows where its permission ends.
class ServerTest : public testing::CommandMailTest {
 protected:
  // Chat and the general area 00000000 get a folder holding only "keep", so archive tests can
  // compare complete folder contents. News gets none here; a test that needs its archive writes
  // it. The fifth field of the access record is the scrambled password.
  void SetUp() override {
    Ini({});
    po.Write("00000001.INI", Lines({"Jo at HQ"}));
    po.Write("00000002.INI", Lines({"Jo at HQ"}));
    po.Write("00000000/keep", "");
    po.Write("00000001/keep", "");
    hash_ = ScramblePassword("s3cret");
    po.Write("access.ini", Lines({"\"Boss at HQ\",\"\",\"*\",\"\",\"" + hash_ + "\",\"Y\""}));
  }
  // The extra lines go in before the first blank line, so they belong to [Config]. The file is
  // written whole each time: settings from an earlier call are gone, as when LogType=N follows
  // LogType=D.
  void Ini(const Strings& config) {
    po.Write(
        "Mailvane.ini",
        Lines(Concat(Concat({"[Config]", "LastDigest=12-22-2026", "SuperUser=Boss at HQ"}, config),
                     {"", "[List Chat]", "File=00000001", "Type=O", "Owner=Owen at HQ",
                      "Description=Talk", "", "[List News]", "File=00000002", "Type=O",
                      "Owner=Owen at HQ", "Description=News"})));
  }
  // The attachments of the first reply.
  Strings FileItems() {
    // The whole admin file is scanned without regard to message borders, so attachments of a
    // continued reply count too. The prefix "File item: " is 11 characters long, which is where
    // the cut begins.
    Strings items;
    for (const std::string& line : testing::SplitLines(po.Read("Mailvane.adm"))) {
      if (line.rfind("File item: ", 0) == 0) items.push_back(line.substr(11));
    }
    return items;
  }

  std::string hash_;
};

TEST_F(ServerTest, SetProxyCompletesAddressAndType) {
  // An address with an @ but no post office gets " At Internet" added, and the type is taken from
  // the name before the @: Majordomo@ gives majordomo.
  EXPECT_EQ(Answer("Owen at HQ", {"SET chat PROXY Majordomo@lists.example.org"}),
            (Strings{"<stpxy3>Majordomo@lists.example.org At Internet", "<stpxy5>majordomo"}));
  EXPECT_EQ(po.Read("Proxies.INI"),
            Lines({"\"chat\",\"Majordomo@lists.example.org At Internet\",\"chat\","
                   "\"majordomo\",\"X\""}));
  // This record already has a third and a fifth field of its own, "kept" and "Z", to show that
  // changing address and type leaves the rest of the record alone.
  po.Write("Proxies.INI", Lines({"\"Chat\",\"old at X\",\"kept\",\"Unknown\",\"Z\""}));
  Ini({"SMTPGateWay=SMTP"});
  // SMTPGateWay now replaces Internet as the post office. Giving an address derives the type
  // again: mailbase@ gives MailBase, PROXY-TYPE then overrides it with listserv, and Feed at Far,
  // which matches no known name, sets it back to Unknown. An unknown list and an address
  // containing a quote are both refused, the quote being what delimits fields in the record.
  EXPECT_EQ(
      Answer("Owen at HQ", {"SET chat PROXY-ADDRESS mailbase@ac.uk", "SET chat PROXY-TYPE listserv",
                            "SET news PROXY-TYPE x", "SET chat PROXY Feed at Far",
                            "SET nolist PROXY x", "SET news PROXY \"evil\"\" at X"}),
      (Strings{"<stpxy3>mailbase@ac.uk At SMTP", "<stpxy5>MailBase",
               "<stpxy3>mailbase@ac.uk At SMTP", "<stpxy5>listserv", "<comm11>",
               "<stpxy3>Feed at Far", "<stpxy5>Unknown", "<stpxy1>", "<stpxy4>", "<stpxy2>",
               "<stpxy4>"}));
  // The refused commands for news and nolist have added no records, and the list name keeps its
  // stored spelling "Chat".
  EXPECT_EQ(po.Read("Proxies.INI"), Lines({"\"Chat\",\"Feed at Far\",\"kept\",\"Unknown\",\"Z\""}));
  EXPECT_EQ(Answer("Kim at Branch", {"SET chat PROXY x at y"}), (Strings{"<stpxy2>", "<stpxy4>"}));
}

TEST_F(ServerTest, SubscriptionRequestsAndProxyCommands) {
  Ini({"GateWayDomain=lists.example.org"});
  // The two proxies differ in type because the type decides the wording of the subscription
  // request: SUBSCRIBE for majordomo, JOIN for MailBase.
  po.Write("Proxies.ini",
           Lines({"\"chat\",\"majordomo@far.org At Internet\",\"chat\",\"majordomo\",\"X\"",
                  "\"news\",\"mailbase@ac.uk At Internet\",\"news\",\"MailBase\",\"X\""}));
  // With only a list name, PROXY sends a subscription request; further words are sent on as they
  // stand. The unknown list gives two answers and no message, so four commands make five answers
  // but three requests.
  EXPECT_EQ(
      Answer("Owen at HQ", {"PROXY chat", "PROXY news", "PROXY news who news", "PROXY nolist x"}),
      (Strings{"<proxy5>", "<proxy5>", "<proxy5>", "<proxy0>", "<proxy6>"}));
  auto requests = Messages(po.Read("Mailvane.imp"));
  ASSERT_EQ(requests.size(), 3u);
  // The request goes out in the name of the list, not of Owen who asked for it, since the list is
  // what is being subscribed.
  EXPECT_EQ(requests[0][0], "From: chat At Mailvane");
  EXPECT_EQ(requests[0][1], "To: majordomo@far.org At Internet");
  EXPECT_EQ(requests[0][3], "Subject: <proxy4>");
  // The list's own address is added because GateWayDomain is set. Without that setting the request
  // ends after the list name, as CreateClientMakesASubscribedList shows.
  EXPECT_EQ(requests[0].back(), "SUBSCRIBE chat chat@lists.example.org");
  EXPECT_EQ(requests[1].back(), "JOIN news Mailvane  Mailvane");
  EXPECT_EQ(requests[2].back(), "who news");
  EXPECT_NE(po.Read("Mailvane.log").find(" 3 Admin messages written"), std::string::npos);
}

TEST_F(ServerTest, CreateClientMakesASubscribedList) {
  // One command does three steps and answers for each: the list is created, its proxy address and
  // type are stored, and the subscription request is sent. Kim can do this without any access
  // record because list creation is not closed here.
  EXPECT_EQ(Answer("Kim at Branch", {"CREATECLIENT feed majordomo@far.org"}),
            (Strings{"<add004>", "<stpxy3>majordomo@far.org At Internet", "<stpxy5>majordomo",
                     "<proxy5>"}));
  EXPECT_NE(po.Read("Mailvane.ini").find("Description=<dest11> majordomo@far.org At Internet"),
            std::string::npos);
  auto requests = Messages(po.Read("Mailvane.imp"));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].back(), "SUBSCRIBE feed");
}

TEST_F(ServerTest, BulletinBoardsAndDirectoryRecords) {
  po.Write("Proxies.ini", Lines({"\"chat\",\"board at PO\",\"chat\",\"cc:mail BBS\",\"X\""}));
  // The first two commands are well formed. The next three fail in turn on an empty board name, a
  // missing # and a verb that is neither SUB nor UNSUB. A plain PROXY is refused as well, since
  // this proxy is a bulletin board and takes no subscription mail.
  Answer("Owen at HQ", {"BBS chat SUB #news", "PROXY-BBS chat unsub #news", "BBS chat SUB #",
                        "BBS chat SUB news", "BBS chat JOIN #x", "PROXY chat", "INFO chat"});
  // SUB writes a record with +L and UNSUB one with +D, in the order of the commands; the refused
  // forms leave nothing in the file.
  EXPECT_EQ(po.Read("Mailvane.ADE"), Lines({"Name: BBOARD\"#news\" \"chat\"", "Locn: +L",
                                            "Name: BBOARD\"#news\" \"chat\"", "Locn: +D"}));
  const std::string adm = po.Read("Mailvane.adm");
  EXPECT_EQ(CountLines(adm, "<proxy6>"), 4);  // three bad forms, one without proxy
  EXPECT_EQ(CountLines(adm, "<proxy3>"), 1);
  EXPECT_EQ(adm.find("<info12>"), std::string::npos);

  // Emptied so that the comparison below sees only what ADESYNC writes. Without a list name it
  // writes one record for each configured list; the unknown list is answered with <comm11> and
  // adds none.
  po.Write("Mailvane.ADE", "");
  EXPECT_EQ(Answer("Boss at HQ", {"PASSWORD s3cret", "ADESYNC", "ADESYNC nolist"}),
            (Strings{"<comm10>", "<comm10>", "<comm11>"}));
  EXPECT_EQ(po.Read("Mailvane.ADE"),
            Lines({"Name: Chat", "Locn: L", "Addr: Mailvane", "Cmts: MailList- Talk", "Name: News",
                   "Locn: L", "Addr: Mailvane", "Cmts: MailList- News"}));
  EXPECT_EQ(Answer("Kim at Branch", {"ADESYNC"}), (Strings{"<chksu1>", "<chksu9>"}));
}

TEST_F(ServerTest, ProxyCommandsNeedAManagementLevelExactly) {
  const std::string proxies =
      Lines({"\"chat\",\"majordomo@far.org At Internet\",\"chat\",\"majordomo\",\"X\""});
  const Strings commands = {
      "SET chat PROXY x at y", "SET chat PROXY-TYPE listserv", "PROXY chat",
      "PROXY chat who",        "BBS chat SUB #news",           "ADESYNC chat"};
  // Levels that are only part of a management level, or one for another list.
  const struct {
    // OWNER and list are parts of LISTOWNER, USER of SUPERUSER and MASTER of POSTMASTER, so a
    // check that merely searched for the text would let them pass. The last case has a full level,
    // but for news while the commands name chat.
    const char* level;
    const char* list;
  } cases[] = {
      {"OWNER", "chat"}, {"USER", "*"}, {"MASTER", "*"}, {"list", "chat"}, {"ListOwner", "news"}};
  for (const auto& c : cases) {
    po.Write("access.ini", Lines({std::string("\"Kim at Branch\",\"") + c.level + "\",\"" + c.list +
                                  "\",\"\",\"\",\"Y\""}));
    po.Write("Proxies.ini", proxies);
    // The five proxy commands give two answers each and ADESYNC one, eleven in all.
    EXPECT_EQ(Answer("Kim at Branch", commands),
              (Strings{"<stpxy2>", "<stpxy4>", "<stpxy2>", "<stpxy4>", "<proxy1>", "<proxy6>",
                       "<proxy1>", "<proxy6>", "<proxy1>", "<proxy6>", "<chksu9>"}))
        << c.level;
    // A refusal must come before any write: the proxy file is unchanged and has no backup, no
    // request is queued and no directory record is made.
    EXPECT_EQ(po.Read("Proxies.ini"), proxies) << c.level;
    EXPECT_FALSE(po.Exists("proxies.BAK")) << c.level;
    EXPECT_EQ(po.Read("Mailvane.imp"), "") << c.level;
    EXPECT_FALSE(po.Exists("Mailvane.ADE")) << c.level;
  }
  // The same record naming the level in full does pass.
  po.Write("access.ini", Lines({"\"Kim at Branch\",\"ListOwner\",\"chat\",\"\",\"\",\"Y\""}));
  EXPECT_EQ(Answer("Kim at Branch", {"PROXY chat who"}), Strings{"<proxy5>"});
}

TEST_F(ServerTest, ConfigGetByLogType) {
  po.Write("Proxies.INI", "");
  // The last answer depends on the log type: <confg5> with the log itself attached, <confg3> for
  // LogType=D with a listing of the log folder, and <confg6> for LogType=N.
  EXPECT_EQ(Answer("Boss at HQ", {"PASSWORD s3cret", "CONFIG GET"}),
            (Strings{"<comm10>", "<confg1>", "<confg5>"}));
  EXPECT_EQ(FileItems(), (Strings{"Mailvane.INI", "proxies.INI", "access.INI", "Mailvane.LOG"}));
  EXPECT_TRUE(po.commands().calls().empty());
  Ini({"LogType=D"});
  // The fake runner gives this text as the output of the next command, so it must be set before
  // the mail is run; it ends up in logs/index.dir.
  po.commands().Answer("mv261222.log\n");
  EXPECT_EQ(Answer("Boss at HQ", {"PASSWORD s3cret", "SETUP LIST"}),
            (Strings{"<comm10>", "<confg1>", "<confg3>"}));
  EXPECT_EQ(FileItems().back(), "logs\\index.dir");
  // The listing of the log folder, from the post office's directory.
  ASSERT_EQ(po.commands().calls().size(), 1u);
  const testing::FakeCommandRunner::Call& listing = po.commands().calls()[0];
  EXPECT_EQ(listing.argv, (Strings{"dir", "logs"}));
  EXPECT_EQ(listing.redirect.working_directory, po.dir());
  // The path for the redirect has a forward slash, while the attachment line above names the same
  // file with a backslash. The two forms must not be mixed up.
  EXPECT_EQ(listing.redirect.output_path, "logs/index.dir");
  EXPECT_EQ(po.Read("logs/index.dir"), "mv261222.log\n");
  Ini({"LogType=N"});
  EXPECT_EQ(Answer("Boss at HQ", {"PASSWORD s3cret", "CONFIG GET"}),
            (Strings{"<comm10>", "<confg1>", "<confg6>"}));
  EXPECT_EQ(Answer("Kim at Branch", {"CONFIG GET"}), Strings{"<chksu1>"});
}

TEST_F(ServerTest, ShellAndFileAccessNeedTheSuperusersPassword) {
  // Only a stored password, given earlier in the same mail, opens the shell
  // and the files: a forged From line of the superuser is not enough.
  const std::string stored = Lines({"\"Boss at HQ\",\"\",\"*\",\"\",\"" + hash_ + "\",\"Y\""});
  // An X in the password field means that none is stored: an empty PASSWORD is then accepted with
  // <comm10>, yet it still opens neither the shell nor the files.
  const std::string none = Lines({"\"Boss at HQ\",\"\",\"*\",\"\",\"X\",\"Y\""});
  const struct {
    const char* what;
    std::string access;
    Strings password;  // before a new text item with the two commands
    Strings answers;
  } cases[] = {
      {"stored, not given", stored, {}, {"<chksu1>", "<chksu1>"}},
      {"stored, empty given", stored, {"PASSWORD"}, {"<comm11>", "<chksu1>", "<chksu1>"}},
      {"stored, wrong given", stored, {"PASSWORD wrong"}, {"<comm11>", "<chksu1>", "<chksu1>"}},
      {"no record", "", {}, {"<chksu1>", "<chksu1>"}},
      {"no record, empty given", "", {"PASSWORD"}, {"<comm10>", "<chksu1>", "<chksu1>"}},
      {"X record, empty given", none, {"PASSWORD"}, {"<comm10>", "<chksu1>", "<chksu1>"}},
  };
  for (const auto& c : cases) {
    po.Write("access.ini", c.access);
    // The log is emptied for each case because the counts below must cover one run only.
    po.Write("Mailvane.log", "");
    EXPECT_EQ(Answer("Boss at HQ", Concat(c.password, {"Text item: 2", "CONFIG COMMAND touch ran",
                                                       "CONFIG ATTACH access.ini"})),
              c.answers)
        << c.what;
    // Three traces would betray a command that got too far: a call to the runner, the work file
    // input.txt, or an attachment in the reply.
    EXPECT_TRUE(po.commands().calls().empty()) << c.what;
    EXPECT_FALSE(po.Exists("input.txt")) << c.what;
    EXPECT_TRUE(FileItems().empty()) << c.what;
    // Each refusal is logged, as a failed superuser check is; the superuser
    // gets one report for the mail, naming every attempt.
    auto reports = Messages(po.Read("Mailvane.imp"));
    ASSERT_EQ(reports.size(), 1u) << c.what;
    EXPECT_EQ(reports[0][1], "To: Boss at HQ") << c.what;
    EXPECT_EQ(reports[0][4], "Priority: Urgent") << c.what;
    // The first seven lines of the message are skipped, so the comparison covers the text alone.
    // Both attempts stand in it in the order they were made.
    EXPECT_EQ(
        Strings(reports[0].begin() + 7, reports[0].end()),
        (Strings{"<greet1> Superuser,", "", "", "<chksu3>", "", std::string(14, ' ') + "Boss at HQ",
                 "", "<chksu5> touch ran", "", "<chksu6> access.ini", "", "<greet2>"}))
        << c.what;
    const std::string log = po.Read("Mailvane.log");
    EXPECT_EQ(CountLines(log, "Mailvane : Security Violation By Boss at HQ"), 2) << c.what;
    EXPECT_EQ(CountLines(log, "Mailvane : Security Report: <chksu5> touch ran"), 1) << c.what;
    EXPECT_EQ(CountLines(log, "Mailvane : Security Report: <chksu6> access.ini"), 1) << c.what;
    EXPECT_EQ(log.find("SuperUser executed"), std::string::npos) << c.what;
  }
  // The other sub-commands keep the superuser test without a password.
  po.Write("access.ini", "");
  // With an empty access file Boss has no password at all, and the announcement list can still be
  // set.
  EXPECT_EQ(Answer("Boss at HQ", {"CONFIG ANNOUNCE news"}), Strings{"<confn3>news"});

  po.Write("access.ini", stored);
  // The superuser's own command line, through the real shell.
  po.UseRealCommands();
  // The line "echo hello; cat" shows that the shell interprets the whole text: echo prints hello,
  // and cat copies its input, a single Y, so it does not wait for a terminal. CONFIG COMMAND
  // without a text adds no answer, and a missing file is answered but not attached.
  EXPECT_EQ(
      Answer("Boss at HQ", {"PASSWORD s3cret", "CONFIG COMMAND echo hello; cat", "CONFIG COMMAND",
                            "CONFIG ATTACH access.ini", "CONFIG ATTACH missing.txt"}),
      (Strings{"<comm10>", "<confc1>", "hello", "Y", "<confc2>", "<confa1>", "<confa2>"}));
  EXPECT_EQ(FileItems(), Strings{"access.ini"});
  // Both work files of the command are gone.
  EXPECT_FALSE(po.Exists("output.txt"));
  EXPECT_FALSE(po.Exists("input.txt"));
  EXPECT_NE(po.Read("Mailvane.log").find("SuperUser executed echo hello; cat"), std::string::npos);
}

TEST_F(ServerTest, AnnouncementListAndCreationPolicy) {
  EXPECT_EQ(Answer("Boss at HQ", {"PASSWORD s3cret", "CONFIG ANNOUNCE news",
                                  "CONFIG ANNOUNCE nolist", "CONFIG OPENCREATION"}),
            (Strings{"<comm10>", "<confn3>news", "<confn2>", "<confn5>", "<conft1>"}));
  EXPECT_NE(po.Read("Mailvane.ini").find("AnnounceList=news\r\n"), std::string::npos);
  // ANNOUNCE without a name clears the setting but keeps its key in the file. The superuser can
  // still create a list right after closing creation, whereas Kim is refused below.
  EXPECT_EQ(Answer("Boss at HQ", {"PASSWORD s3cret", "CONFIG ANNOUNCE", "CONFIG CLOSEDCREATION",
                                  "CREATE other x"}),
            (Strings{"<comm10>", "<confn4>", "<conft4>", "<add004>"}));
  const std::string ini = po.Read("Mailvane.ini");
  EXPECT_NE(ini.find("AnnounceList=\r\n"), std::string::npos);
  EXPECT_NE(ini.find("OpenCreation=0\r\n"), std::string::npos);
  EXPECT_EQ(Answer("Kim at Branch", {"CREATE mine x", "CONFIG ANNOUNCE chat"}),
            (Strings{"<chksu1>", "<chksu1>", "<confn1>", "<confn5>"}));
}

TEST_F(ServerTest, IndexSearchAndGet) {
  po.UseRealCommands();  // what the real shell and grep make of the texts
  // The second line is the same text as the search below, so the search must find it literally.
  // Had the shell interpreted any of it, the line would not match and one of the files pwned, p2
  // or p3 would appear.
  po.Write("00000001/MV261221.DGT", "Budget talk\r\nx; touch pwned $(touch p2) `touch p3`\r\n");
  po.Write("00000001/index.txt", "About the archive\r\n");
  po.Write("00000001/index.dir", "x; touch pwned, an old listing\r\n");
  po.Write("00000000/rules.txt", "Be kind\r\n");
  const std::string hostile = "x; touch pwned $(touch p2) `touch p3`";
  Strings answers =
      Answer("Jo at HQ", {"INDEX chat", "SEARCH chat " + hostile, "SEARCH chat \"x\" > p4",
                          "GET rules.txt", "GET chat MV261221.DGT", "GET chat ../Mailvane.ini",
                          "GET chat /etc/passwd", "GET chat a\\b", "GET c:rules.txt", "GET"});
  // The listing is in the reply itself; no listing file is left anywhere,
  // and a listing an earlier run left in the folder is neither listed
  // nor searched.
  ASSERT_GE(answers.size(), 2u);
  EXPECT_NE(answers[1].find("MV261221.DGT"), std::string::npos) << answers[1];
  EXPECT_EQ(answers[1].find("index.dir"), std::string::npos) << answers[1];
  // The listing comes from the real system and varies, so once its content is checked it is
  // replaced by a fixed word and the whole answer list can be compared exactly.
  answers[1] = "listing";
  // grep puts the file name before the found line because the folder holds several files. The last
  // five answers are for the names with a parent path, an absolute path, a backslash or a drive
  // letter, and for GET without a name.
  EXPECT_EQ(answers,
            (Strings{"<indx03>", "listing", "<indx04>", "<indx05> MEMBER.", "<indx06>", "<grep03>",
                     "00000001/MV261221.DGT:x; touch pwned $(touch p2) `touch p3`", "<grep04>",
                     "<grep05> MEMBER.", "<grep03>", "<grep04>", "<grep05> MEMBER.",
                     "<aget03> rules.txt.", "<aget03> MV261221.DGT.", "<aget02>", "<aget02>",
                     "<aget02>", "<aget02>", "<aget02>"}));
  // p4 is looked for in both places because a redirection could have taken effect in the post
  // office's directory or in the list's folder.
  for (const char* name : {"pwned", "p2", "p3", "p4", "00000001/p4"}) {
    EXPECT_FALSE(po.Exists(name)) << name;
  }
  for (const char* name : {"00000001/index.dir", "index.dir", "search.tmp"}) {
    EXPECT_FALSE(po.Exists(name)) << name;
  }
  EXPECT_EQ(FileItems(),
            (Strings{"00000001\\index.txt", "00000000\\rules.txt", "00000001\\MV261221.DGT"}));
}

TEST_F(ServerTest, SearchTextsWithShellCharactersAreOnePattern) {
  po.UseRealCommands();  // what the real shell and grep make of the texts
  // The second line guards against a pattern cut off at its quote: a search for only "it's" would
  // find it as well, and the first case expects one line. The third line starts with a quote that
  // would close a quoted shell argument.
  po.Write("00000001/MV261221.DGT",
           "it's | touch p5 & touch p6\r\nit's elsewhere\r\n' ; touch p7 ; '\r\n");
  const struct {
    const char* text;
    Strings found;
  } cases[] = {
      {"it's | touch p5 & touch p6", {"00000001/MV261221.DGT:it's | touch p5 & touch p6"}},
      {"' ; touch p7 ; '", {"00000001/MV261221.DGT:' ; touch p7 ; '"}},
      {"a'b&&touch p8||touch p9 &", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Answer("Jo at HQ", {std::string("SEARCH chat ") + c.text}),
              Concat(Concat({"<grep03>"}, c.found), {"<grep04>", "<grep05> MEMBER."}))
        << c.text;
  }
  for (const char* name : {"p5", "p6", "p7", "p8", "p9"}) {
    EXPECT_FALSE(po.Exists(name)) << name;
  }
  // The complete listing also catches stray files under names the loop above does not try.
  EXPECT_EQ(po.List("00000001"), (Strings{"MV261221.DGT", "keep"}));
}

// A search text that grep would read as options ("-rv" with the archive's
// one file as the pattern turned the search into a dump of the whole
// working directory) is a pattern like any other: it finds nothing outside
// the archive, and what it finds inside is shown as usual.
TEST_F(ServerTest, SearchTextsThatLookLikeOptionsArePatterns) {
  po.UseRealCommands();  // what the real grep makes of texts like options
  po.Write("00000002/notes.txt", "plain line\r\ngrep -rv finds this line\r\n");
  // Chat's folder holds only the empty "keep", so any line found would have to come from outside
  // the archive.
  for (const char* text :
       {"-rv", "-r", "--include=*", "-v", "-fMailvane.ini", "--file=access.ini", "-e.", "--"}) {
    EXPECT_EQ(Answer("Jo at HQ", {std::string("SEARCH chat ") + text}),
              (Strings{"<grep03>", "<grep04>", "<grep05> MEMBER."}))
        << text;
    const std::string reply = po.Read("Mailvane.adm");
    // These three texts stand in access.ini and Mailvane.ini, which a recursive search of the
    // working directory would have shown.
    for (const std::string& outside :
         {hash_, std::string("SuperUser="), std::string("Owner=Owen at HQ")}) {
      EXPECT_EQ(reply.find(outside), std::string::npos) << text << ": " << outside;
    }
  }
  // Here the pattern does occur in the archive. No file name precedes the line, since grep leaves
  // it out when it searches a single file.
  EXPECT_EQ(Answer("Jo at HQ", {"SEARCH news -rv"}),
            (Strings{"<grep03>", "grep -rv finds this line", "<grep04>", "<grep05> MEMBER."}));
}

TEST_F(ServerTest, ArchiveNamesThatClimbOutAndDataThatIsNotHex) {
  // The name ".." has no slash, so a check for path separators alone would accept it, although it
  // means the folder above.
  Strings mail = Mail("Boss at HQ", {"PASSWORD s3cret", "GET ..", "GET chat ..", "KILL ..",
                                     "KILL chat ..", "PUT chat"});
  // The data of odd.bin is spread over two lines and read as the pairs 41, ZZ, 42 and --, which
  // makes four bytes. Only the first and third have a defined value, A and B. The item named ".."
  // is skipped with its data, so the count is 2.
  mail = Concat(mail, {"File item: ..  1", "41", "", "File item: odd.bin  4", "41ZZ42", "--", "",
                       "File item: after.txt  1", "43"});
  auto replies = Replies(mail);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Answers(replies[0]),
            (Strings{"<comm10>", "<aget02>", "<aget02>", "<kill02>", "<kill02>", "<aput05> 2"}));
  EXPECT_TRUE(FileItems().empty());
  // A byte for every pair, whatever its characters; the next item follows.
  const std::string odd = po.Read("00000001/odd.bin");
  ASSERT_EQ(odd.size(), 4u);
  EXPECT_EQ(odd[0], 'A');
  EXPECT_EQ(odd[2], 'B');
  EXPECT_EQ(po.Read("00000001/after.txt"), "C");
  EXPECT_EQ(po.List("00000001"), (Strings{"after.txt", "keep", "odd.bin"}));
  EXPECT_EQ(po.List("00000000"), Strings{"keep"});
}

TEST_F(ServerTest, ManyFetchedFilesContinueTheReply) {
  Strings commands;
  // 25 files are more than one reply takes, so the rest go into a second message marked as
  // continued, and no file may be lost at the break.
  for (int i = 0; i < 25; ++i) {
    po.Write("00000000/f" + std::to_string(i), "x\r\n");
    commands.push_back("GET f" + std::to_string(i));
  }
  auto replies = Replies(Mail("Jo at HQ", commands));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1][3], "Subject: Re: commands (cont.)");
  EXPECT_EQ(FileItems().size(), 25u);
}

TEST_F(ServerTest, PutStoresFileItemsAndKillRemovesThem) {
  Strings mail = Mail("Owen at HQ", {"PUT chat"});
  // The stated size of 12 is not what counts. The pairs 48 65 6C 6C 6F 0A and the single digit 7
  // left over give seven bytes, and blank lines between the data are passed over. The item that
  // climbs out of the folder is dropped, but the one after it is still stored.
  mail =
      Concat(mail, {"File item: notes.txt  12", "", "48656C6C6F", "0A7", "",
                    "File item: ../escape.txt  1", "41", "", "File item: second.bin  2", "0001"});
  // notes.txt exists by now, so this mail is refused as a whole: third.txt is not stored either,
  // though its own name is free.
  mail = Concat(mail, Mail("Owen at HQ", {"PUT chat"}));
  mail = Concat(mail, {"File item: notes.txt  1", "41", "File item: third.txt  1", "41"});
  mail = Concat(mail, Mail("Owen at HQ", {"PUT chat"}));
  mail = Concat(mail, {"File item: last.txt  1", "4142"});
  // This is a posting to the list, not a command mail. The PUT of the mail before must not carry
  // over to its file item.
  mail = Concat(mail, {"Message:", "From: Jo at HQ", "To: chat at Mailvane",
                       "Contents:", "File item: not.txt  1", "41"});
  auto replies = Replies(mail);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(Answers(replies[0]), Strings{"<aput05> 2"});
  EXPECT_EQ(po.Read("00000001/notes.txt"), std::string("Hello\n\x07", 7));
  // The length is given because the first byte is zero; without it the string would end there and
  // be empty.
  EXPECT_EQ(po.Read("00000001/second.bin"), std::string("\0\x01", 2));
  EXPECT_FALSE(po.Exists("escape.txt"));
  EXPECT_EQ(Answers(replies[1]), (Strings{"notes.txt", "---------", "<aput03>"}));
  EXPECT_FALSE(po.Exists("00000001/third.txt"));
  EXPECT_EQ(Answers(replies[2]), Strings{"<aput05> 1"});
  EXPECT_EQ(po.Read("00000001/last.txt"), "AB");
  EXPECT_FALSE(po.Exists("00000001/not.txt"));
  EXPECT_NE(po.Read("Mailvane.log").find(" 7 bytes written to file 00000001\\notes.txt"),
            std::string::npos);

  // Jo is only a member: the kill is refused, while PUT without file items is accepted and reports
  // 0.
  EXPECT_EQ(Answer("Jo at HQ", {"KILL chat notes.txt", "PUT chat"}),
            (Strings{"<kill04>", "<aput05> 0"}));
  // The second KILL finds nothing any more and gets the same answer as a name that leaves the
  // folder. DEL works as KILL.
  EXPECT_EQ(Answer("Owen at HQ",
                   {"KILL chat notes.txt", "KILL chat notes.txt", "DEL chat ../Mailvane.ini"}),
            (Strings{"<kill03> notes.txt.", "<kill02>", "<kill02>"}));
  EXPECT_FALSE(po.Exists("00000001/notes.txt"));
  EXPECT_TRUE(po.Exists("Mailvane.ini"));
}

TEST_F(ServerTest, KilledSubjectsFromTheProxyAreDroppedSilently) {
  // The entry matches without regard to case and as a part of the subject: SPAM catches both "spam
  // spam" and "spam".
  po.Write("Mailvane.ini", po.Read("Mailvane.ini") + Lines({"[Kill Subjects]", "SPAM"}));
  po.Write("Proxies.ini",
           Lines({"\"chat\",\"list@far.org At Internet\",\"chat\",\"Unknown\",\"X\""}));
  // The first sender has the proxy's domain far.org and its post office, though not its exact
  // address, and gets no notice; Kim gets one. Both messages still count as returned in the log.
  Replies(Concat({"Message:", "From: someone@far.org at Internet", "To: chat at Mailvane",
                  "Subject: spam spam", "Contents:", "x"},
                 {"Message:", "From: Kim at Branch", "To: chat at Mailvane", "Subject: spam",
                  "Contents:", "x"}));
  auto notices = Messages(po.Read("Mailvane.imp"));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0][1], "To: Kim at Branch");
  EXPECT_NE(po.Read("Mailvane.log").find(" 2 messages returned (filtered subject)"),
            std::string::npos);
}

}  // namespace
}  // namespace mailvane
