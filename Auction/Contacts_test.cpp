// Contact look-ups on both engines, over the sample data, with the statements
// they send.
#include "Auction/Contacts.h"

#include <gtest/gtest.h>

#include "Auction/internal/Errors.h"
#include "Auction/testing/TestAuction.h"
#include "automation/conversion/Convert.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Recordset.h"
#include "data/StatementTrace.h"
#include "data/testing/RecordsetHelpers.h"

namespace vendaro {
namespace {

using automation::testing::RaisedNumber;
using data::testing::Value;

// Runs each look-up through the Contacts object that auction_ hands out and, besides returning
// what was sent and found, checks on the way that the recordset is open, detached from its
// connection and read-only.
class ContactsTest : public testing::AuctionTest {
 protected:
  // The statement a look-up sent and the ContactIDs it found.
  std::pair<std::u16string, std::vector<int32_t>> LookUp(
      const std::function<automation::ObjectRef(Contacts&)>& call) {
    // Recording has to start before the call, or the statement would be missed.
    data::StatementRecorder trace;
    auto rs = std::dynamic_pointer_cast<data::Recordset>(call(*auction_->Contacts()));
    EXPECT_TRUE(rs);
    // EXPECT_TRUE lets the function go on, so a missing recordset must leave here before it is
    // dereferenced.
    if (!rs) return {};
    EXPECT_EQ(rs->State(), data::adStateOpen);
    EXPECT_TRUE(rs->ActiveConnection().IsNothing());
    EXPECT_EQ(rs->LockType(), data::adLockReadOnly);
    std::vector<int32_t> found;
    for (; !rs->Eof(); rs->MoveNext())
      found.push_back(automation::ToLong(Value(*rs, u"ContactID")));
    // Read after the loop, so a further statement sent while moving through the rows would also
    // break the count of one.
    std::vector<std::u16string> sent = trace.statements();
    EXPECT_EQ(sent.size(), 1u);
    return {sent.empty() ? u"" : sent[0], found};
  }
};

TEST_P(ContactsTest, LooksContactsUpByNumberAndByAddress) {
  // Gives the look-up by empty text a row to find; the other cases show that contact 9 does not
  // turn up elsewhere.
  db().Exec("INSERT INTO Contacts (ContactID, Email) VALUES (9, '')");
  struct Case {
    std::function<automation::ObjectRef(Contacts&)> call;
    const char16_t* statement;
    std::vector<int32_t> found;
  } cases[] = {
      {[](Contacts& c) { return c.GetContact(2); },
       u"select * FROM Contacts WHERE ContactID=2",
       {2}},
      {[](Contacts& c) { return c.GetContact(-5); },
       u"select * FROM Contacts WHERE ContactID=-5",
       {}},
      {[](Contacts& c) { return c.GetContact(0); },
       u"select * FROM Contacts WHERE ContactID=0",
       {}},
      {[](Contacts& c) { return c.GetContactByEmail(u"pat.o'brien@example.com"); },
       u"select * FROM Contacts WHERE Email='pat.o''brien@example.com'",
       {3}},
      {[](Contacts& c) { return c.GetContactByEmail(u"carl@example.com"); },
       u"select * FROM Contacts WHERE Email='carl@example.com'",
       {4}},
      // Only the empty address matches the empty text.
      {[](Contacts& c) { return c.GetContactByEmail(u""); },
       u"select * FROM Contacts WHERE Email=''",
       {9}},
      // Nothing is trimmed, and a quote cannot end the literal early.
      {[](Contacts& c) { return c.GetContactByEmail(u" ann@example.com"); },
       u"select * FROM Contacts WHERE Email=' ann@example.com'",
       {}},
      {[](Contacts& c) { return c.GetContactByEmail(u"x' OR '1'='1"); },
       u"select * FROM Contacts WHERE Email='x'' OR ''1''=''1'",
       {}},
  };
  for (const Case& c : cases) {
    // Names the statement in a failure message, since all cases share the same two checks.
    SCOPED_TRACE(automation::ToUtf8(c.statement));
    auto [statement, found] = LookUp(c.call);
    EXPECT_EQ(statement, c.statement);
    EXPECT_EQ(found, c.found);
  }
}

// A server setting: PostgreSQL only.
class PostgresContactsTest : public ContactsTest {};

TEST_P(PostgresContactsTest, AnAddressCannotEndItsLiteralWhateverTheServersStringSettings) {
  // A server, role or data source text may turn standard-conforming strings
  // off, where a backslash would escape the doubled apostrophe.
  std::u16string text = dsn();
  const size_t options = text.find(u"options=");
  // Must stop the test: without an options entry, npos + 8 would wrap round to 7 and the setting
  // would land inside some other part of the text.
  ASSERT_NE(options, std::u16string::npos);
  // "options=" is eight characters long, so the setting goes in straight after the equals sign,
  // and its trailing space parts it from the options already there.
  text.insert(options + 8, u"-cstandard_conforming_strings=off ");
  auction_->Configure(text);
  auto [statement, found] =
      LookUp([](Contacts& c) { return c.GetContactByEmail(u"x\\' OR 1=1 --"); });
  // Only the apostrophe is doubled and the backslash is sent as it came, so the outcome depends on
  // how the session reads the literal. If \' counted as an escaped apostrophe, the next one would
  // close the literal and OR 1=1 would match every contact; the empty result below rules that out.
  EXPECT_EQ(statement, u"select * FROM Contacts WHERE Email='x\\'' OR 1=1 --'");
  EXPECT_EQ(found, std::vector<int32_t>{});
  // A pooled connection whose session is reset goes back to the session's
  // default; the look-up after the reset must be as safe.
  {
    auto connection = std::dynamic_pointer_cast<data::Connection>(auction_->DB());
    // Alters the session so that there is something to reset. The block then drops this reference
    // to the connection before the next look-up runs.
    connection->Execute(u"SET work_mem = '8MB'");
  }
  std::tie(statement, found) =
      LookUp([](Contacts& c) { return c.GetContactByEmail(u"x\\' OR 1=1 --"); });
  EXPECT_EQ(found, std::vector<int32_t>{});
}

// Contact 4 is closed in the sample data and contact 1 is not. The second read spells the field in
// lower case, so the name has to match whatever its case.
TEST_P(ContactsTest, TheClosedFlagReadsAsABoolean) {
  auto rs = std::dynamic_pointer_cast<data::Recordset>(auction_->Contacts()->GetContact(4));
  EXPECT_TRUE(automation::SameValue(Value(*rs, u"Closed"), automation::Variant(true)));
  rs = std::dynamic_pointer_cast<data::Recordset>(auction_->Contacts()->GetContact(1));
  EXPECT_TRUE(automation::SameValue(Value(*rs, u"closed"), automation::Variant(false)));
}

// The steps build on each other: no gateway, a working one, a missing table, then a data source
// that cannot be opened. Each failure has its own number, which Contacts must pass on unchanged.
TEST_P(ContactsTest, ConfigureStoresTheGatewayAndFailuresPassThrough) {
  Contacts contacts;
  EXPECT_EQ(RaisedNumber([&] { contacts.GetContact(1); }), internal::kNotConfigured);
  EXPECT_EQ(RaisedNumber([&] { contacts.GetContactByEmail(u"ann@example.com"); }),
            internal::kNotConfigured);
  EXPECT_FALSE(contacts.Configure(auction_));
  EXPECT_EQ(automation::ToLong(Value(
                *std::dynamic_pointer_cast<data::Recordset>(contacts.GetContact(1)), u"ContactID")),
            1);
  db().Exec("DROP TABLE Contacts");
  EXPECT_EQ(RaisedNumber([&] { contacts.GetContact(1); }), data::kStatementFailed);
  // Contacts holds the gateway itself, so pointing auction_ elsewhere takes effect without another
  // contacts.Configure. SQLite creates no missing folders, so the path cannot be opened.
  auction_->Configure(u"Provider=SQLite;Data Source=/nonexistent/auction.db");
  EXPECT_EQ(RaisedNumber([&] { contacts.GetContactByEmail(u"ann@example.com"); }),
            data::kCannotConnect);
}

// Parameters belong to a fixture by name, so the derived fixture needs its own instantiation and
// can run on PostgreSQL alone.
INSTANTIATE_TEST_SUITE_P(Engines, PostgresContactsTest,
                         ::testing::Values(data::testing::TestEngine::PostgreSQL),
                         data::testing::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, ContactsTest, data::testing::BothEngines(),
                         data::testing::EngineParamName);

}  // namespace
}  // namespace vendaro
