// The root object and its gateway on both engines: results of Execute, the
// connections of DB and what a failed one leaves in the event log, the insert
// recordset, the siblings it hands out, and IsEmptyRecordset on what Execute
// returns.
#include "Auction/Auction.h"

#include <gtest/gtest.h>

#include "Auction/Catalog.h"
#include "Auction/Contacts.h"
#include "Auction/Globals.h"
#include "Auction/Item.h"
#include "Auction/testing/TestAuction.h"
#include "automation/conversion/Convert.h"
#include "automation/testing/TestErrors.h"
#include "automation/values/Unicode.h"
#include "data/Connection.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Recordset.h"
#include "data/SqlText.h"
#include "data/StatementTrace.h"
#include "data/testing/RecordsetHelpers.h"

namespace vendaro {
namespace {

using LoggedMessage = std::u16string;
using automation::ObjectRef;
using automation::Variant;
using automation::testing::At;
using automation::testing::RaisedNumber;
using data::testing::Assign;
using data::testing::Value;

// Null when the object is not a recordset, which is why the tests assert on the result before
// using it where that is in question.
std::shared_ptr<data::Recordset> Rs(const ObjectRef& object) {
  return std::dynamic_pointer_cast<data::Recordset>(object);
}
std::shared_ptr<data::Connection> Conn(const ObjectRef& object) {
  return std::dynamic_pointer_cast<data::Connection>(object);
}

// Runs once per engine; auction_, db() and events_ come from the AuctionTest base.
class GatewayTest : public testing::AuctionTest {};

TEST_P(GatewayTest, ExecuteGivesAnOpenDisconnectedClientSideResult) {
  for (bool use_cursors : {false, true}) {
    SCOPED_TRACE(use_cursors);
    // Declared inside the loop so that each pass sees only its own statements. Comparing the whole
    // list also shows that Execute sends nothing besides the caller's text.
    data::StatementRecorder trace;
    auto rs = Rs(auction_->Execute(u"select * FROM Contacts WHERE ContactID=2", use_cursors));
    ASSERT_TRUE(rs);
    EXPECT_EQ(trace.statements(),
              std::vector<std::u16string>{u"select * FROM Contacts WHERE ContactID=2"});
    EXPECT_EQ(rs->State(), data::adStateOpen);
    // Together with the open state above, this shows that the rows survive losing their
    // connection.
    EXPECT_TRUE(rs->ActiveConnection().IsNothing());
    EXPECT_EQ(rs->CursorLocation(), data::adUseClient);
    EXPECT_EQ(rs->LockType(), use_cursors ? data::adLockOptimistic : data::adLockReadOnly);
    EXPECT_EQ(automation::ToString(Value(*rs, u"Email")), u"bob@example.com");
    // Edits stay in memory; a read-only result refuses them.
    int32_t raised = RaisedNumber([&] { Assign(*rs, u"Email", u"x@example.com"); });
    // RaisedNumber gives 0 when nothing was raised, so the optimistic pass expects the edit to
    // succeed.
    EXPECT_EQ(raised, use_cursors ? 0 : data::kNotUpdatable);
  }
  // The optimistic pass has changed Email in its own copy; the table must still hold the old
  // address.
  EXPECT_EQ(db().QueryText("SELECT Email FROM Contacts WHERE ContactID=2"), "bob@example.com");

  // A statement without rows runs and comes back closed.
  auto closed = Rs(auction_->Execute(u"UPDATE Contacts SET Closed=1 WHERE ContactID=2", false));
  EXPECT_EQ(closed->State(), data::adStateClosed);
  EXPECT_EQ(db().QueryText("SELECT Closed FROM Contacts WHERE ContactID=2"), "1");
}

// In contrast to DB, Execute passes failures to its caller and logs nothing, hence the empty event
// list at the end.
TEST_P(GatewayTest, ExecuteRaisesThePlatformsErrors) {
  EXPECT_EQ(RaisedNumber([&] { auction_->Execute(u"SELECT * FROM Nowhere", false); }),
            data::kStatementFailed);
  // Configure accepts the empty text; only the Execute that follows reports it.
  EXPECT_TRUE(auction_->Configure(u""));
  EXPECT_EQ(RaisedNumber([&] { auction_->Execute(u"select * FROM Contacts", false); }),
            data::kBadDataSource);
  EXPECT_TRUE(events_.empty());
}

TEST_P(GatewayTest, EachReadOfDBOpensAConnectionOfItsOwn) {
  auto first = Conn(auction_->DB());
  auto second = Conn(auction_->DB());
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->State(), data::adStateOpen);
  EXPECT_EQ(second->State(), data::adStateOpen);
  first->Execute(u"UPDATE AuctionBids SET Successful=0 WHERE ItemID=1");
  EXPECT_TRUE(events_.empty());
  // Configure again: later reads use the new text.
  auction_->Configure(u"Provider=SQLite;Data Source=/nonexistent/auction.db");
  // The folder does not exist, so SQLite cannot create the file either. The text names SQLite
  // whichever engine the test is running on.
  EXPECT_EQ(Conn(auction_->DB())->State(), data::adStateClosed);
}

TEST_P(GatewayTest, AFailedDBIsLoggedAndItsUseRaises) {
  auction_->Configure(u"");
  auto connection = Conn(auction_->DB());
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->State(), data::adStateClosed);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].type, automation::EventType::Error);
  EXPECT_EQ(events_[0].source, u"Vendaro");
  // Provokes the same failure directly, so the expected number and description come from the data
  // layer itself and not from a copy of its wording.
  try {
    data::Connection::Create()->Open(u"");
    FAIL() << "an empty data source text opened";
  } catch (const automation::Error& e) {
    EXPECT_EQ(events_[0].message, data::PlainDecimal(e.number()) + u" - " + e.description());
    // Five characters cover the number and its separator: two for "-1" and three for " - ".
    EXPECT_EQ(events_[0].message.substr(0, 5), u"-1 - ");
  }
  EXPECT_EQ(RaisedNumber([&] { connection->Execute(u"SELECT 1"); }), data::kObjectClosed);
  EXPECT_EQ(RaisedNumber([&] { auction_->CreateInsertRecordset(u"AuctionBids"); }),
            data::kObjectClosed);
  // One event came from the DB call above and one from the DB call inside CreateInsertRecordset.
  // Using the closed connection adds none.
  EXPECT_EQ(events_.size(), 2u);
}

