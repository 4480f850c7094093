"""An auction from a script, start to finish: list an item, bid on it (some
bids are refused, with the service's reason), accept bids, settle, and read
the winner.

    python3 auction_round_trip.py [DATA-SOURCE]

DATA-SOURCE is a data source text naming an auction database laid with
`auction init` and `auction seed` (default: auction.db in this folder).
"""
import sys

import automation
from automation import AutomationError, Ref


def place_bid(bidding, item_id, contact_id, amount):
    """Places a bid; returns its number, or 0 with the service's reason."""
    problem = Ref("")  # MakeBid writes its outcome into this variable
    bid_id = bidding.MakeBid(item_id, contact_id, amount, problem)
    outcome = "bid %d" % bid_id if problem.value == "" else "refused: " + problem.value
    print("  contact %d bids %.2f -> %s" % (contact_id, amount, outcome))
    return bid_id


def main(dsn):
    auction = automation.CreateObject("Vendaro.Auction")
    auction.Configure(dsn)
    catalog = auction.Catalog

    # Ann (contact 1) lists a clock in Home : Lighting : Lamps (type 7).
    item_id = catalog.RegisterItem(1, 7, "Carriage clock", "Brass, with its key.",
                                   40, 0, 7, 1)
    item = catalog.GetItemData(item_id)
    print("Item %d, %s, in %s: starts at %.2f, closes in %s" %
          (item.ID, item.Name, item.AuctionTypeName, item.StartPrice, item.TimeToClose))

    bidding = auction.Bidding
    place_bid(bidding, item_id, 1, 50)    # her own item
    place_bid(bidding, item_id, 4, 50)    # Carl's account is closed
    place_bid(bidding, item_id, 2, 39)    # below the start price
    first = place_bid(bidding, item_id, 2, 40)
    bidding.AcceptBid(first, 2)          # only accepted bids move the price
    second = place_bid(bidding, item_id, 3, 45)
    bidding.AcceptBid(second, 3)

    bidding.ProcessBids(item_id)
    item = catalog.GetItemData(item_id)  # a fresh snapshot after the bids
    bids = item.Bids                     # accepted bids, best first
    while not bids.EOF:
        if bids("Successful").Value:
            print("Winner: contact %d at %.2f (%d accepted bids)" %
                  (bids("ContactID").Value, bids("Amount").Value, item.NumBids))
        bids.MoveNext()

    # Failures are raised with the automation number and description.
    try:
        catalog.RegisterItem(99, 7, "Nothing", "", 1, 0, 7, 1)
    except AutomationError as error:
        print("Error %d: %s" % (error.number, error.description))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Provider=SQLite;Data Source=auction.db")
