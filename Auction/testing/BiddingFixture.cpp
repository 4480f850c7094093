/*
 * Lays the base rows for the bidding tests and gives them short ways to add and read rows with
 * plain SQL. SetUp must have run first, as it makes the category and contacts that the added items
 * and bids name. The helpers build their SQL from text and go straight to the database, without
 * passing through the Bidding object under test.
 */
#include "Auction/testing/BiddingFixture.h"

#include "automation/platform/Locale.h"

namespace vendaro::testing {

namespace {
// Six decimals, so 10.25 becomes "10.250000" and anything finer is rounded.
std::string Number(double value) {
  std::string text = std::to_string(value);  // "C" locale: always "."
  return text;
}
}  // namespace

void BiddingFixture::SetUp() {
  AuctionTest::SetUp();
  // After a skip or a fatal failure the base has not made auction_, so nothing below may run.
  if (IsSkipped() || HasFatalFailure()) return;
  db().Exec(
      "INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (1, 0, 'Lamps');"
      "INSERT INTO Contacts (ContactID, Email, Closed) VALUES (1, 'seller@example.com', 0);"
      "INSERT INTO Contacts (ContactID, Email, Closed) VALUES (2, 'ann@example.com', 0);"
      "INSERT INTO Contacts (ContactID, Email, Closed) VALUES (3, 'bob@example.com', 0);"
      "INSERT INTO Contacts (ContactID, Email, Closed) VALUES (4, 'closed@example.com', 1)");
  bidding_ = auction_->Bidding();
}

// Releases Bidding before the base class lets go of the Auction. The locale is set back so that a
// test which changed it does not affect the next one.
void BiddingFixture::TearDown() {
  bidding_.reset();
  automation::Locale::SetCurrent("en-US");
  AuctionTest::TearDown();
}

// The price and bid count are stored as given, not worked out from bids, so a test that adds bids
// sets both in the ItemSpec itself. The item is listed two hours before the fixed clock.
int BiddingFixture::AddItem(const ItemSpec& item) {
  return std::stoi(db().QueryText(
      "INSERT INTO AuctionItems (ContactID, Name, Description, CatID, Price, CurrentPrice, "
      "NumberOfBids, "
      "Increment, Reserve, Days, Quantity, Listed, Closes) VALUES (" +
      std::to_string(item.seller) + ", 'Lamp', 'A lamp', 1, " + Number(item.price) + ", " +
      Number(item.current) + ", " + std::to_string(item.bids) + ", " + Number(item.increment) +
      ", " + Number(item.reserve) + ", 7, " + std::to_string(item.quantity) +
      ", '2026-12-22 08:00:00', '" + item.closes + "') RETURNING ItemID"));
}

// Adds the bid's row alone and leaves the item's CurrentPrice and NumberOfBids as they were.
int BiddingFixture::AddBid(int item, int contact, double amount, bool confirmed,
                           const std::string& time, bool successful) {
  return std::stoi(db().QueryText(
      "INSERT INTO AuctionBids (ItemID, ContactID, TimeStamp, Amount, Confirmed, Successful) "
      "VALUES (" +
      std::to_string(item) + ", " + std::to_string(contact) + ", '" + time + "', " +
      Number(amount) + ", " + (confirmed ? "1" : "0") + ", " + (successful ? "1" : "0") +
      ") RETURNING BidID"));
}

// `column` goes into the SQL unchanged, so it may also be an expression. A result that does not
// start with a number makes std::stod throw.
double BiddingFixture::ItemNumber(int item, const std::string& column) {
  return std::stod(db().QueryText("SELECT " + column +
                                  " FROM AuctionItems WHERE ItemID=" + std::to_string(item)));
}

std::string BiddingFixture::BidColumn(int bid, const std::string& column) {
  return db().QueryText("SELECT " + column +
                        " FROM AuctionBids WHERE BidID=" + std::to_string(bid));
}

}  // namespace vendaro::testing