TEST_P(GatewayTest, TheInsertRecordsetIsOnANewRowAndReadsBackTheKey) {
  // Started before the recordset is created, so that a query sent while opening it would be
  // counted too.
  data::StatementRecorder trace;
  auto rs = Rs(auction_->CreateInsertRecordset(u"AuctionBids"));
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->State(), data::adStateOpen);
  EXPECT_TRUE(Conn(*rs->ActiveConnection().object()));
  EXPECT_EQ(rs->LockType(), data::adLockOptimistic);
  // Unlike a result of Execute, this recordset keeps its connection, because Update still has to
  // send the INSERT through it.
  EXPECT_EQ(rs->CursorLocation(), data::adUseServer);
  // BidID is left unassigned: the database supplies it, and Update must bring it back into the
  // row.
  Assign(*rs, u"ItemID", int32_t{2});
  Assign(*rs, u"ContactID", int32_t{1});
  Assign(*rs, u"TimeStamp", At(2026, 12, 22, 10));
  Assign(*rs, u"Amount", 4200.0);
  Assign(*rs, u"Confirmed", false);
  Assign(*rs, u"Successful", false);
  rs->Update();
  EXPECT_EQ(automation::ToLong(Value(*rs, u"BidID")), 4);  // after the sample's three
  EXPECT_EQ(trace.statements().size(), 1u);                // the INSERT, no scan of the table
  EXPECT_EQ(db().QueryText("SELECT count(*) FROM AuctionBids WHERE BidID=4 AND Amount=4200"), "1");
  // An unknown table raises while the recordset is being created, before a field is assigned.
  EXPECT_EQ(RaisedNumber([&] { auction_->CreateInsertRecordset(u"Nowhere"); }),
            data::kStatementFailed);
}

TEST_P(GatewayTest, SiblingsAreFreshEachReadAndHoldTheRootAlive) {
  std::shared_ptr<Catalog> first = auction_->Catalog(), second = auction_->Catalog();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_NE(auction_->Contacts(), auction_->Contacts());
  EXPECT_NE(auction_->Bidding(), auction_->Bidding());

  // Weak pointers watch both lifetimes without extending them. Once auction_ is reset, only the
  // gateways held by the two catalogs keep the root alive; the temporary siblings compared above
  // are already gone.
  std::weak_ptr<Auction> root = auction_;
  std::weak_ptr<Catalog> sibling = first;
  auction_.reset();
  ASSERT_FALSE(root.expired());  // the siblings keep it
  for (const auto& catalog : {first, second}) {
    Variant types(catalog->GetTopLevelAuctionTypes());
    EXPECT_FALSE(IsEmptyRecordset(types));
  }
  Variant seller(first->GetItemData(3)->Contact());  // Item reaches Contacts through the root
  EXPECT_FALSE(IsEmptyRecordset(seller));
  first.reset();
  // Both catalogs must go, since each holds its own reference to the root. The seller recordset is
  // still alive here, so the checks below also show that a result does not hold the root.
  second.reset();
  EXPECT_TRUE(sibling.expired());  // the root kept no reference
  EXPECT_TRUE(root.expired());
}

