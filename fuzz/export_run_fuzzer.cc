// A whole run over a fuzzed Mailvane.exp, in a scratch post office with a
// fixed small configuration: three lists, members of every entry form,
// digest subscribers with an archive to send, access records with a
// superuser password ("s3cret") and a proxy. The input may carry further
// parts after lines of "=*=*=": they replace, in this order, the member
// file of Chat, access.ini, Digest.ini and Proxies.ini.
//
// A run must end normally: the statistics are written and no fatal report
// is logged (a fatal report stands for an unhandled failure, an internal
// error among them).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "app/run_driver.h"
#include "fuzz_support.h"
#include "lists/authority.h"
#include "run/run.h"
#include "support/clock.h"

namespace mailvane::fuzz {
namespace {

const char kIni[] =
    "[Config]\r\n"
    "GateWayPO=Mailvane,ListServ\r\n"
    "GateWayDomain=lists.example.org\r\n"
    "SMTPGateWay=Internet\r\n"
    "DefaultLanguage=English\r\n"
    "ResourceCacheSize=4\r\n"
    "ListProcName=Postmaster,Mailvane,ListServ\r\n"
    "IndexCommand=\r\n"
    "SearchCommand=\r\n"
    "SuperUser=Boss at HQ\r\n"
    "AddressLimit=2\r\n"
    "NextListNo=4\r\n"
    "MaxListDepth=3\r\n"
    "FirstDigest=12-01-2026\r\n"
    "LastDigest=12-21-2026\r\n"
    "LogType=S\r\n"
    "LogLevel=4\r\n"
    "LogScreen=0\r\n"
    "\r\n"
    "[Options]\r\n"
    "OpenCreation=1\r\n"
    "BreakLoop=1\r\n"
    "ForwardPrefix=[LIST]\r\n"
    "MaxLines=0\r\n"
    "CopyMethod=B\r\n"
    "RedirectCserve=1\r\n"
    "AnnounceList=Chat\r\n"
    "QuoteChars=:>|\r\n"
    "\r\n"
    "[Kill Subjects]\r\n"
    "#{MAKE MONEY\r\n"
    "\r\n"
    "[Admin Subjects]\r\n"
    "#{SUBSCRIBE\r\n"
    "\r\n"
    "[List Chat]\r\n"
    "Description=Talk\r\n"
    "Owner=Owen at HQ\r\n"
    "File=00000001\r\n"
    "Type=O\r\n"
    "Archive=A\r\n"
    "Reply=List\r\n"
    "\r\n"
    "[List Closed]\r\n"
    "Description=Moderated news\r\n"
    "Owner=Owen at HQ\r\n"
    "File=00000002\r\n"
    "Type=C\r\n"
    "Archive=U\r\n"
    "Reply=Poster\r\n"
    "MaxLines=5\r\n"
    "\r\n"
    "[List Moderated]\r\n"
    "Description=Approval\r\n"
    "Owner=Owen at HQ\r\n"
    "File=00000003\r\n"
    "Type=M\r\n"
    "Archive=U\r\n"
    "Reply=Sender\r\n";

const char kChatMembers[] =
    "Jo at HQ\r\n{Pat at HQ}\r\n[Relay at Far]\r\nKim at Branch\r\nClosed\r\n";
const char kDigests[] =
    "\"Chat\",\"Dee at HQ\",\"1F\",\"12-20-2026\"\r\n"
    "\"Chat\",\"{Sue at Branch}\",\"7S\",\"12-14-2026\"\r\n";
const char kProxies[] = "\"Chat\",\"listserv@far.example\",\"Chat\",\"ListServ\",\"\"\r\n";
const char kArchive[] =
    "\r\n============================================================\r\n"
    "From:    Jo at HQ\r\nDate:    12-21-2026 09:12:00\r\nSubject: Budget\r\n"
    "------------------------------------------------------------\r\n"
    "The draft is in the shared folder.\r\n";

struct Fixture {
  ScratchDirectory dir;
  std::string english = SourceFile("resources/English.LRI");
  std::string german = SourceFile("resources/German.LRI");
  std::string access = "\"Boss at HQ\",\"\",\"*\",\"\",\"" + ScramblePassword("s3cret") +
                       "\",\"Y\"\r\n\"Owen at HQ\",\"ListOwner\",\"Chat\",\"German\",\"X\",\"\"\r\n"
                       "\"*at Spam\",\"NONE\",\"*\",\"\",\"\",\"\"\r\n";
};

}  // namespace
}  // namespace mailvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mailvane;
  using namespace mailvane::fuzz;
  static Fixture* fixture = new Fixture;
  ScratchDirectory& dir = fixture->dir;
  std::vector<std::string> parts =
      SplitParts(std::string_view(reinterpret_cast<const char*>(data), size), 5);
  parts.resize(5);
  const bool replaced[5] = {true, parts[1].size() > 0, parts[2].size() > 0,
                            parts[3].size() > 0, parts[4].size() > 0};

  dir.Clear();
  dir.Write("Mailvane.ini", kIni);
  dir.Write("English.LRI", fixture->english);
  dir.Write("German.LRI", fixture->german);
  dir.Write("00000001.INI", replaced[1] ? parts[1] : kChatMembers);
  dir.Write("00000002.INI", "Jo at HQ\r\n");
  dir.Write("00000003.INI", "Kim at Branch\r\n");
  dir.Write("00000001/Welcome.Txt", "Welcome.\r\n");
  dir.Write("00000001/MV261221.DGT", kArchive);
  dir.Write("access.ini", replaced[2] ? parts[2] : fixture->access);
  dir.Write("Digest.ini", replaced[3] ? parts[3] : kDigests);
  dir.Write("Proxies.ini", replaced[4] ? parts[4] : kProxies);
  dir.Write("Mailvane.exp", parts[0]);

  RealFileSystem fs(dir.path());
  FixedClock clock(*ParseDateTime("12-22-2026 10:00:00"));
  NullCommandRunner commands;
  std::ostringstream screen;
  {
    Run run(fs, clock, commands, screen);
    RunMailvane(run);
  }
  const std::string log = dir.Read("Mailvane.log");
  if (log.find("Mailvane : terminating at ") == std::string::npos ||
      log.find(" messages received\r\n") == std::string::npos) {
    Broken("the run did not write its statistics", log);
  }
  if (log.find("Mailvane : error state ") != std::string::npos) {
    Broken("the run ended in the fatal report", log);
  }
  return 0;
}
