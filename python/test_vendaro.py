"""The auction service from a script, on SQLite and on PostgreSQL laid from
schema/ with the sample data: the catalogue, registering an item and reading
it back with its category names, contact look-ups, and the errors a script
receives."""

import copy
import datetime
import pickle
import unittest

import automation
from auction_fixture import PostgresAuction, SqliteAuction


def column(rs, name):
    values = []
    while not rs.EOF:
        values.append(rs(name).Value)  # Fields is the recordset's default member
        rs.MoveNext()
    return values


class CatalogFromAScript:
    def setUp(self):
        super().setUp()
        self.auction = automation.CreateObject("Vendaro.Auction")
        self.assertIs(self.auction.Configure(self.dsn), True)

    def tearDown(self):
        automation.set_clock(None)
        super().tearDown()

    def test_types_registration_and_the_item_read_back(self):
        a = self.auction
        self.assertEqual(column(a.Catalog.GetTopLevelAuctionTypes(), "Name"), ["Cars", "Home"])
        self.assertEqual(column(a.Catalog.GetSubAuctionTypes(1), "CatID"), [3, 2])
        self.assertEqual(column(a.Catalog.GetItemsInAuctionType(1), "Name"),
                         ["Coupe, 1967", "Delivery van"])

        automation.set_clock(automation.FixedClock(datetime.datetime(2027, 3, 3, 10, 15, 30)))
        n = a.Catalog.RegisterItem(1, 7, "Desk lamp", "Green glass shade, O'Brien's.", 49.99, 0, 7, 1)
        self.assertEqual(n, 6)
        item = a.Catalog.GetItemData(n)
        self.assertEqual(item.AuctionTypeName(True), "Home : Lighting : Lamps")
        self.assertEqual(item.AuctionTypeName(False), "Lamps")
        self.assertEqual(item.AuctionTypeName(LongName=False), "Lamps")
        self.assertIsInstance(item.AuctionTypeName, str)
        self.assertEqual(item.AuctionTypeName, "Home : Lighting : Lamps")  # LongName defaults to True
        # Otherwise the value is a plain str: it hashes, prints, pickles and
        # copies as one.
        name = item.AuctionTypeName
        self.assertEqual((repr(name), hash(name), {name: 1}["Home : Lighting : Lamps"]),
                         (repr("Home : Lighting : Lamps"), hash("Home : Lighting : Lamps"), 1))
        for copied in (pickle.loads(pickle.dumps(name)), copy.copy(name), copy.deepcopy(name)):
            self.assertIs(type(copied), str)
            self.assertEqual(copied, "Home : Lighting : Lamps")
        self.assertEqual((item.ID, item.Name, item.Description, item.Increment, item.NumBids),
                         (n, "Desk lamp", "Green glass shade, O'Brien's.", 1, 0))
        self.assertEqual((item.Price, item.NextBidAmount, item.HasReserve), (49.99, 49.99, False))
        self.assertEqual(item.Closes, datetime.datetime(2027, 3, 10, 10, 15, 30))
        self.assertEqual(item.TimeToClose, "7 days, 0 mins")
        self.assertIs(item.IsClosed, False)
        self.assertEqual(column(item.Contact, "Email"), ["ann@example.com"])
        self.assertEqual(column(a.Catalog.GetItem(n), "NumberOfBids"), [0])

    def test_contacts_and_the_errors_a_script_receives(self):
        a = self.auction
        self.assertEqual(column(a.Contacts.GetContactByEmail("pat.o'brien@example.com"),
                                "ContactID"), [3])
        self.assertEqual(column(a.Contacts.GetContact(4), "Closed"), [True])
        self.assertEqual(a.Catalog.GetItemData(40), automation.Nothing)
        for contact, cat, number, description in (
                (99, 7, 10001, "The Contact that was specified is inValid."),
                (1, 99, 10002, "The AuctionType that was specified is inValid.")):
            with self.assertRaises(automation.AutomationError) as raised:
                a.Catalog.RegisterItem(contact, cat, "Lamp", "", 10, 0, 7, 1)
            self.assertEqual((raised.exception.number, raised.exception.description),
                             (number, description))
        self.assertEqual(column(a.Catalog.GetFeaturedItems(), "ItemID"), [1, 3, 2, 4, 5])
        with self.assertRaises(automation.AutomationError) as raised:
            automation.CreateObject("Vendaro.Catalog").GetFeaturedItems()
        self.assertEqual(raised.exception.number, 91)


class SqliteCatalogTest(CatalogFromAScript, SqliteAuction, unittest.TestCase):
    pass


class PostgresCatalogTest(CatalogFromAScript, PostgresAuction, unittest.TestCase):
    pass


if __name__ == "__main__":
    unittest.main()
