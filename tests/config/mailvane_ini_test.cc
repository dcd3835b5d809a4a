/*
 * Checks how ReadIni turns Mailvane.ini into the configuration in memory and how RewriteIni turns
 * that configuration back into a file. A test puts the file text into a PostOffice, starts a
 * TestRun on it, calls ReadIni on the run's config and compares settings, lists, reported problems
 * or screen text. Round trips then call RewriteIni on the same config and compare the bytes
 * written, several times against kDefaultFile with edits. The rewrite is built from memory, so
 * ReadIni has to come first wherever the old content should survive.
 */
#include "config/mailvane_ini.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/text.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::PostOffice;
using testing::TestRun;

// The exact text a rewrite gives for untouched start-up values. Round-trip tests build their
// expected text from it, so a new setting or a changed default has to be entered here too. It ends
// with an empty line, which is why further sections can be added straight after it.
const std::string kDefaultFile = Lines({
    "[Config]",
    "GateWayPO=Mailvane,ListServ",
    "GateWayDomain=",
    "SMTPGateWay=",
    "ExportMethod=S",
    "DefaultLanguage=English",
    "ResourceCacheSize=20",
    "ListProcName=Postmaster,Mailvane,Administrator,ListServ,ListProc",
    "IndexCommand=dir",
    "SearchCommand=grep",
    "SuperUser=Administrator",
    "AddressLimit=100",
    "NextListNo=1",
    "MaxListDepth=5",
    "FirstDigest=01-01-1995",
    "LastDigest=01-01-1995",
    "LogType=S",
    "LogLevel=4",
    "LogScreen=2",
    "",
    "[Options]",
    "OpenCreation=1",
    "BreakLoop=1",
    "ForwardPrefix=",
    "DenyReceipt=1",
    "ForcePriority=L",
    "MaxLines=0",
    "Acknowledge=0",
    "CopyMethod=B",
    "EmptyDigest=1",
    "RedirectCserve=1",
    "AnnounceList=",
    "RFCMin=1",
    "NormColor=70",
    "RFCHilite=78",
    "QuoteHilite=71",
    "QuoteChars=:>|",
    "",
});

// Reads a Mailvane.ini of these bytes and returns the configuration.
Config ReadFile(const std::string& bytes, std::string* screen = nullptr) {
  PostOffice po;
  // ReadIni empties the default language when its file is missing, so the English file is put in
  // place to keep that out of the results.
  po.InstallEnglish();
  po.Write("Mailvane.ini", bytes);
  TestRun t(po);
  ReadIni(t.run(), t->config);
  // The screen text is taken after ReadIni, since the warnings of interest are written while it
  // reads.
  if (screen) *screen = t.screen();
  return t->config;
}

// Reads, rewrites and returns the file RewriteIni wrote.
std::string RoundTrip(const std::string& bytes) {
  PostOffice po;
  po.InstallEnglish();
  po.Write("Mailvane.ini", bytes);
  TestRun t(po);
  ReadIni(t.run(), t->config);
  // Both calls share one config, so the new file shows just what reading kept: dropped lines and
  // changed letter case show up in the returned text.
  RewriteIni(t.run(), t->config);
  return po.Read("Mailvane.ini");
}

TEST(RewriteIniTest, DefaultsGiveTheDefaultFile) {
  PostOffice po;
  TestRun t(po);
  RewriteIni(t.run(), t->config);
  EXPECT_EQ(po.Read("Mailvane.ini"), kDefaultFile);
  // There was no file before the rewrite, so no backup appears next to the new one.
  EXPECT_EQ(po.List(), std::vector<std::string>{"Mailvane.ini"});
}

TEST(ReadIniTest, EmptyFileKeepsEveryStartUpValue) {
  Config config = ReadFile("");
  Settings defaults;
  EXPECT_TRUE(config.lists.empty());
  EXPECT_TRUE(config.kill_subjects.empty());
  EXPECT_EQ(config.settings.gateway_po, defaults.gateway_po);
  // This spelling differs from the "Postmaster" that starts ListProcName in the default file, so
  // the start-up value is a text of its own and is not cut from that list.
  EXPECT_EQ(config.settings.primary_list_proc_name, "PostMaster");
  EXPECT_EQ(config.settings.address_limit, 100);
}

