// Catalog queries on both engines over the sample data (types 1 Cars: 3
// Coupes: 4 Classic, 2 Vans; 5 Home: 8 Furniture, 6 Lighting: 7 Lamps), with
// the statements they send; the category expansion and its guard against
// looping links; the price bands.
#include "Auction/Catalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Auction/internal/Errors.h"
#include "Auction/internal/TestAuction.h"
#include "automation/Convert.h"
#include "automation/Dispatch.h"
#include "automation/Unicode.h"
#include "automation/internal/TestErrors.h"
#include "data/Constants.h"
#include "data/DataError.h"
#include "data/Recordset.h"
#include "data/StatementTrace.h"
#include "data/testing/RecordsetHelpers.h"

namespace vendaro {
namespace {

using automation::testing::RaisedNumber;
using data::testing::Value;

struct Result {
  std::vector<std::u16string> sent;
  std::vector<int32_t> keys;  // the first column of each row, in order
};

class CatalogTest : public testing::AuctionTest {
 protected:
  Result Run(const std::function<automation::ObjectRef(Catalog&)>& call) {
    std::shared_ptr<Catalog> catalog = auction_->Catalog();
    data::StatementRecorder trace;
    auto rs = std::dynamic_pointer_cast<data::Recordset>(call(*catalog));
    Result result{trace.statements(), {}};
    EXPECT_TRUE(rs);
    if (!rs) return result;
    EXPECT_EQ(rs->State(), data::adStateOpen);
    EXPECT_TRUE(rs->ActiveConnection().IsNothing());
    EXPECT_EQ(rs->LockType(), data::adLockReadOnly);
    for (; !rs->Eof(); rs->MoveNext())
      result.keys.push_back(automation::ToLong(Value(*rs, int32_t{0})));
    return result;
  }
};

TEST_P(CatalogTest, QueriesSendTheirStatementsAndReturnTheRows) {
  struct Case {
    std::function<automation::ObjectRef(Catalog&)> call;
    const char16_t* statement;
    std::vector<int32_t> keys;
  } cases[] = {
      {[](Catalog& c) { return c.GetTopLevelAuctionTypes(); },
       u"SELECT * FROM AuctionTypes WHERE CatIDP=0 ORDER By Name",
       {1, 5}},
      {[](Catalog& c) { return c.GetSubAuctionTypes(1); },
       u"SELECT * FROM AuctionTypes WHERE CatIDP=1 ORDER By Name",
       {3, 2}},
      {[](Catalog& c) { return c.GetSubAuctionTypes(4); },
       u"SELECT * FROM AuctionTypes WHERE CatIDP=4 ORDER By Name",
       {}},
      {[](Catalog& c) { return c.GetAuctionType(4); },
       u"SELECT * FROM AuctionTypes WHERE CatID=4 ORDER By Name",
       {4}},
      {[](Catalog& c) { return c.GetAuctionType(-1); },
       u"SELECT * FROM AuctionTypes WHERE CatID=-1 ORDER By Name",
       {}},
      {[](Catalog& c) { return c.GetItem(3); }, u"SELECT * FROM AuctionItems  WHERE ItemID=3", {3}},
      {[](Catalog& c) { return c.GetItem(-5); },
       u"SELECT * FROM AuctionItems  WHERE ItemID=-5",
       {}},
      // Brass desk lamp, Coupe 1967, Delivery van, Oak bookcase, Reading lamps.
      {[](Catalog& c) { return c.GetFeaturedItems(); },
       u"SELECT * FROM AuctionItems  ORDER By Name",
       {1, 3, 2, 4, 5}},
      {[](Catalog& c) { return c.GetItemsInAuctionType(7, false); },
       u"SELECT * FROM AuctionItems  WHERE CatID=7 ORDER By Name",
       {1, 5}},
      {[](Catalog& c) { return c.GetItemsInAuctionType(1, false); },
       u"SELECT * FROM AuctionItems  WHERE CatID=1 ORDER By Name",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(automation::ToUtf8(c.statement));
    Result r = Run(c.call);
    EXPECT_EQ(r.sent, std::vector<std::u16string>{c.statement});
    EXPECT_EQ(r.keys, c.keys);
  }
}

TEST_P(CatalogTest, AllDescendantsCostOneQueryPerTypeInPreOrder) {
  Result cars = Run([](Catalog& c) { return c.GetItemsInAuctionType(1, true); });
  EXPECT_EQ(cars.sent, (std::vector<std::u16string>{
                           u"SELECT * FROM AuctionTypes WHERE CatIDP=1 ORDER By Name",
                           u"SELECT * FROM AuctionTypes WHERE CatIDP=3 ORDER By Name",
                           u"SELECT * FROM AuctionTypes WHERE CatIDP=4 ORDER By Name",
                           u"SELECT * FROM AuctionTypes WHERE CatIDP=2 ORDER By Name",
                           u"SELECT * FROM AuctionItems  WHERE  CatID=1 OR CatID=3 OR CatID=4 OR "
                           u"CatID=2 ORDER By Name"}));
  EXPECT_EQ(cars.keys, (std::vector<int32_t>{3, 2}));  // Coupe, 1967; Delivery van

  struct Case {
    int32_t type;
    const char16_t* final_statement;
    std::vector<int32_t> keys;
  } cases[] = {
      {5,
       u"SELECT * FROM AuctionItems  WHERE  CatID=5 OR CatID=8 OR CatID=6 OR CatID=7 ORDER By Name",
       {1, 4, 5}},
      {4, u"SELECT * FROM AuctionItems  WHERE  CatID=4 ORDER By Name", {3}},   // a leaf
      {99, u"SELECT * FROM AuctionItems  WHERE  CatID=99 ORDER By Name", {}},  // no such type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The default for IncludeAllDescendants is True.
    Result r = Run([&](Catalog& catalog) -> automation::ObjectRef {
      return *automation::CallMember(catalog, u"GetItemsInAuctionType", c.type).object();
    });
    ASSERT_FALSE(r.sent.empty());
    EXPECT_EQ(r.sent.back(), c.final_statement);
    EXPECT_EQ(r.keys, c.keys);
  }
}

TEST_P(CatalogTest, LoopingParentLinksRaiseInsteadOfLooping) {
  std::shared_ptr<Catalog> catalog = auction_->Catalog();
  // Cars under its own grandchild Classic: 1 -> 3 -> 4 -> 1.
  db().Exec("UPDATE AuctionTypes SET CatIDP=4 WHERE CatID=1");
  for (int32_t start : {1, 3, 4})
    EXPECT_EQ(RaisedNumber([&] { catalog->GetItemsInAuctionType(start, true); }),
              internal::kAuctionTypeCycle)
        << start;
  // A type that is its own parent.
  db().Exec("UPDATE AuctionTypes SET CatIDP=8 WHERE CatID=8");
  try {
    catalog->GetItemsInAuctionType(8, true);
    FAIL() << "no error";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), internal::kAuctionTypeCycle);
    EXPECT_EQ(e.description(),
              u"The auction type 8 is its own ancestor: the CatIDP links of AuctionTypes form a "
              u"cycle");
  }
  // Home's subtree is untouched and still expands; without descendants nothing is walked.
  EXPECT_EQ(Run([](Catalog& c) { return c.GetItemsInAuctionType(6, true); }).keys,
            (std::vector<int32_t>{1, 5}));
  EXPECT_EQ(Run([](Catalog& c) { return c.GetItemsInAuctionType(1, false); }).sent.size(), 1u);
}

TEST_P(CatalogTest, ConfigureStoresTheGatewayAndFailuresPassThrough) {
  Catalog catalog;
  const std::function<void()> queries[] = {[&] { catalog.GetTopLevelAuctionTypes(); },
                                           [&] { catalog.GetSubAuctionTypes(1); },
                                           [&] { catalog.GetAuctionType(1); },
                                           [&] { catalog.GetItem(1); },
                                           [&] { catalog.GetFeaturedItems(); },
                                           [&] { catalog.GetItemsInAuctionType(1, true); },
                                           [&] { catalog.GetItemsInAuctionType(1, false); }};
  for (const auto& query : queries) EXPECT_EQ(RaisedNumber(query), internal::kNotConfigured);
  EXPECT_FALSE(catalog.Configure(auction_));
  db().Exec("DELETE FROM AuctionTypes");
  auto empty = std::dynamic_pointer_cast<data::Recordset>(catalog.GetTopLevelAuctionTypes());
  EXPECT_EQ(empty->State(), data::adStateOpen);
  EXPECT_TRUE(empty->Bof() && empty->Eof());
  db().Exec("DROP TABLE AuctionTypes");
  EXPECT_EQ(RaisedNumber([&] { catalog.GetItemsInAuctionType(1, true); }), data::kStatementFailed);
}

TEST(CatalogIncrementTest, IncrementFollowsThePriceBandsInCurrencyUnits) {
  Catalog catalog;
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> cases[] = {
      {0, 1},
      {-10, 1},
      {49.99, 1},
      {49.9999, 1},
      {50, 5},
      {249.99, 5},
      {250, 10},
      {999.99, 10},
      {1000, 50},
      {4999.99, 50},
      {5000, 100},
      {1000000, 100},
      {1e300, 100},
      {-1e300, 1},
      {inf, 100},
      {-inf, 1},
      {std::nan(""), 1},
      // Sums that fall one unit in the last place short of the bound.
      {49.97 + 0.01 + 0.01 + 0.01, 5},
      {249.97 + 0.01 + 0.01 + 0.01, 10}};
  for (auto [price, increment] : cases) EXPECT_EQ(catalog.GetIncrement(price), increment) << price;
}

INSTANTIATE_TEST_SUITE_P(Engines, CatalogTest, data::testing::BothEngines(),
                         data::testing::EngineParamName);

}  // namespace
}  // namespace vendaro
