"""A complete auction from a script, on SQLite and on PostgreSQL: an item
registered, bids placed (some refused, with the reason in the Problem
variable), accepted and settled, and the winners read back."""

import unittest

import automation
from auction_fixture import PostgresAuction, SqliteAuction


def rows(rs, *columns):
    out = []
    while not rs.EOF:
        out.append(tuple(rs.Fields(c).Value for c in columns))
        rs.MoveNext()
    return out


class CompleteAuction:
    """On the sample data: contact 1 is the seller, 4 has a closed account."""

    def test_a_complete_auction(self):
        auction = automation.CreateObject("Vendaro.Auction")
        auction.Configure(self.dsn)
        # Two units, a reserve of 25, bids from 20 up.
        item_id = auction.Catalog.RegisterItem(1, 7, "Desk lamp", "Green glass shade.",
                                               20, 25, 7, 2)
        bidding = auction.Bidding
        problem = automation.Ref(17)

        placed = []
        for contact, amount in ((2, 22), (3, 30), (2, 26.5)):
            bid = bidding.MakeBid(item_id, contact, amount, problem)
            self.assertEqual(problem.value, "")
            self.assertNotEqual(bid, 0)
            placed.append((bid, contact))
        for contact, amount, text in (
                (1, 50, "The Contact is the same as the Bidder."),
                (4, 50, "The Contact accountis closed."),
                (99, 50, "The Contact '99' was not found."),
                (2, 19.99, "The Amount Bid ($19.99) is less than the next Bid Price ($20.00)")):
            self.assertEqual(bidding.MakeBid(item_id, contact, amount, problem), 0)
            self.assertEqual(problem.value, text)
        self.assertEqual(bidding.MakeBid(item_id + 1000, 2, 50, problem), 0)
        self.assertEqual(problem.value, "The Item '%d' was not found." % (item_id + 1000))

        # Placed bids are not listed; accepting moves the price and the count.
        self.assertEqual(rows(bidding.GetBidsForItem(item_id), "BidID"), [])
        bid, contact = placed[0]
        bidding.AcceptBid(bid, 3)  # not the bidder: nothing moves
        self.assertEqual(auction.Catalog.GetItemData(item_id).NumBids, 0)
        for bid, contact in placed:
            bidding.AcceptBid(bid, contact)
            bidding.AcceptBid(bid, contact)  # a second time changes nothing
        item = auction.Catalog.GetItemData(item_id)
        self.assertEqual((item.NumBids, item.Price, item.NextBidAmount), (3, 30, 31))

        # The two best bids above the reserve win, one unit each.
        self.assertEqual(rows(item.Bids, "Amount", "ContactID", "Successful"),
                         [(30, 3, True), (26.5, 2, True), (22, 2, False)])
        self.assertEqual(item.ProcessBids(), 2)
        self.assertEqual(bidding.ProcessBids(item_id), 2)

        self.assertEqual(bidding.MakeBid(item_id, 2, 30.5, problem), 0)
        self.assertEqual(problem.value,
                         "The Amount Bid ($30.50) is less than the next Bid Price ($31.00)")
        # The bidder withdraws the winning bid; the next settlement moves the mark.
        bidding.CancelBid(placed[1][0], 3)
        self.assertEqual(bidding.GetBid(placed[1][0]).EOF, True)
        self.assertEqual(bidding.ProcessBids(item_id), 1)
        self.assertEqual(rows(bidding.GetBidsForItem(item_id), "Amount", "Successful"),
                         [(26.5, True), (22, False)])


    def test_maximums_buy_it_now_and_the_history(self):
        auction = automation.CreateObject("Vendaro.Auction")
        auction.Configure(self.dsn)
        item_id = auction.Catalog.RegisterItem(1, 7, "Floor lamp", "", 20, 0, 7, 1)
        proxy = automation.CreateObject("Vendaro.ProxyBidding")
        proxy.Configure(auction)
        self.assertEqual(proxy.SetListingRules(item_id, 1, 10, 90), "")
        problem = automation.Ref(None)
        self.assertNotEqual(proxy.SetMaximum(item_id, 2, 60, problem), 0)
        self.assertEqual(problem.value, "")
        self.assertEqual(proxy.SetMaximum(item_id, 3, 40, problem), 0)  # answered at 41
        self.assertEqual((proxy.IsLeading(item_id, 2), proxy.IsLeading(item_id, 3)), (True, False))
        self.assertNotEqual(proxy.BuyNow(item_id, 3, problem), 0)
        self.assertEqual(auction.Bidding.MakeBid(item_id, 2, 95, problem), 0)
        self.assertEqual(problem.value, "The auction has closed.")
        history = automation.CreateObject("Vendaro.BidHistory")
        history.Configure(auction)
        self.assertEqual(rows(history.GetHistory(item_id), "Bidder", "Amount", "Automatic"),
                         [("Bidder 1", 20, True), ("Bidder 1", 41, True), ("Bidder 2", 90, False)])


class SqliteAuctionTest(CompleteAuction, SqliteAuction, unittest.TestCase):
    pass


class PostgresAuctionTest(CompleteAuction, PostgresAuction, unittest.TestCase):
    pass


if __name__ == "__main__":
    unittest.main()