TEST(ReadIniTest, SettingRules) {
  using Get = std::function<std::string(const Settings&)>;
  // Each getter turns one setting into text, so numbers, flags and strings fit one table with one
  // kind of expected value. The getters are named variables because the rows hold pointers to
  // them.
  const Get deny = [](const Settings& s) { return std::to_string(s.deny_receipt); };
  const Get index = [](const Settings& s) { return s.index_command; };
  const Get max_lines = [](const Settings& s) { return PlainNumber(s.max_lines); };
  const Get announce = [](const Settings& s) { return s.announce_list; };
  const Get next = [](const Settings& s) { return PlainNumber(s.next_list_no); };
  const Get limit = [](const Settings& s) { return PlainNumber(s.address_limit); };
  const Get cache = [](const Settings& s) { return PlainNumber(s.resource_cache_size); };
  const Get log_type = [](const Settings& s) { return s.log_type; };
  const Get priority = [](const Settings& s) { return s.force_priority; };
  const Get copy = [](const Settings& s) { return s.copy_method; };
  const Get primary = [](const Settings& s) { return s.primary_gateway_po; };
  const Get first = [](const Settings& s) { return s.first_digest; };
  const Get color = [](const Settings& s) { return s.norm_color; };
  const Get quote = [](const Settings& s) { return s.quote_chars; };
  const Get format = [](const Settings& s) { return s.ini_format; };
  const Get level = [](const Settings& s) { return PlainNumber(s.log_level); };
  // Three outcomes occur for a value that does not fit. It can be ignored, as with NormColor=123,
  // which leaves 70. It can be replaced by a default, as with NextListNo=0, which gives 1. Or it
  // can be read as far as it goes, as with "  25 lines", where leading blanks are skipped and the
  // number ends before the word, giving 25.
  const struct {
    // Some keys set a field that another key also sets: ForceLowPriority=1 gives the priority L
    // and 0 gives an empty one, while BlindCopy=0 gives the copy method C. Letter values are
    // stored in upper case, so "LogType=d" becomes D.
    const char* line;
    const Get* get;
    // A row whose expected text equals the start-up value shows that the line did no harm, not
    // that it was taken. "DenyReceipt=x" is the telling flag case: one character that is not 1
    // turns the start-up 1 into 0.
    const char* expected;
  } cases[] = {
      {"DenyReceipt=1", &deny, "1"},
      {"DenyReceipt=1 ", &deny, "1"},  // ignored: keeps the start-up 1
      {"DenyReceipt=x", &deny, "0"},
      {"denyreceipt=0", &deny, "0"},
      {"IndexCommand=", &index, ""},
      {"IndexCommand=ls -l", &index, "ls -l"},
      {"MaxLines=", &max_lines, "0"},
      {"MaxLines=  25 lines", &max_lines, "25"},
      {"AnnounceList=0", &announce, ""},
      {"AnnounceList=news", &announce, "news"},
      {"NextListNo=0", &next, "1"},
      {"NextListNo=17", &next, "17"},
      {"AddressLimit=-5", &limit, "100"},
      {"AddressLimit=4.5", &limit, "4.5"},
      {"ResourceCacheSize=0", &cache, "20"},
      {"LogType=x", &log_type, "S"},
      {"LogType=d", &log_type, "D"},
      {"LogType=", &log_type, "S"},
      {"LogType=N", &log_type, "N"},
      {"FORCELOWPRIORITY=1", &priority, "L"},
      {"ForceLowPriority=0", &priority, ""},
      {"ForcePriority=u", &priority, "U"},
      {"BLINDCOPY=0", &copy, "C"},
      {"CopyMethod=t", &copy, "T"},
      {"GateWayPO=HQ", &primary, "HQ"},
      {"GateWayPO=HQ,Branch", &primary, "HQ"},
      {"FirstDigest=   02-01-1996", &first, "02-01-1996"},
      {"NormColor=12", &color, "12"},
      {"NormColor=123", &color, "70"},
      {"QuoteChars=", &quote, ""},
      {"INIFormat=b", &format, "B"},
      {"LogLevel=9", &level, "9"},
  };
  for (const auto& c : cases) {
    // All lines are read under [Options], even those the default file writes under [Config], such
    // as NextListNo. The section a setting stands in does not matter between these two.
    Config config = ReadFile(Lines({"[Options]", c.line}));
    EXPECT_EQ((*c.get)(config.settings), c.expected) << c.line;
  }
}

