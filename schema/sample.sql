-- Sample data for the auction database, for demonstrations, examples and
-- tests. Lay it after schema/sqlite.sql or schema/postgresql.sql, on an empty
-- database: the items and bids take the numbers 1, 2, 3, ... in the order
-- given here.
--
-- Auction types (a tree; CatIDP 0 is the top level):
--   Cars: Coupes (Classic), Vans          Home: Furniture, Lighting (Lamps)
-- Contacts: 1 Ann, 2 Bob, 3 Pat O'Brien (an apostrophe in the address),
-- 4 Carl, whose account is closed.
-- Items: 1 is open with two accepted bids and one placed but not accepted;
-- 4 closed in November 2026; the others are open and without bids.

INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (1, 0, 'Cars');
INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (2, 1, 'Vans');
INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (3, 1, 'Coupes');
INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (4, 3, 'Classic');
INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (5, 0, 'Home');
INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (6, 5, 'Lighting');
INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (7, 6, 'Lamps');
INSERT INTO AuctionTypes (CatID, CatIDP, Name) VALUES (8, 5, 'Furniture');

INSERT INTO Contacts (ContactID, Email, Closed) VALUES (1, 'ann@example.com', 0);
INSERT INTO Contacts (ContactID, Email, Closed) VALUES (2, 'bob@example.com', 0);
INSERT INTO Contacts (ContactID, Email, Closed) VALUES (3, 'pat.o''brien@example.com', 0);
INSERT INTO Contacts (ContactID, Email, Closed) VALUES (4, 'carl@example.com', 1);

INSERT INTO AuctionItems (ContactID, Name, Description, CatID, Price, CurrentPrice, NumberOfBids,
                          Increment, Reserve, Days, Quantity, Listed, Closes)
  VALUES (1, 'Brass desk lamp', 'A 1930s brass desk lamp, rewired.', 7, 45, 47, 2,
          1, 0, 7, 1, '2026-12-20 09:00:00', '2030-12-20 09:00:00');
INSERT INTO AuctionItems (ContactID, Name, Description, CatID, Price, Increment, Reserve, Days,
                          Quantity, Listed, Closes)
  VALUES (2, 'Delivery van', 'Diesel, one owner, full service history.', 2, 4200,
          50, 5000, 14, 1, '2026-12-20 10:30:00', '2030-12-20 10:30:00');
INSERT INTO AuctionItems (ContactID, Name, Description, CatID, Price, Increment, Reserve, Days,
                          Quantity, Listed, Closes)
  VALUES (3, 'Coupe, 1967', 'Restored; the owner''s club badge comes with it.', 4, 18500,
          100, 20000, 10, 1, '2026-12-21 08:00:00', '2030-12-21 08:00:00');
INSERT INTO AuctionItems (ContactID, Name, Description, CatID, Price, Increment, Reserve, Days,
                          Quantity, Listed, Closes)
  VALUES (1, 'Oak bookcase', 'Solid oak, five shelves.', 8, 120,
          5, 0, 7, 1, '2026-11-20 09:00:00', '2026-11-27 09:00:00');
INSERT INTO AuctionItems (ContactID, Name, Description, CatID, Price, Increment, Reserve, Days,
                          Quantity, Listed, Closes)
  VALUES (2, 'Reading lamps', 'A pair of matching reading lamps.', 7, 15,
          1, 0, 7, 2, '2026-12-21 12:00:00', '2030-12-21 12:00:00');

INSERT INTO AuctionBids (ItemID, ContactID, TimeStamp, Amount, Confirmed, Successful)
  VALUES (1, 2, '2026-12-20 11:00:00', 46, 1, 0);
INSERT INTO AuctionBids (ItemID, ContactID, TimeStamp, Amount, Confirmed, Successful)
  VALUES (1, 3, '2026-12-20 12:15:00', 47, 1, 0);
INSERT INTO AuctionBids (ItemID, ContactID, TimeStamp, Amount, Confirmed, Successful)
  VALUES (1, 2, '2026-12-21 09:40:00', 48, 0, 0);
