"""What one request of the site reads and writes: the auction service through
Vendaro.Auction (by member name), and the site's own tables and the few
listings the service has no member for, through the data layer.

A Store belongs to the thread that made it, as the service's objects do; the
site makes one per request. Text values reach SQL only through Kestrum's
apostrophe doubling (PrepSQL) inside quotes, numbers only as Python ints or
floats formatted here, so no value is ever spliced raw."""
import os
import re
from datetime import datetime

import automation
from automation import Ref

SCHEMA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "schema")
# What a listing shows of an item; the rest of the row stays in the database.
LISTED = "ItemID, Name, Price, CurrentPrice, NumberOfBids, Closes"


def data_source_text(db):
    """The data source text that --db names: a file name ending in .db or
    holding '/' is an SQLite file; anything else is passed on unchanged."""
    if "=" not in db and "://" not in db and ("/" in db or db.endswith(".db")):
        if re.search(r"[;\"' ]", db):
            db = '"' + db.replace('"', '""') + '"'
        return "Provider=SQLite;Data Source=" + db
    return db


def rows(rs):
    """A recordset's rows as dicts keyed by lower-case column name (PostgreSQL
    folds unquoted names), read in bulk rather than field by field."""
    names = None
    for row in rs:
        if names is None:
            names = [name.lower() for name in row.keys()]
        yield dict(zip(names, row))


class Categories:
    """The tree of auction types from one reading of the table: children in
    name order, and each type's long name from the top."""

    def __init__(self, types):
        self.by_id = {t["catid"]: t for t in types}
        self._children = {}
        for t in types:  # already in name order
            self._children.setdefault(t["catidp"], []).append(t)

    def children(self, cat_id):
        return self._children.get(cat_id, [])

    def subtree(self, cat_id):
        """The type and all below it; a type met twice (a loop in the links)
        is taken once."""
        found, todo = [cat_id], [cat_id]
        seen = {cat_id}
        while todo:
            for child in self.children(todo.pop()):
                if child["catid"] not in seen:
                    seen.add(child["catid"])
                    found.append(child["catid"])
                    todo.append(child["catid"])
        return found

    def long_name(self, cat_id):
        names, seen = [], set()
        while cat_id in self.by_id and cat_id not in seen:
            seen.add(cat_id)
            names.append(self.by_id[cat_id]["name"])
            cat_id = self.by_id[cat_id]["catidp"]
        return " : ".join(reversed(names))

    def choices(self):
        return sorted(((i, self.long_name(i)) for i in self.by_id), key=lambda c: c[1])