// Lines that look like settings and are not taken as written are named
// with their line and reason; a key followed by blanks or more letters
// instead of "=" is not read at all (its value would keep them).
TEST(ReadIniTest, LinesNotTakenAsWrittenAreReported) {
  using Get = std::function<std::string(const Settings&)>;
  const Get gateway = [](const Settings& s) { return s.gateway_po; };
  const Get prefix = [](const Settings& s) { return s.forward_prefix; };
  const Get level = [](const Settings& s) { return PlainNumber(s.log_level); };
  const Get limit = [](const Settings& s) { return PlainNumber(s.address_limit); };
  const Get deny = [](const Settings& s) { return std::to_string(s.deny_receipt); };
  const Get loop = [](const Settings& s) { return std::to_string(s.break_loop); };
  const Get type = [](const Settings& s) { return s.log_type; };
  const Get last = [](const Settings& s) { return s.last_digest; };
  // A reported line is not necessarily an ignored one. "LogLevel=x" is reported and still changes
  // the level from 4 to 0, and "LastDigest=yesterday" is reported and stored as it stands. In the
  // other direction, "DenyReceipt=" keeps its start-up 1 without any report.
  const struct {
    const char* line;
    const Get* get;
    const char* expected;
    const char* problem;  // "" for none
  } cases[] = {
      {"GateWayPO = HQ", &gateway, "Mailvane,ListServ",
       "blanks around \"=\" after GateWayPO; ignored"},
      {"GateWayPO=HQ", &gateway, "HQ", ""},
      {"GateWayPOs=HQ", &gateway, "Mailvane,ListServ", "unknown key \"GateWayPOs\"; ignored"},
      {"ForwardPrefix = x", &prefix, "", "blanks around \"=\" after ForwardPrefix; ignored"},
      {"ForwardPrefix=", &prefix, "", ""},
      {"LogLevel =9", &level, "4", "blanks around \"=\" after LogLevel; ignored"},
      {"LogLevl=9", &level, "4", "unknown key \"LogLevl\"; ignored"},
      {"LogLevel=x", &level, "0", "LogLevel: value \"x\" is not a number; read as 0"},
      {"LogLevel", &level, "4", "not a setting (no \"=\"); ignored"},
      {"AddressLimit=0", &limit, "100", "AddressLimit: value \"0\" is not above 0; ignored"},
      {"DenyReceipt=1 ", &deny, "1", "value \"1 \" of DenyReceipt has the wrong length; ignored"},
      {"DenyReceipt=", &deny, "1", ""},
      {"BreakLoop 1", &loop, "1", "not a setting (no \"=\"); ignored"},
      {"BreakLoop=x", &loop, "0", "BreakLoop: value \"x\" is neither 0 nor 1; read as 0"},
      {"LogType=x", &type, "S", "LogType: value \"x\" is not one of the letters SDN"},
      {"LastDigest=yesterday", &last, "yesterday",
       "LastDigest: value \"yesterday\" is not a date mm-dd-yyyy"},
      {"; a comment", &level, "4", ""},
  };
  for (const auto& c : cases) {
    PostOffice po;
    po.InstallEnglish();
    // The empty second line puts the tested line third, so the expected number 3 shows that lines
    // count from 1 and that empty ones are counted. The empty line itself must not be reported.
    po.Write("Mailvane.ini", Lines({"[Config]", "", c.line}));
    TestRun t(po);
    std::vector<IniProblem> problems;
    ReadIni(t.run(), t->config, &problems);
    EXPECT_EQ((*c.get)(t->config.settings), c.expected) << c.line;
    if (*c.problem == '\0') {
      // The message reads problems[0] only when the check fails, and then the vector has an entry.
      EXPECT_TRUE(problems.empty()) << c.line << ": " << problems[0].reason;
    } else {
      // ASSERT ends the test here if the count is wrong, so the next checks never index an empty
      // vector.
      ASSERT_EQ(problems.size(), 1u) << c.line;
      EXPECT_EQ(problems[0].line, 3) << c.line;
      EXPECT_EQ(problems[0].reason, c.problem) << c.line;
    }
  }
  // In a list section too, numbered by the line of the file.
  PostOffice po;
  po.InstallEnglish();
  po.Write("Mailvane.ini",
           Lines({"[List Chat]", "File=00000001", "Owner = Jo", "Typo=O", "MaxLines=5"}));
  TestRun t(po);
  std::vector<IniProblem> problems;
  ReadIni(t.run(), t->config, &problems);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].line, 3);
  EXPECT_EQ(problems[0].reason, "blanks around \"=\" after Owner; ignored");
  EXPECT_EQ(problems[1].line, 4);
  EXPECT_EQ(problems[1].reason, "unknown key \"Typo\"; ignored");
  EXPECT_EQ(t->config.lists[0].owner, "");
  // MaxLines comes after the two rejected lines, so this shows that a bad line does not end the
  // section for the list.
  EXPECT_EQ(t->config.lists[0].max_lines, 5);
}

