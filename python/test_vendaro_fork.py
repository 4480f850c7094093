"""Pre-forking clients: a process that has used the service on SQLite and on
PostgreSQL forks workers (multiprocessing's fork start method), and each
worker reads its own item again and again through objects of its own. None
may receive another process's rows or lose its connection, and the parent's
pooled session outlives them."""

import multiprocessing
import unittest

import automation
from auction_fixture import PostgresAuction, SqliteAuction


def item_ids_seen(dsns, item_id):
    """The item numbers this worker got back, and the errors it met."""
    seen, errors = set(), []
    for dsn in dsns:
        auction = automation.CreateObject("Vendaro.Auction")
        auction.Configure(dsn)
        for _ in range(100):
            try:
                seen.add(auction.Catalog.GetItem(item_id).Fields("ItemID").Value)
            except automation.AutomationError as e:
                errors.append(str(e))
    return seen, errors[:3]


class ForkedClientsTest(PostgresAuction, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.lite = SqliteAuction()
        self.lite.setUp()
        self.addCleanup(self.lite.tearDown)

    def test_forked_workers_read_only_their_own_rows(self):
        dsns = (self.lite.dsn, self.dsn)
        parent = automation.CreateObject("Vendaro.Auction")
        parent.Configure(self.dsn)

        def backend():
            return parent.Execute("SELECT pg_backend_pid()").Fields(0).Value

        before = backend()
        for dsn in dsns:  # idle pooled connections for both engines
            lite = automation.CreateObject("Vendaro.Auction")
            lite.Configure(dsn)
            self.assertEqual(lite.Catalog.GetItem(1).Fields("ItemID").Value, 1)

        with multiprocessing.get_context("fork").Pool(5) as pool:
            results = pool.starmap(item_ids_seen, [(dsns, k) for k in range(1, 6)])
        for k, (seen, errors) in enumerate(results, start=1):
            self.assertEqual((seen, errors), ({k}, []), "worker for item %d" % k)
        self.assertEqual(backend(), before)


if __name__ == "__main__":
    unittest.main()
