-- The auction database on SQLite. Lay it on a new, empty file:
--   sqlite3 auction.db < schema/sqlite.sql
--
-- AuctionItems is the item table; Items is a view of the same rows, the name
-- under which the service inserts. The data layer writes a row inserted
-- through a view straight to the view's base table, so the new ItemID reads
-- back; the trigger below serves plain INSERT statements into Items.
--
-- Boolean columns hold 0 or 1 and are never null; every column the service
-- reads as a number, date or text is NOT NULL. Dates are stored as
-- 'yyyy-mm-dd hh:mm:ss' text in local time.

PRAGMA journal_mode=WAL;

CREATE TABLE AuctionTypes (
  CatID INTEGER PRIMARY KEY,
  CatIDP INTEGER NOT NULL DEFAULT 0,  -- 0: a top-level type
  Name VARCHAR(50) NOT NULL
);
-- The children of a type, in name order.
CREATE INDEX AuctionTypesByParent ON AuctionTypes (CatIDP, Name);

CREATE TABLE Contacts (
  ContactID INTEGER PRIMARY KEY,
  Email VARCHAR(100) NOT NULL DEFAULT '',
  Closed BIT NOT NULL DEFAULT 0 CHECK (Closed IN (0, 1))
);
CREATE INDEX ContactsByEmail ON Contacts (Email);

-- AUTOINCREMENT: a number once given to an item or a bid is never given
-- again, even after its row is deleted.
CREATE TABLE AuctionItems (
  ItemID INTEGER PRIMARY KEY AUTOINCREMENT,
  ContactID INTEGER NOT NULL,
  Name VARCHAR(100) NOT NULL,
  Description TEXT NOT NULL DEFAULT '',
  CatID INTEGER NOT NULL,
  Price DOUBLE NOT NULL,
  CurrentPrice DOUBLE NOT NULL DEFAULT 0,
  NumberOfBids INTEGER NOT NULL DEFAULT 0,
  Increment DOUBLE NOT NULL,
  Reserve DOUBLE NOT NULL DEFAULT 0,
  Days SMALLINT NOT NULL DEFAULT 7,
  Quantity SMALLINT NOT NULL DEFAULT 1,
  Listed DATETIME NOT NULL,
  Closes DATETIME NOT NULL,
  SoftClose INTEGER NOT NULL DEFAULT 0,  -- minutes; 0: the auction never extends
  BuyNow DOUBLE NOT NULL DEFAULT 0,      -- 0: no Buy It Now price
  Ended BIT NOT NULL DEFAULT 0 CHECK (Ended IN (0, 1)),      -- bought at the Buy It Now price
  Proxies BIT NOT NULL DEFAULT 0 CHECK (Proxies IN (0, 1))   -- some bidder set a maximum
);
CREATE INDEX AuctionItemsByType ON AuctionItems (CatID);

CREATE VIEW Items AS SELECT * FROM AuctionItems;

-- A column left out of the INSERT arrives here as NULL: it takes the table's
-- default instead.
CREATE TRIGGER ItemsInsert INSTEAD OF INSERT ON Items
BEGIN
  INSERT INTO AuctionItems (ItemID, ContactID, Name, Description, CatID, Price, CurrentPrice,
                            NumberOfBids, Increment, Reserve, Days, Quantity, Listed, Closes)
  VALUES (NEW.ItemID, NEW.ContactID, NEW.Name, COALESCE(NEW.Description, ''), NEW.CatID,
          NEW.Price, COALESCE(NEW.CurrentPrice, 0), COALESCE(NEW.NumberOfBids, 0), NEW.Increment,
          COALESCE(NEW.Reserve, 0), COALESCE(NEW.Days, 7), COALESCE(NEW.Quantity, 1), NEW.Listed,
          NEW.Closes);
END;

CREATE TABLE AuctionBids (
  BidID INTEGER PRIMARY KEY AUTOINCREMENT,
  ItemID INTEGER NOT NULL,
  ContactID INTEGER NOT NULL,
  TimeStamp DATETIME NOT NULL,
  Amount DOUBLE NOT NULL,
  Confirmed BIT NOT NULL DEFAULT 0 CHECK (Confirmed IN (0, 1)),
  Successful BIT NOT NULL DEFAULT 0 CHECK (Successful IN (0, 1)),
  Automatic BIT NOT NULL DEFAULT 0 CHECK (Automatic IN (0, 1))  -- placed for a maximum
);
-- An item's bids, and its confirmed bids best first, so that settlement
-- reads only the bids that can win.
CREATE INDEX AuctionBidsByItem ON AuctionBids (ItemID, Confirmed, Amount, TimeStamp);
-- An item's winning bids, so that settlement resets only those.
CREATE INDEX AuctionBidsWinning ON AuctionBids (ItemID, Successful);

-- Proxy bidding, soft close and Buy It Now.
-- One maximum per bidder and item; only the proxy engine reads it.
CREATE TABLE ProxyBids (
  ProxyID INTEGER PRIMARY KEY AUTOINCREMENT,
  ItemID INTEGER NOT NULL,
  ContactID INTEGER NOT NULL,
  Maximum DOUBLE NOT NULL,
  TimeStamp DATETIME NOT NULL,  -- when this maximum was set: the earlier wins a tie
  UNIQUE (ItemID, ContactID)
);

-- An auction bought at its Buy It Now price takes no further acceptance: the
-- confirmation matches no row and the acceptance rolls back.
CREATE TRIGGER AuctionBidsAcceptOpen BEFORE UPDATE OF Confirmed ON AuctionBids
WHEN NEW.Confirmed = 1 AND OLD.Confirmed = 0
BEGIN
  SELECT RAISE(IGNORE) FROM AuctionItems WHERE ItemID = NEW.ItemID AND Ended = 1;
END;

-- In the acceptance's own transaction, so the closing time moves with it.
CREATE TRIGGER AuctionBidsAccepted AFTER UPDATE OF Confirmed ON AuctionBids
WHEN NEW.Confirmed = 1 AND OLD.Confirmed = 0
BEGIN
  -- Closed at the latest accepted bid: one placed after the buying bid may
  -- have been accepted before it, and no accepted bid stands after the close.
  UPDATE AuctionItems SET Ended = 1,
    Closes = (SELECT MAX(TimeStamp) FROM AuctionBids WHERE ItemID = NEW.ItemID AND Confirmed = 1)
  WHERE ItemID = NEW.ItemID AND BuyNow > 0 AND NEW.Amount >= BuyNow;
  UPDATE AuctionItems SET Closes = datetime(NEW.TimeStamp, '+' || SoftClose || ' minutes')
  WHERE ItemID = NEW.ItemID AND SoftClose > 0 AND Ended = 0
    AND datetime(NEW.TimeStamp, '+' || SoftClose || ' minutes') > Closes;
END;