// Of the five SuperUser lines' possible places, three behave differently: before the first header
// the line has no effect, in a subject section it is a pattern, and in [Config] or an unknown
// section such as [Misc] it is a setting.
TEST(ReadIniTest, SettingsAreReadInTheirSectionsOnlyAndTheLastWins) {
  Config config = ReadFile(Lines({
      "SuperUser=before any section",
      "[Config]",
      "SuperUser=first",
      "[Kill Subjects]",
      "SuperUser=a pattern",
      "[Misc]",
      "SuperUser=last",
  }));
  EXPECT_EQ(config.settings.super_user, "last");
  EXPECT_EQ(config.kill_subjects, std::vector<std::string>{"SUPERUSER=A PATTERN"});
}

TEST(ReadIniTest, SubjectPatternsAreUpperCasedWithoutEmptyLines) {
  const std::string file = Lines({
      "[Kill Subjects]",
      "#{unsubscribe",
      "",
      "Make money",
      "",
      "[Admin Subjects]",
      "#{help}#",
  });
  Config config = ReadFile(file);
  // The empty line between the two patterns does not end the section; it is just left out.
  EXPECT_EQ(config.kill_subjects, (std::vector<std::string>{"#{UNSUBSCRIBE", "MAKE MONEY"}));
  EXPECT_EQ(config.admin_subjects, std::vector<std::string>{"#{HELP}#"});
  // The patterns are upper-cased in memory, so the file gets them in upper case too, with one
  // empty line between the sections.
  EXPECT_EQ(RoundTrip(file), kDefaultFile + Lines({
                                                "[Kill Subjects]",
                                                "#{UNSUBSCRIBE",
                                                "MAKE MONEY",
                                                "",
                                                "[Admin Subjects]",
                                                "#{HELP}#",
                                            }));
}

