/*
 * Checks how addresses and headers of the post office are read on their way to the Internet, using
 * tables of inputs and expected results. One test builds address forms from a small configuration
 * and maps addresses through them. The others take a header block off a text, and read header
 * lines into facts that are then matched against the configured lists and the server's own names.
 * Each loop sets a trace with the row's address, name or first header line, so a failure tells
 * which row broke.
 */
#include "po/internet_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "po/outbound_header.h"

namespace mailvane::po {
namespace {

AddressForms Forms(const std::string& local_form = "") {
  Config config;
  config.settings.smtp_gateway = "Internet";
  config.settings.gateway_domain = "lists.example.org";
  config.settings.gateway_po = "Mailvane,ListServ";
  config.settings.primary_gateway_po = "Mailvane";
  config.lists.resize(1);
  config.lists[0].name = "Chat";
  return MakeAddressForms(config, local_form);
}

// Lists and the server's own names come out in lower case with an empty name, while a user keeps
// the name as written. The suffix -request counts only behind a configured list, so Nolist-REQUEST
// is mapped as a user.
TEST(InternetAddressTest, MapsEachKindOfPostOfficeAddress) {
  struct Case {
    const char* address;
    // In a form, %m is replaced by the mailbox, %p by the post office and %% by one percent sign.
    // For Kim Lee at HQ, staff+%m%%@example.com gives staff+Kim.Lee%@example.com.
    const char* local_form;
    const char* name;
    // Empty when the address has no Internet form; the name is then empty too.
    const char* internet;
  };
  // Spaces become dots in a mailbox but hyphens in a post office, which is also lowered. In Jo
  // <O'Neil> the angle brackets turn into underscores and the apostrophe stays.
  const Case cases[] = {
      {"kim@example.net at Internet", "", "", "kim@example.net"},
      {"  Kim@Example.NET AT INTERNET ", "", "", "Kim@Example.NET"},
      {"Chat At Mailvane", "", "", "chat@lists.example.org"},
      {"PostMaster at listserv", "", "", "postmaster@lists.example.org"},
      {"Chat", "", "", "chat@lists.example.org"},  // no post office: the server's
      {"chat-request At Mailvane", "", "", "chat-request@lists.example.org"},
      {"CHAT-OWNER at ListServ", "", "", "chat-owner@lists.example.org"},
      // A user of the server's own post office is a user like any other.
      {"Jo Smith At Mailvane", "", "Jo Smith", "Jo.Smith@mailvane.lists.example.org"},
      {"Nolist-REQUEST At Mailvane", "", "Nolist-REQUEST",
       "Nolist-REQUEST@mailvane.lists.example.org"},
      {"Kim Lee at Branch", "", "Kim Lee", "Kim.Lee@branch.lists.example.org"},
      {"Kim Lee at Branch Office", "%m@%p.example.com", "Kim Lee",
       "Kim.Lee@branch-office.example.com"},
      {"Kim Lee at HQ", "staff+%m%%@example.com", "Kim Lee", "staff+Kim.Lee%@example.com"},
      {"Jo <O'Neil> at HQ", "%m@example.com", "Jo <O'Neil>", "Jo._O'Neil_@example.com"},
      // Internet addresses not of the plain form local@domain have no form.
      {"two words@x.org at Internet", "", "", ""},
      {"a@b@c at Internet", "", "", ""},
      {"<a@b> at Internet", "", "", ""},
      {"@x.org at Internet", "", "", ""},
      {"x.org at Internet", "", "", ""},
      {"a@b,c@d at Internet", "", "", ""},
      {"caf\xc3\xa9@x.org at Internet", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const InternetMailbox mailbox = MapAddress(Forms(c.local_form), c.address);
    EXPECT_EQ(mailbox.name, c.name);
    EXPECT_EQ(mailbox.address, c.internet);
  }
}

// A block is taken only if its lines up to the first empty line, or to the end of the text, are
// header lines. The empty line goes with it; otherwise the text must stay untouched and the ids
// empty.
TEST(OutboundHeaderTest, TakesTheEmbeddedBlockOffTheText) {
  struct Case {
    const char* name;
    std::vector<std::string> text;
    ThreadIds ids;
    std::vector<std::string> rest;
  };
  // A folded line continues the field above it, so the two References: lines of the first case
  // give "<r@x> <p@x>". An id with a space inside is dropped by itself, and the good ids around it
  // are kept.
  const Case cases[] = {
      {"a block opened by Received:",
       {"Received: from a", "Message-ID: <m@x>", "In-Reply-To: <p@x>", "References: <r@x>",
        " <p@x>", "", "Hello", ""},
       {"<m@x>", "<p@x>", "<r@x> <p@x>"},
       {"Hello", ""}},
      {"a block opened by Sender:, as the server opens one",
       {"Sender: a@x", "X-Mailer: y", "Message-ID: <m@x>", "", "Hello"},
       {"<m@x>", "", ""},
       {"Hello"}},
      {"the server dropped the Received: line",
       {"Message-ID: <m@x>", "", "Hello"},
       {"<m@x>", "", ""},
       {"Hello"}},
      {"malformed ids are not carried",
       {"Message-ID: <m x>", "References: <a@x> junk <b c> <d@x>", "", "Hi"},
       {"", "", "<a@x> <d@x>"},
       {"Hi"}},
      {"a block to the end of the text",
       {"Received: from a", "Message-ID: <m@x>"},
       {"<m@x>", "", ""},
       {}},
      {"text that only starts like a block stays",
       {"Message-ID: <m@x>", "this is no header line", "", "Hi"},
       {"", "", ""},
       {"Message-ID: <m@x>", "this is no header line", "", "Hi"}},
      {"ordinary text stays",
       {"Note: lunch at noon", "", "Hi"},
       {"", "", ""},
       {"Note: lunch at noon", "", "Hi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // TakeEmbeddedHeader shortens the vector it is given, so each case works on a copy.
    std::vector<std::string> text = c.text;
    const ThreadIds ids = TakeEmbeddedHeader(text);
    EXPECT_EQ(ids.message_id, c.ids.message_id);
    EXPECT_EQ(ids.in_reply_to, c.ids.in_reply_to);
    EXPECT_EQ(ids.references, c.ids.references);
    EXPECT_EQ(text, c.rest);
  }
}

TEST(OutboundHeaderTest, TellsListMailAndTheServersOwnMail) {
  Config config;
  config.settings.gateway_po = "Mailvane,ListServ";
  config.settings.primary_gateway_po = "Mailvane";
  config.lists.resize(2);
  config.lists[0].name = "Chat";
  config.lists[1].name = "Staff";
  struct Case {
    std::vector<std::string> header;
    const char* list;  // "" none
    bool server;
  };
  // Of several entries in X-Mailvane-Lists the last one naming a configured list wins: Chat then
  // Staff gives Staff, and Other At Elsewhere is passed over. Without that field the From: line
  // decides.
  const Case cases[] = {
      {{"From: Kim at Branch", "X-Mailvane-Lists: Chat At Mailvane, Staff At Mailvane"},
       "Staff",
       false},
      {{"From: Kim at Branch", "X-Mailvane-Lists: Staff At Mailvane, Other At Elsewhere"},
       "Staff",
       false},
      {{"From: chat At Mailvane", "Subject: Digest of Chat"}, "Chat", false},
      {{"From: Chat at Branch"}, "", false},  // not one of the server's post offices
      {{"From: Postmaster At Mailvane"}, "", true},
      {{"From: listserv at listserv"}, "", true},
      {{"From: Kim at Branch"}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header[0]);
    const HeaderFacts facts = ReadHeaderFacts(c.header);
    const ListEntry* list = SendingList(config, facts);
    // A null pointer means that no list sent the message, which the table writes as an empty name.
    EXPECT_EQ(list != nullptr ? list->name : "", c.list);
    EXPECT_EQ(IsServerMail(config, facts), c.server);
  }
}

}  // namespace
}  // namespace mailvane::po
