/*
 * Runs a table of hosts through IsValidIPHost and compares each verdict. The rows cover both sides
 * of the address limits, numbers in unusual spellings, wrong part counts, empty parts, and names
 * whose last label is or is not in the domain table.
 */
#include <gtest/gtest.h>

#include "Common/Utils.h"
#include "automation/values/Unicode.h"

namespace kestrum {
namespace {

TEST(UtilsHostNames, AddressesAndNames) {
  Utils u;
  struct Case {
    const char16_t* host;
    bool valid;
  } cases[] = {
      {u"192.168.0.1", true},
      {u"0.0.0.0", true},
      {u"239.255.255.255", true},
      {u"240.0.0.1", false},
      {u"255.255.255.255", false},
      {u"1.2.3.256", false},
      {u"1.2.3.1e999", false},
      {u"1e2.2.3.4", true},
      {u"1.2.3.4", true},
      {u"-1.2.3.4", true},
      {u"1.2.3.4 ", true},
      {u"1.2.3", false},
      {u"1.2.3.4.5", false},
      {u"1..2.3", false},
      {u"web.example.com", true},
      {u"EXAMPLE.ORG", true},
      {u"mail.server.de", true},
      {u"1.2.3.com", true},
      {u"example.co.uk", false},
      {u"example.com.", false},
      {u"localhost", false},
      {u"bad host!.net", true},
      {u"x.Gb", true},
      {u"x.eu", false},
      {u"x.info", false},
      {u".", false},
      {u"", false},
      {u"a.zw", true},
      {u"a.int", true},
  };
  // The host goes into the failure message as UTF-8, since the rows carry no other label to tell
  // them apart.
  for (const auto& c : cases) {
    EXPECT_EQ(u.IsValidIPHost(c.host), c.valid) << automation::ToUtf8(c.host);
  }
}

}  // namespace
}  // namespace kestrum