TEST(ReadIniTest, LayoutNKeepsWholeDescriptionsAndOnlyDifferingValues) {
  const std::string file = Lines({
      "[Options]",
      "MaxLines=50",
      "[List Chat]",
      "Description=News, views",
      "Owner=Jo At HQ",
      "File=00000001",
      "Type=C",
      "Archive=A",
      "Reply=List*",
      "MaxLines=50",
      "SetAck=1",
      "ForcePriority=",
      "DenyReceipt=1",
  });
  Config config = ReadFile(file);
  ASSERT_EQ(config.lists.size(), 1u);
  const ListEntry& chat = config.lists[0];
  EXPECT_EQ(chat.name, "Chat");
  EXPECT_EQ(chat.description, "News, views");
  EXPECT_EQ(chat.type, "C");
  EXPECT_EQ(chat.acknowledge, 1);
  EXPECT_EQ(chat.max_lines, 50);
  // The empty value in the section is a setting of its own: without it the list would have the
  // global L.
  EXPECT_EQ(chat.force_priority, "");
  std::string expected = kDefaultFile;
  // "MaxLines=0" is 10 characters long, so exactly that text is exchanged and the rest of the
  // default file stays.
  expected.replace(expected.find("MaxLines=0"), 10, "MaxLines=50");
  // MaxLines=50 and DenyReceipt=1 equal the global values and are left out of the section.
  // Acknowledge=1, read from SetAck, differs from the global 0, and the empty ForcePriority
  // differs from L, so both are written.
  expected += Lines({
      "",
      "[List Chat]",
      "Description=News, views",
      "Owner=Jo At HQ",
      "File=00000001",
      "Type=C",
      "Archive=A",
      "Reply=List*",
      "Acknowledge=1",
      "ForcePriority=",
      "",
  });
  EXPECT_EQ(RoundTrip(file), expected);
}

// A [Lists] line holds name, description, owner, reply, file, type and archive in this order. A
// comma within quotes does not split a field, and the empty line between the two entries does not
// end the section.
TEST(ReadIniTest, LayoutOReadsTheListsLinesAndCutsDescriptions) {
  const std::string file = Lines({
      "[Config]",
      "INIFormat=O",
      "[Lists]",
      "\"Chat\",\"News, views\",\"Jo At HQ\",\"\",\"00000001\",\"\",\"\"",
      "",
      "\"Dev\",\"Developers\",\"Al\",\"List\",\"00000002\",\"C\",\"A\"",
  });
  Config config = ReadFile(file);
  ASSERT_EQ(config.lists.size(), 2u);
  EXPECT_EQ(config.lists[0].description, "News, views");
  // The line leaves type, archive and reply empty, and reading fills in O, U and Poster. The
  // rewrite below then writes these values out.
  EXPECT_EQ(config.lists[0].type, "O");
  EXPECT_EQ(config.lists[0].archive, "U");
  EXPECT_EQ(config.lists[0].reply, "Poster");
  EXPECT_EQ(config.lists[1].owner, "Al");
  // A [Lists] line has no field for the copy method, so the list has the global B.
  EXPECT_EQ(config.lists[1].copy_method, "B");
  std::string written = RoundTrip(file);
  EXPECT_NE(written.find("[Config]\r\nINIFormat=O\r\nGateWayPO="), std::string::npos);
  EXPECT_NE(written.find("[Lists]\r\n"
                         "\"Chat\",\"News\",\"Jo At HQ\",\"Poster\",\"00000001\",\"O\",\"U\"\r\n"
                         "\"Dev\",\"Developers\",\"Al\",\"List\",\"00000002\",\"C\",\"A\"\r\n"),
            std::string::npos)
      << written;
  // The blank after "[List" matters: without it the search would also find the [Lists] header.
  EXPECT_EQ(written.find("[List "), std::string::npos);
}

TEST(ReadIniTest, LayoutBSectionsOverrideTheListsLines) {
  const std::string file = Lines({
      "[Config]",
      "INIFormat=B",
      "[Lists]",
      "\"Chat\",\"News\",\"Jo At HQ\",\"Poster\",\"00000001\",\"O\",\"U\"",
      "[List Chat]",
      "Owner=Al At HQ",
      "Description=News, views",
  });
  Config config = ReadFile(file);
  ASSERT_EQ(config.lists.size(), 1u);
  // The section comes after the [Lists] line and replaces its owner. The rewrite then writes the
  // new owner in both places, so the two no longer disagree.
  EXPECT_EQ(config.lists[0].owner, "Al At HQ");
  std::string written = RoundTrip(file);
  EXPECT_NE(written.find("\"Chat\",\"News\",\"Al At HQ\""), std::string::npos);
  EXPECT_NE(written.find("[List Chat]\r\nDescription=News\r\nOwner=Al At HQ\r\n"),
            std::string::npos);
}