class Store:
    def __init__(self, dsn):
        self.dsn = dsn
        self.auction = automation.CreateObject("Vendaro.Auction")
        self.auction.Configure(dsn)
        self._connection = None
        self._sql_utils = None
        self._proxy = None

    def sibling(self, name):
        """A Vendaro object beside Bidding, configured with this Auction."""
        found = automation.CreateObject("Vendaro." + name)
        found.Configure(self.auction)
        return found

    @property
    def proxy(self):
        if self._proxy is None:
            self._proxy = self.sibling("ProxyBidding")
        return self._proxy

    def history(self, item_id):
        return list(rows(self.sibling("BidHistory").GetHistory(item_id)))

    # -- the site's own SQL -------------------------------------------------

    def connection(self):
        if self._connection is None:
            connection = automation.CreateObject("Data.Connection")
            connection.Open(self.dsn)
            self._connection = connection
        return self._connection

    def text(self, value):
        if "\0" in value:
            raise ValueError("text holds a NUL character")
        if self._sql_utils is None:
            self._sql_utils = automation.CreateObject("Kestrum.sqlUtils")
        return "'" + self._sql_utils.PrepSQL(Ref(value)) + "'"

    def query(self, sql):
        return list(rows(self.connection().Execute(sql)))

    def execute(self, sql):
        self.connection().Execute(sql)

    def engine(self):
        return self.connection().Provider

    def lay_schema(self):
        name = "postgresql.sql" if self.engine() == "PostgreSQL" else "sqlite.sql"
        with open(os.path.join(SCHEMA_DIR, name)) as f:
            script = "\n".join(line for line in f if not line.lstrip().startswith("--"))
        for statement in script.split(";"):
            if statement.strip():
                self.execute(statement)

    # -- accounts -----------------------------------------------------------

    def account_by_email(self, email):
        found = self.query("SELECT * FROM WebAccounts WHERE Email=" + self.text(email))
        return found[0] if found else None

    def account(self, account_id):
        found = self.query("SELECT * FROM WebAccounts WHERE AccountID=%d" % account_id)
        return found[0] if found else None

    def account_of_contact(self, contact_id):
        found = self.query("SELECT * FROM WebAccounts WHERE ContactID=%d" % contact_id)
        return found[0] if found else None

    def add_account(self, contact_id, email, password_hash):
        self.execute("INSERT INTO WebAccounts (ContactID, Email, PasswordHash) VALUES (%d, %s, %s)"
                     % (contact_id, self.text(email), self.text(password_hash)))

    def set_password_hash(self, account_id, password_hash):
        self.execute("UPDATE WebAccounts SET PasswordHash=%s WHERE AccountID=%d"
                     % (self.text(password_hash), account_id))

    def recent_failures(self, subject, since):
        found = self.query("SELECT COUNT(*) AS n FROM WebSignInFailures WHERE Subject=%s AND "
                           "At > %.3f" % (self.text(subject), since))
        return found[0]["n"]

    def add_failure(self, subject, at, forget_before):
        self.execute("DELETE FROM WebSignInFailures WHERE At < %.3f" % forget_before)
        self.execute("INSERT INTO WebSignInFailures (Subject, At) VALUES (%s, %.3f)"
                     % (self.text(subject), at))

    def forget_failures(self, subject):
        self.execute("DELETE FROM WebSignInFailures WHERE Subject=" + self.text(subject))

    def contact_by_email(self, email):
        found = list(rows(self.auction.Contacts.GetContactByEmail(email)))
        return found[0] if found else None

    def contact(self, contact_id):
        found = list(rows(self.auction.Contacts.GetContact(contact_id)))
        return found[0] if found else None

    def close_contact(self, contact_id):
        self.execute("UPDATE Contacts SET Closed=1 WHERE ContactID=%d" % contact_id)

    # -- listings the service has no member for -----------------------------

    def ending_soon(self, limit):
        now = datetime.now().strftime("%Y-%m-%d %H:%M:%S")
        return self.query("SELECT %s FROM AuctionItems WHERE Closes > '%s' ORDER BY Closes, "
                          "ItemID LIMIT %d" % (LISTED, now, limit))

    def items_of_seller(self, contact_id):
        return self.query("SELECT * FROM AuctionItems WHERE ContactID=%d ORDER BY Closes DESC, "
                          "ItemID DESC" % contact_id)

    def bids_of_bidder(self, contact_id):
        return self.query("SELECT b.BidID, b.ItemID, b.Amount, b.TimeStamp, b.Confirmed, "
                          "b.Successful, i.Name FROM AuctionBids b JOIN AuctionItems i ON "
                          "i.ItemID=b.ItemID WHERE b.ContactID=%d ORDER BY b.TimeStamp DESC, "
                          "b.BidID DESC" % contact_id)

    def placed_bids(self, item_id, contact_id):
        return self.query("SELECT * FROM AuctionBids WHERE ItemID=%d AND ContactID=%d AND "
                          "Confirmed=0 ORDER BY BidID" % (item_id, contact_id))

    def listing_rules(self, item_id):
        """Soft close minutes, Buy It Now price and whether it was bought."""
        return self.query("SELECT SoftClose, BuyNow, Ended FROM AuctionItems WHERE ItemID=%d"
                          % item_id)[0]

    def own_maximum(self, item_id, contact_id):
        found = self.query("SELECT Maximum FROM ProxyBids WHERE ItemID=%d AND ContactID=%d"
                           % (item_id, contact_id))
        return found[0]["maximum"] if found else None

    def categories(self):
        return Categories(self.query("SELECT * FROM AuctionTypes ORDER BY Name, CatID"))

    def count_items(self, cat_ids):
        return self.query("SELECT COUNT(*) AS n FROM AuctionItems WHERE CatID IN (%s)"
                          % ",".join("%d" % i for i in cat_ids))[0]["n"]

    def items_page(self, cat_ids, offset, limit):
        """A page of the items of the types, in name order. The page's keys
        come from the index alone; only its own rows are read whole."""
        return self.query("SELECT %s FROM AuctionItems WHERE ItemID IN (SELECT ItemID FROM "
                          "AuctionItems WHERE CatID IN (%s) ORDER BY Name, ItemID LIMIT %d OFFSET "
                          "%d) ORDER BY Name, ItemID"
                          % (LISTED, ",".join("%d" % i for i in cat_ids), limit, offset))

    def add_type(self, parent_id, name):
        # The service numbers no types itself; the next free number is taken.
        self.execute("INSERT INTO AuctionTypes (CatID, CatIDP, Name) SELECT COALESCE(MAX(CatID), 0)"
                     " + 1, %d, %s FROM AuctionTypes" % (parent_id, self.text(name)))

    def rename_type(self, cat_id, name):
        self.execute("UPDATE AuctionTypes SET Name=%s WHERE CatID=%d" % (self.text(name), cat_id))

    def delete_unused_type(self, cat_id):
        """Deletes the type unless an item or another type is in it, in one
        statement, so that nothing added meanwhile is left without it."""
        self.execute("DELETE FROM AuctionTypes WHERE CatID=%d AND NOT EXISTS (SELECT 1 FROM "
                     "AuctionItems WHERE CatID=%d) AND NOT EXISTS (SELECT 1 FROM AuctionTypes "
                     "WHERE CatIDP=%d)" % (cat_id, cat_id, cat_id))

    def type_users(self, cat_id):
        """How many items and how many types are in the type."""
        return self.query("SELECT (SELECT COUNT(*) FROM AuctionItems WHERE CatID=%d) AS items, "
                          "(SELECT COUNT(*) FROM AuctionTypes WHERE CatIDP=%d) AS types"
                          % (cat_id, cat_id))[0]

    # -- photos -------------------------------------------------------------

    def photo_ids(self, item_id):
        return [row["photoid"] for row in self.query(
            "SELECT PhotoID FROM WebPhotos WHERE ItemID=%d ORDER BY PhotoID" % item_id)]

    def first_photos(self, item_ids):
        """The first photo of each of the items, as {item: photo}."""
        if not item_ids:
            return {}
        found = self.query("SELECT ItemID, MIN(PhotoID) AS PhotoID FROM WebPhotos WHERE ItemID IN "
                           "(%s) GROUP BY ItemID" % ",".join("%d" % i for i in item_ids))
        return {row["itemid"]: row["photoid"] for row in found}

    def add_photo(self, item_id, media_type, thumbnail_b64, photo_b64):
        self.execute("INSERT INTO WebPhotos (ItemID, MediaType, Thumbnail, Photo) VALUES "
                     "(%d, %s, %s, %s)" % (item_id, self.text(media_type),
                                           self.text(thumbnail_b64), self.text(photo_b64)))

    def photo(self, photo_id, column):
        assert column in ("Thumbnail", "Photo")
        found = self.query("SELECT MediaType, %s AS Data FROM WebPhotos WHERE PhotoID=%d"
                           % (column, photo_id))
        return found[0] if found else None
