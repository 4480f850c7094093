"""Kestrum's adoUtils from a script: fill a recordset, edit it, write it back.

Runs on SQLite, and on PostgreSQL when the test server of the CTest fixture
is up (DATA_PG_INFO_FILE names its connection info; under CI=true a missing
server is a failure, not a skip).
"""

import sys
import threading
import unittest

import automation
from auction_fixture import PostgresDatabase, SqliteDatabase, require_postgres

AD_LOCK_OPTIMISTIC = 3

SETUP = [
    "CREATE TABLE Customers (CustomerID INTEGER PRIMARY KEY, Name VARCHAR(50) NOT NULL, "
    "Country VARCHAR(20))",
    "INSERT INTO Customers VALUES (1, 'Ann', 'UK'), (2, 'Bob', 'DE')",
]


class AdoUtilsRoundTripTest(unittest.TestCase):
    def round_trip(self, db):
        ado = automation.CreateObject("Kestrum.adoUtils")
        self.assertTrue(ado.ConnectDSN(db.dsn))
        try:
            rs = automation.CreateObject("Data.Recordset")
            self.assertTrue(ado.GetRS(rs, "SELECT * FROM Customers WHERE CustomerID = 2",
                                      AD_LOCK_OPTIMISTIC))
            self.assertEqual(rs.ActiveConnection, automation.Nothing)
            self.assertEqual(rs("Name").Value, "Bob")
            rs.Fields("Name").Value = "Bobby"
            self.assertEqual(ado.PutRS(rs), "Record Updated")
            self.assertEqual(db.query("SELECT Name FROM Customers WHERE CustomerID = 2"), "Bobby")
            self.assertEqual(db.query("SELECT Name FROM Customers WHERE CustomerID = 1"), "Ann")

            again = automation.CreateObject("Data.Recordset")
            self.assertTrue(ado.GetRS(again, "SELECT * FROM Customers ORDER BY CustomerID"))
            self.assertFalse(ado.EmptyRS(again))
            copy = ado.Clone(again)
            self.assertTrue(again.EOF)
            copy.MoveFirst()
            self.assertEqual([copy("Name").Value, copy.RecordCount], ["Ann", 2])
            self.assertEqual(ado.PutRS(again), "RecordSet is Read Only")
            self.assertFalse(ado.GetRS(again, "SELECT * FROM Customers"))  # already open
        finally:
            ado.ConnectDSN("")

    def test_sqlite(self):
        db = SqliteDatabase(SETUP)
        try:
            self.round_trip(db)
        finally:
            db.drop()

    def test_postgresql(self):
        db = PostgresDatabase(require_postgres(self), SETUP)
        try:
            self.round_trip(db)
        finally:
            db.drop()


class RefsSharedWithAnotherThreadTest(unittest.TestCase):
    def test_a_ref_assigned_by_another_thread_during_a_call(self):
        # Datashape runs for a while without the interpreter lock, reading
        # and rewriting its by-reference texts, while another thread keeps
        # assigning the same Refs: neither may see the other's half-written
        # value (the sanitizer build would report it).
        db = SqliteDatabase(SETUP)
        ado = automation.CreateObject("Kestrum.adoUtils")
        ado.ConnectDSN(db.dsn)
        order = automation.Ref("")
        stop = threading.Event()

        def assign():
            i = 0
            while not stop.is_set():
                order.value = "CustomerID" + " " * (i % 40)
                i += 1

        saved = sys.getswitchinterval()
        sys.setswitchinterval(1e-6)
        thread = threading.Thread(target=assign)
        thread.start()
        try:
            for _ in range(60):
                rs = automation.CreateObject("Data.Recordset")
                ado.Datashape(rs, "Customers", "Customers", "CustomerID", "CustomerID", order,
                              order)
        finally:
            stop.set()
            thread.join()
            sys.setswitchinterval(saved)
            ado.ConnectDSN("")
            db.drop()
        # With nobody else assigning it, the rewrite reaches the variable (the
        # call fails, with no data source name), and a Ref passed twice is
        # one variable, rewritten twice.
        order.value = "Name"
        rs = automation.CreateObject("Data.Recordset")
        ado.Datashape(rs, "Customers", "Customers", "CustomerID", "CustomerID", order, order)
        self.assertEqual(order.value, " ORDER By  ORDER By Name")


if __name__ == "__main__":
    unittest.main()