// Which entry each list section fills: the first entry of its name that
// no section has filled, else the first free entry, else the last entry of
// its name; a [Lists] section read between sections renames entries.
TEST(ReadIniTest, ListSectionsFillEntriesByName) {
  const std::string line_q = "\"Q\",\"\",\"Line Q\",\"Poster\",\"00000001\",\"O\",\"U\"";
  const std::string line_r = "\"R\",\"\",\"Line R\",\"Poster\",\"00000002\",\"O\",\"U\"";
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> names_and_owners;
  };
  // In these cases the table ends up with as many entries as the larger of two counts, [Lists]
  // lines and list sections. That decides whether a free entry is left. In the last case two lines
  // and three sections give three entries: [Lists] puts R over the A filled first and A into the
  // second entry, the next [List A] fills that one, and [List C] takes the free third.
  const std::vector<Case> cases = {
      {"one name in two sections makes two lists",
       {"[List A]", "Owner=1", "[List B]", "Owner=2", "[List A]", "Owner=3"},
       {"A:1", "B:2", "A:3"}},
      {"sections fill the [Lists] entries of their names",
       {"[Config]", "INIFormat=B", "[Lists]", line_q, line_r, "[List R]", "Owner=r", "[List Q]",
        "Owner=q"},
       {"Q:q", "R:r"}},
      {"with no free entry a name's last entry takes the section",
       {"[Config]", "INIFormat=B", "[Lists]", line_q, line_r, "[List Q]", "Owner=1", "[List Q]",
        "Owner=2"},
       {"Q:2", "R:Line R"}},
      {"sections of one name fill its entries in table order; the last takes more",
       {"[Config]", "INIFormat=B", "[Lists]", line_q, line_r,
        "\"Q\",\"\",\"Line Q2\",\"Poster\",\"00000003\",\"O\",\"U\"", "", "[List Q]", "Owner=1",
        "[List Q]", "Owner=2", "[List Q]", "Owner=3"},
       {"Q:1", "R:Line R", "Q:3"}},
      {"a [Lists] section between sections renames the entries",
       {"[Config]", "INIFormat=B", "[List A]", "Owner=1", "[Lists]", line_r,
        "\"A\",\"\",\"Line A\",\"Poster\",\"00000003\",\"O\",\"U\"", "[List A]", "Owner=3",
        "[List C]", "Owner=4"},
       {"R:Line R", "A:3", "C:4"}},
  };
  for (const Case& c : cases) {
    Config config = ReadFile(Lines(c.lines));
    std::vector<std::string> got;
    // Each line and section has its own owner text, so the owner shows which of them filled the
    // entry last.
    for (const ListEntry& entry : config.lists) got.push_back(entry.name + ":" + entry.owner);
    EXPECT_EQ(got, c.names_and_owners) << c.what;
  }
}

