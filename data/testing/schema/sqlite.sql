-- The data layer's own test database on SQLite: a few tables with the kinds
-- of column, key, default and view that the layer must handle, and nothing
-- of any component's schema, so that the data tests change only with the
-- layer. Laid by TestDatabase::CreateDataSchema on an empty file.
--
-- Yes/no columns hold 0 or 1; dates are 'yyyy-mm-dd hh:mm:ss' text in local
-- time.

PRAGMA journal_mode=WAL;

CREATE TABLE Customers (
  CustomerID INTEGER PRIMARY KEY,
  Email VARCHAR(100) NOT NULL DEFAULT '',
  Retired BIT NOT NULL DEFAULT 0 CHECK (Retired IN (0, 1))
);

-- AUTOINCREMENT: a key once given is never given again.
CREATE TABLE Orders (
  OrderID INTEGER PRIMARY KEY AUTOINCREMENT,
  CustomerID INTEGER NOT NULL,
  Name VARCHAR(100) NOT NULL,
  Note TEXT NOT NULL DEFAULT '',
  Price DOUBLE NOT NULL,
  Quantity SMALLINT NOT NULL DEFAULT 1,
  Placed DATETIME NOT NULL,
  Shipped DATETIME
);

-- A view of the same rows that takes inserts, as an updatable view does on
-- PostgreSQL; a column left out arrives as NULL and takes the default.
CREATE VIEW OrderList AS SELECT * FROM Orders;
CREATE TRIGGER OrderListInsert INSTEAD OF INSERT ON OrderList
BEGIN
  INSERT INTO Orders (OrderID, CustomerID, Name, Note, Price, Quantity, Placed, Shipped)
  VALUES (NEW.OrderID, NEW.CustomerID, NEW.Name, coalesce(NEW.Note, ''), NEW.Price,
          coalesce(NEW.Quantity, 1), NEW.Placed, NEW.Shipped);
END;

CREATE TABLE Payments (
  PaymentID INTEGER PRIMARY KEY AUTOINCREMENT,
  OrderID INTEGER NOT NULL,
  CustomerID INTEGER NOT NULL,
  TimeStamp DATETIME NOT NULL,
  Amount DOUBLE NOT NULL,
  Confirmed BIT NOT NULL DEFAULT 0 CHECK (Confirmed IN (0, 1)),
  Refunded BIT NOT NULL DEFAULT 0 CHECK (Refunded IN (0, 1))
);
CREATE INDEX PaymentsByOrder ON Payments (OrderID);
