// The bad-input matrix (automation/testing/BadInputMatrix.h) on every member
// of Vendaro's classes, configured on the sample auction in a SQLite file and
// fresh from their class factories, with what each member is documented to
// raise once its arguments have converted: the data layer's errors, which
// pass through, Vendaro's own 10001 to 10003, 91 for an object without its
// gateway, 424 for a missing object, and the conversion errors of values the
// members convert themselves.
#include <gtest/gtest.h>

#include <iostream>

#include "Auction/Auction.h"
#include "Auction/BidHistory.h"
#include "Auction/Bidding.h"
#include "Auction/Catalog.h"
#include "Auction/Contacts.h"
#include "Auction/IAuction.h"
#include "Auction/Item.h"
#include "Auction/ProxyBidding.h"
#include "automation/platform/Platform.h"
#include "automation/testing/BadInputMatrix.h"
#include "automation/testing/TestDates.h"
#include "automation/values/Unicode.h"
#include "data/testing/TestDatabase.h"

namespace vendaro {
namespace {

using automation::ObjectRef;
using automation::testing::ClassPlan;
using automation::testing::MemberRule;

const MemberRule kNeverRaises{};
const MemberRule kQueries{{5, 6, 13, 91, 94, 424, 10001, 10002, 10003, 10004}, true};

class VendaroBadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    automation::SetClock(
        std::make_shared<automation::FixedClock>(automation::testing::At(2026, 12, 22, 10)));
    // Connection failures go to the event log; keep them out of the system's.
    automation::SetEventSink(
        [](automation::EventType, std::u16string_view, std::u16string_view) {});
    db_ = std::make_unique<data::testing::TestDatabase>(data::testing::TestEngine::SQLite);
    db_->CreateAuctionSchema();
    db_->LoadSampleData();
  }
  void TearDown() override {
    db_.reset();
    automation::SetEventSink({});
    automation::SetClock(nullptr);
  }

  std::shared_ptr<Auction> NewAuction() const {
    auto auction = std::make_shared<Auction>();
    auction->Configure(db_->DataSourceText());
    return auction;
  }

  ClassPlan Plan(const automation::ClassInfo& cls, std::function<ObjectRef()> make,
                 MemberRule rule) {
    ClassPlan plan;
    plan.cls = &cls;
    plan.make = std::move(make);
    plan.rule = std::move(rule);
    plan.foreign = [] { return ObjectRef(std::make_shared<Contacts>()); };
    return plan;
  }

  void ExpectClean(const ClassPlan& plan, const char* state) {
    int calls = 0;
    const std::vector<std::string> findings = automation::testing::RunBadInputMatrix(plan, &calls);
    std::cout << automation::ToUtf8(plan.cls->progid) << " " << state << ": " << calls
              << " calls\n";
    EXPECT_GT(calls, 0);
    for (const std::string& f : findings) ADD_FAILURE() << state << ": " << f;
  }

  // A sibling as the root object hands it out, and fresh from its factory,
  // never configured: then every member but those that never raise gives 91.
  void ExpectCleanSibling(const automation::ClassInfo& cls, std::function<ObjectRef()> make,
                          std::initializer_list<const char16_t*> never_raise) {
    ClassPlan plan = Plan(cls, std::move(make), kQueries);
    for (const char16_t* name : never_raise) plan.members[name] = kNeverRaises;
    ExpectClean(plan, "configured");
    ClassPlan bare = Plan(cls, cls.create, {{91}});
    bare.members = plan.members;
    ExpectClean(bare, "never configured");
  }

  std::unique_ptr<data::testing::TestDatabase> db_;
};

TEST_F(VendaroBadInputTest, Auction) {
  ClassPlan plan = Plan(
      Auction::Class(), [this] { return ObjectRef(NewAuction()); }, kQueries);
  for (const char16_t* name : {u"Configure", u"TimeToClose", u"Version", u"SafeSQL", u"DB",
                               u"Catalog", u"Contacts", u"Bidding", u"SetAbort", u"SetCommit"})
    plan.members[name] = kNeverRaises;
  ExpectClean(plan, "configured");
}

TEST_F(VendaroBadInputTest, IAuction) {
  // Created directly it is inert: no object from DB and Execute, "" from SafeSQL.
  ExpectClean(Plan(IAuction::Class(), IAuction::Class().create, kNeverRaises), "created directly");
}

TEST_F(VendaroBadInputTest, Catalog) {
  ExpectCleanSibling(Catalog::Class(), [this] { return ObjectRef(NewAuction()->Catalog()); },
                     {u"Configure", u"GetIncrement"});
}

TEST_F(VendaroBadInputTest, Contacts) {
  ExpectCleanSibling(Contacts::Class(), [this] { return ObjectRef(NewAuction()->Contacts()); },
                     {u"Configure"});
}

TEST_F(VendaroBadInputTest, Bidding) {
  ExpectCleanSibling(Bidding::Class(), [this] { return ObjectRef(NewAuction()->Bidding()); },
                     {u"Configure"});
}

TEST_F(VendaroBadInputTest, ProxyBiddingAndBidHistory) {
  ExpectCleanSibling(ProxyBidding::Class(),
                     [this] {
                       auto proxy = std::make_shared<ProxyBidding>();
                       proxy->Configure(NewAuction());
                       return ObjectRef(proxy);
                     },
                     {u"Configure"});
  ExpectCleanSibling(BidHistory::Class(),
                     [this] {
                       auto history = std::make_shared<BidHistory>();
                       history->Configure(NewAuction());
                       return ObjectRef(history);
                     },
                     {u"Configure"});
}

TEST_F(VendaroBadInputTest, Item) {
  ExpectClean(Plan(
                  Item::Class(),
                  [this] { return ObjectRef(NewAuction()->Catalog()->GetItemData(1)); }, kQueries),
              "configured");
  // Unconfigured, the values are zero or empty; AuctionTypeID reads the empty
  // category number (13), what needs the gateway raises 91, and Configure
  // without a recordset 424.
  ExpectClean(Plan(Item::Class(), Item::Class().create, {{13, 91, 424}}), "never configured");
}

}  // namespace
}  // namespace vendaro