// Where [Lists] lines are written the file holds each description up to
// its first comma, in the list's section too; the list in memory keeps
// the whole text for the rest of the run, and every rewrite writes the
// same file.
TEST(RewriteIniTest, DescriptionsAreCutInTheFileOnly) {
  const struct {
    char layout;
    std::vector<std::string> written;  // lines the file must hold
  } cases[] = {
      {'O', {"\"Chat\",\"News\",\"Jo\",\"Poster\",\"00000001\",\"O\",\"U\""}},
      {'B', {"\"Chat\",\"News\",\"Jo\",\"Poster\",\"00000001\",\"O\",\"U\"", "Description=News"}},
      {'N', {"Description=News, views"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    PostOffice po;
    TestRun t(po);
    Config& config = t->config;
    config.settings.ini_format = std::string(1, c.layout);
    // The reference stays good because no further list is added to the vector while it is in use.
    ListEntry& chat = config.lists.emplace_back();
    chat.name = "Chat";
    chat.description = "News, views";
    chat.owner = "Jo";
    chat.reply = "Poster";
    chat.file = "00000001";
    chat.type = "O";
    chat.archive = "U";
    chat.TakeGlobalDefaults(config.settings);
    RewriteIni(t.run(), config);
    const std::string first = po.Read("Mailvane.ini");
    EXPECT_EQ(config.lists[0].description, "News, views");
    for (const std::string& line : c.written) {
      // A count of exactly 1 also catches a line that is written twice.
      EXPECT_EQ(testing::CountLines(first, line), 1) << line << "\n" << first;
    }
    // The second rewrite starts from the whole description still in memory, not from the cut one
    // in the file, and has to arrive at the same bytes.
    RewriteIni(t.run(), config);
    EXPECT_EQ(po.Read("Mailvane.ini"), first);
  }
}

TEST(ReadIniTest, ListsSectionEndingBeforeItsCountLogsTheBadRead) {
  // Two [Lists] lines are counted, but the second [Lists] header starts
  // the reading again at the first one, which runs past the end.
  std::string screen;
  Config config = ReadFile(Lines({
                               "[Config]",
                               "INIFormat=O",
                               "[Lists]",
                               "\"A\",\"\",\"\",\"\",\"1\",\"\",\"\"",
                               "[Lists]",
                               "\"B\",\"\",\"\",\"\",\"2\",\"\",\"\"",
                           }),
                           &screen);
  ASSERT_EQ(config.lists.size(), 2u);
  // B was read into the first entry over A. The second entry was set aside by the count but no
  // line was left to fill it, so its name stays empty.
  EXPECT_EQ(config.lists[0].name, "B");
  EXPECT_EQ(config.lists[1].name, "");
  EXPECT_NE(screen.find("Mailvane : Warning - Bad Read on File In Procedure ReadINI"),
            std::string::npos);
}

// No language file is installed here, so the name Klingon cannot be kept.
TEST(ReadIniTest, AMissingDefaultLanguageFileEmptiesTheSetting) {
  PostOffice po;
  po.Write("Mailvane.ini", "[Config]\r\nDefaultLanguage=Klingon\r\n");
  TestRun t(po);
  ReadIni(t.run(), t->config);
  EXPECT_EQ(t->config.settings.default_language, "");
}

TEST(ReadIniTest, AnyBytesAreReadWithoutACrash) {
  std::string noise;
  // Because 131 is odd, the remainders run through all 256 byte values before they repeat: 0, 131,
  // 6 and so on. In 4096 steps each value comes up 16 times, among them NUL, line ends, quotes and
  // brackets.
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 131) % 256));
  // The first input needs its length given, since a string made from the plain literal would end
  // at the first NUL. The 22 bytes are the 21 written ones and the literal's own closing NUL.
  // Other inputs try a value of 1048576 characters, numbers beyond the range of a double, unclosed
  // quotes and sections opened twice.
  const std::string inputs[] = {
      std::string("[Config]\0GateWayPO=\0\0", 22),
      "[Config]\r\nGateWayPO=" + std::string(1 << 20, 'x'),
      "[List " + std::string(300, ']') + "\r\n[LIST ]\r\nFile=1",
      "[Lists]\r\n\"\r\n[Lists]\r\n\"a,\"b",
      "[Config]\nResourceCacheSize=1e38\nAddressLimit=1e999\nMaxLines=-1e30",
      noise,
      "[Kill Subjects]\r\n[Kill Subjects]\r\nA\r\n[Admin Subjects]\r\nB\r\n[Kill Subjects]\r\nC",
  };
  // Whatever was read is written back as a file that reads back to itself.
  for (size_t i = 0; i < std::size(inputs); ++i) {
    PostOffice po;
    po.Write("Mailvane.ini", inputs[i]);
    std::string rewrites[2];
    // The first pass reads the raw input and the second reads what the first wrote. The PostOffice
    // lives through both passes and carries the file over, while a new TestRun each time makes
    // sure nothing in memory does.
    for (std::string& rewrite : rewrites) {
      TestRun t(po);
      ReadIni(t.run(), t->config);
      RewriteIni(t.run(), t->config);
      rewrite = po.Read("Mailvane.ini");
    }
    EXPECT_NE(rewrites[0].find("[Config]\r\n"), std::string::npos) << i;
    // The first rewrite may differ from the input, but reading it and writing it again must change
    // nothing.
    EXPECT_EQ(rewrites[1], rewrites[0]) << i;
  }
}

}  // namespace
}  // namespace mailvane
