/*
 * Checks splitting an address into mailbox and post office, matching a post office against a list
 * of gateways, and taking the brackets off an entry.
 */
#include "support/address.h"

#include <gtest/gtest.h>

namespace mailvane {
namespace {

// The first " at " in any case divides the address, so a second one stays in the post office.
// Without it the whole text is the mailbox and the caller's default is the post office. "Smithat
// PO2" has no blank before "at" and is not divided.
TEST(AddressTest, Forms) {
  EXPECT_EQ(AddressPostOffice("Jo Smith at po2", "Mailvane"), "po2");
  EXPECT_EQ(AddressMailbox("Jo Smith at po2"), "Jo Smith");
  EXPECT_EQ(AddressPostOffice("Jo Smith AT PO2 at x", "Mailvane"), "PO2 at x");
  EXPECT_EQ(AddressPostOffice("Smith", "Mailvane"), "Mailvane");
  EXPECT_EQ(AddressMailbox("Smith"), "Smith");
  EXPECT_EQ(AddressMailbox("Smithat PO2"), "Smithat PO2");
  EXPECT_EQ(AddressPostOffice("Smithat PO2", "HQ"), "HQ");
}

// Names in the comma list match whole, so "Serv" is not found inside "ListServ".
TEST(AddressTest, GatewayPostOffices) {
  const char* gateways = "Mailvane,ListServ";
  EXPECT_TRUE(IsGatewayPostOffice("mailvane", gateways));
  EXPECT_TRUE(IsGatewayPostOffice("LISTSERV", gateways));
  EXPECT_FALSE(IsGatewayPostOffice("Serv", gateways));
  EXPECT_FALSE(IsGatewayPostOffice("HQ", gateways));
  EXPECT_TRUE(IsGatewayPostOffice(AddressPostOffice("Smith", "Mailvane"), gateways));
}

// Braces come off first, then square brackets, one pair of each. "[{a At X}]" keeps its braces
// because they are not outermost when braces are looked for.
TEST(AddressTest, StripBrackets) {
  Trace trace;
  EXPECT_EQ(StripBrackets(trace, "{[a At X]}"), "a At X");
  EXPECT_EQ(StripBrackets(trace, "[{a At X}]"), "{a At X}");
  EXPECT_EQ(StripBrackets(trace, "{a At X"), "{a At X");
  EXPECT_EQ(StripBrackets(trace, "{}"), "");
  EXPECT_EQ(StripBrackets(trace, "}"), "}");
}

}  // namespace
}  // namespace mailvane
