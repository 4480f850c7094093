"""The Python quick start: create the service, read an item, place a bid
(its outcome comes back through a by-reference variable), and catch an error.

    python3 quick_start.py [DATA-SOURCE]     (default: auction.db here,
                                              laid by: auction init && auction seed)
"""
import sys

import automation
from automation import AutomationError, Ref

dsn = sys.argv[1] if len(sys.argv) > 1 else "Provider=SQLite;Data Source=auction.db"
auction = automation.CreateObject("Vendaro.Auction")
auction.Configure(dsn)

item = auction.Catalog.GetItemData(1)
print(item.Name, item.Price, item.NextBidAmount, item.TimeToClose)

problem = Ref("")  # MakeBid writes its outcome here: "" when the bid is placed
bid_id = auction.Bidding.MakeBid(1, 3, 50.0, problem)
print("bid", bid_id, "placed" if problem.value == "" else "refused: " + problem.value)

try:
    auction.Catalog.RegisterItem(99, 7, "Lamp", "", 10.0, 0.0, 7, 1)
except AutomationError as error:
    print("error", error.number, error.description)
