// A test fixture for the bidding suites, on both engines: the auction schema
// with one category and contacts 1 (a seller), 2 and 3 (bidders) and 4 (a
// closed account), a fixed clock at 3 March 2026 10:00:00, and an Auction
// configured for the database. Rows are added and read through the engines'
// own APIs, so that what the service wrote is checked independently of it.
// Used on the test's thread.
#pragma once

#include <memory>
#include <string>

#include "Auction/Auction.h"
#include "Auction/Bidding.h"
#include "automation/Platform.h"
#include "data/testing/TestDatabase.h"

namespace vendaro::testing {

struct ItemSpec {
  int seller = 1;
  double price = 10;
  double current = 0;
  int bids = 0;
  double increment = 1;
  double reserve = 0;
  int quantity = 1;
  std::string closes = "2026-03-10 10:00:00";
};

class BiddingFixture : public data::testing::EngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The new row's ItemID.
  int AddItem(const ItemSpec& item);
  // The new row's BidID; `time` as "yyyy-mm-dd hh:mm:ss".
  int AddBid(int item, int contact, double amount, bool confirmed, const std::string& time,
             bool successful = false);
  double ItemNumber(int item, const std::string& column);
  // The column of the bid as text, "" when the bid has no row.
  std::string BidColumn(int bid, const std::string& column);

  Auction& auction() { return *auction_; }
  const std::shared_ptr<Auction>& auction_ptr() { return auction_; }
  Bidding& bidding() { return *bidding_; }
  automation::FixedClock& clock() { return *clock_; }

 private:
  std::shared_ptr<automation::FixedClock> clock_;
  std::shared_ptr<Auction> auction_;
  std::shared_ptr<Bidding> bidding_;
};

}  // namespace vendaro::testing
