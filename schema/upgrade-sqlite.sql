-- Brings an auction database laid by an earlier schema/sqlite.sql up to the
-- present one (proxy bidding, soft close, Buy It Now, automatic bids). Run it
-- once, in one transaction:
--   sqlite3 -bail auction.db "BEGIN" ".read schema/upgrade-sqlite.sql" "COMMIT"
-- Existing items get no soft close and no Buy It Now price, so they behave as
-- before.

ALTER TABLE AuctionItems ADD COLUMN SoftClose INTEGER NOT NULL DEFAULT 0;
ALTER TABLE AuctionItems ADD COLUMN BuyNow DOUBLE NOT NULL DEFAULT 0;
ALTER TABLE AuctionItems ADD COLUMN Ended BIT NOT NULL DEFAULT 0 CHECK (Ended IN (0, 1));
ALTER TABLE AuctionItems ADD COLUMN Proxies BIT NOT NULL DEFAULT 0 CHECK (Proxies IN (0, 1));
ALTER TABLE AuctionBids ADD COLUMN Automatic BIT NOT NULL DEFAULT 0 CHECK (Automatic IN (0, 1));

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

-- Settlement reads an item's confirmed bids best first and resets only its
-- winning bids, through these two indexes.
DROP INDEX IF EXISTS AuctionBidsByItem;
CREATE INDEX AuctionBidsByItem ON AuctionBids (ItemID, Confirmed, Amount, TimeStamp);
CREATE INDEX IF NOT EXISTS AuctionBidsWinning ON AuctionBids (ItemID, Successful);
