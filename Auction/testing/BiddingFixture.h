// The fixture of the bidding suites, on both engines: an empty auction
// database with one category and contacts 1 (a seller), 2 and 3 (bidders)
// and 4 (a closed account), the root object and its Bidding, and the fixed
// clock of AuctionTest (22 December 2026 10:00:00). Rows are added and read
// through the engines' own APIs, so that what the service wrote is checked
// independently of it. Used on the test's thread.
#pragma once

#include <memory>
#include <string>

#include "Auction/Bidding.h"
#include "Auction/testing/TestAuction.h"
#include "automation/conversion/Convert.h"
#include "automation/values/Unicode.h"

namespace vendaro::testing {

// A value as its text, in UTF-8 for comparing with literals.
inline std::string Text(const automation::Variant& v) {
  return automation::ToUtf8(automation::ToString(v));
}

struct ItemSpec {
  int seller = 1;
  double price = 10;
  double current = 0;
  int bids = 0;
  double increment = 1;
  double reserve = 0;
  int quantity = 1;
  std::string closes = "2026-12-29 10:00:00";
};

class BiddingFixture : public AuctionTest {
 protected:
  BiddingFixture() : AuctionTest(false) {}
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
  Bidding& bidding() { return *bidding_; }

 private:
  std::shared_ptr<Bidding> bidding_;
};

}  // namespace vendaro::testing
