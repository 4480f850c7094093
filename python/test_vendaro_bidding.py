"""A complete auction from a script, on SQLite and on PostgreSQL: an item
registered, bids placed (some refused, with the reason in the Problem
variable), accepted and settled, and the winners read back."""

import os
import sqlite3
import subprocess
import tempfile
import unittest
import uuid

import automation

SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "schema")


def rows(rs, *columns):
    out = []
    while not rs.EOF:
        out.append(tuple(rs.Fields(c).Value for c in columns))
        rs.MoveNext()
    return out


class CompleteAuction:
    """The auction itself; each engine's case provides self.dsn laid with the
    schema and the sample data (contact 1 the seller, 4 a closed account)."""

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


class SqliteAuctionTest(CompleteAuction, unittest.TestCase):
    def setUp(self):
        handle, self.path = tempfile.mkstemp(suffix=".db")
        os.close(handle)
        with sqlite3.connect(self.path) as db:
            for name in ("sqlite.sql", "sample.sql"):
                with open(os.path.join(SCHEMA, name)) as f:
                    db.executescript(f.read())
        self.dsn = "Provider=SQLite;Data Source=" + self.path

    def tearDown(self):
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(self.path + suffix):
                os.remove(self.path + suffix)


class PostgresAuctionTest(CompleteAuction, unittest.TestCase):
    """On the test server that CTest starts (its connection info is in the
    file DATA_PG_INFO_FILE names), in a schema of its own."""

    def setUp(self):
        info_file = os.environ.get("DATA_PG_INFO_FILE", "")
        info = ""
        if os.path.exists(info_file):
            with open(info_file) as f:
                info = f.readline().strip()
        if not info:
            if os.environ.get("CI") == "true":
                self.fail("The PostgreSQL test server is not running (CI=true)")
            self.skipTest("No PostgreSQL test server")
        self.info = info
        self.schema = "py_" + uuid.uuid4().hex[:12]
        self.psql("-c", "CREATE SCHEMA " + self.schema)
        self.psql("-f", os.path.join(SCHEMA, "postgresql.sql"),
                  "-f", os.path.join(SCHEMA, "sample.sql"), schema=self.schema)
        keys = {"host": "Host", "port": "Port", "user": "User ID", "dbname": "Database"}
        parts = ["Provider=PostgreSQL"]
        for word in info.split():
            key, _, value = word.partition("=")
            if key in keys:
                parts.append(keys[key] + "=" + value)
        parts.append("options=-csearch_path=" + self.schema)
        self.dsn = ";".join(parts)

    def tearDown(self):
        self.psql("-c", "DROP SCHEMA IF EXISTS %s CASCADE" % self.schema)

    def psql(self, *args, schema=None):
        info = self.info + (" options=-csearch_path=" + schema if schema else "")
        subprocess.run(["psql", "-q", "-X", "-v", "ON_ERROR_STOP=1", "-d", info] + list(args),
                       check=True, stdout=subprocess.DEVNULL)



if __name__ == "__main__":
    unittest.main()