TEST_P(GatewayTest, IsEmptyRecordsetReadsBofAndEof) {
  Variant none(auction_->Execute(u"select * FROM Contacts WHERE ContactID=40", false));
  Variant some(auction_->Execute(u"select * FROM Contacts", false));
  EXPECT_TRUE(IsEmptyRecordset(none));
  EXPECT_FALSE(IsEmptyRecordset(some));
  // The same object that the variant holds, not a copy: moving or closing it through rs changes
  // what IsEmptyRecordset sees in some.
  auto rs = Rs(*some.object());
  while (!rs->Eof()) rs->MoveNext();
  // After the last row Eof is true but Bof is false, and empty means both at once.
  EXPECT_FALSE(IsEmptyRecordset(some));  // past the end is not empty
  // A by-reference variant has to be followed to the recordset it refers to.
  Variant by_ref = Variant::Ref(none);
  EXPECT_TRUE(IsEmptyRecordset(by_ref));
  rs->Close();
  EXPECT_EQ(RaisedNumber([&] { IsEmptyRecordset(some); }), data::kObjectClosed);
  // A missing object, a plain number and an object of another class all give the same error.
  for (Variant not_a_recordset :
       {Variant::Nothing(), Variant(int32_t{1}), Variant(ObjectRef(auction_))})
    EXPECT_EQ(RaisedNumber([&] { IsEmptyRecordset(not_a_recordset); }),
              automation::kObjectRequired);
}

// A plain TEST, because it needs no sample database: the connections are all meant to fail. It
// installs an event sink of its own to read the messages.
TEST(AuctionDBTest, TheLoggedFailureNeverCarriesThePassword) {
  std::vector<LoggedMessage> logged;
  automation::SetEventSink([&](automation::EventType, std::u16string_view, std::u16string_view m) {
    logged.push_back(std::u16string(m));
  });
  // The password appears as a keyed value, inside a URL, inside a malformed URL, and split by a
  // semicolon. The last case could leak just one half, so the loop searches for both halves.
  std::vector<std::u16string> texts = {
      u"Provider=PostgreSQL;Host=/nonexistent;Port=5432;Database=auction;User ID=ann;"
      u"Password=Wr0ng-Sesame",
      u"postgresql://ann:Wr0ng-Sesame@/auction?host=/nonexistent",
      u"postgresql://ann:Wr0ng-Sesame@[/auction",  // malformed: libpq quotes it whole
      u"Provider=PostgreSQL;Host=/nonexistent;User ID=ann;Password=Wr0ng;Sesame"};
  // The test server's password role: the server itself refuses the password.
  if (std::optional<std::string> info = data::testing::PostgresServerInfo()) {
    size_t at = info->find("host=");
    // Takes the text from just after "host=" up to the next space. For "port=1 host=/tmp user=x",
    // at is 7 and the space is at 16, so the length is 16 - 7 - 5 = 4, giving "/tmp". With no
    // space after it, substr stops at the end of the text.
    std::string host = info->substr(at + 5, info->find(' ', at) - at - 5);
    texts.push_back(u"Provider=PostgreSQL;Host=" + automation::FromUtf8(host) +
                    u";Port=5432;Database=postgres;User ID=data_password_check;"
                    u"Password=Wr0ng-Sesame");
  }
  auto auction = std::make_shared<Auction>();
  for (const std::u16string& text : texts) {
    SCOPED_TRACE(automation::ToUtf8(text));
    // Cleared for each text, so that the count of one below belongs to this attempt alone.
    logged.clear();
    auction->Configure(text);
    auto connection = Conn(auction->DB());
    EXPECT_EQ(connection->State(), data::adStateClosed);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].find(u"Wr0ng"), std::u16string::npos) << automation::ToUtf8(logged[0]);
    EXPECT_EQ(logged[0].find(u"Sesame"), std::u16string::npos) << automation::ToUtf8(logged[0]);
    EXPECT_EQ(logged[0].substr(0, 1), u"-");  // the data layer's numbers are negative
    EXPECT_NE(logged[0].find(u" - "), std::u16string::npos);
  }
  // The sink writes to the local vector by reference, so it is removed before that vector goes
  // away.
  automation::SetEventSink({});
}

// Supplies the engines that the TEST_P bodies above run on; the plain TEST is outside this and
// runs once.
INSTANTIATE_TEST_SUITE_P(Engines, GatewayTest, data::testing::BothEngines(),
                         data::testing::EngineParamName);

}  // namespace
}  // namespace vendaro
