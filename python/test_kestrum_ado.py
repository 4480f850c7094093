"""Kestrum's adoUtils from a script: fill a recordset, edit it, write it back.

Runs on SQLite, and on PostgreSQL when the test server of the CTest fixture
is up (DATA_PG_INFO_FILE names its connection info; under CI=true a missing
server is a failure, not a skip).
"""

import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import unittest

import automation
from auction_fixture import foreign_env

AD_LOCK_OPTIMISTIC = 3

SETUP = [
    "CREATE TABLE Customers (CustomerID INTEGER PRIMARY KEY, Name VARCHAR(50) NOT NULL, "
    "Country VARCHAR(20))",
    "INSERT INTO Customers VALUES (1, 'Ann', 'UK'), (2, 'Bob', 'DE')",
]


class SqliteDatabase:
    def __init__(self):
        handle, self.path = tempfile.mkstemp(suffix=".db")
        os.close(handle)
        with sqlite3.connect(self.path) as db:
            for statement in SETUP:
                db.execute(statement)
        self.dsn = "Provider=SQLite;Data Source=" + self.path

    def query(self, sql):
        with sqlite3.connect(self.path) as db:
            return db.execute(sql).fetchone()[0]

    def drop(self):
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(self.path + suffix):
                os.remove(self.path + suffix)


class PostgresDatabase:
    def __init__(self, info):
        self.info = info
        self.schema = "t_py_%d" % os.getpid()
        self.psql("DROP SCHEMA IF EXISTS %s CASCADE; CREATE SCHEMA %s; SET search_path TO %s; %s"
                  % (self.schema, self.schema, self.schema, "; ".join(SETUP)))
        keys = {"host": "Host", "port": "Port", "user": "User ID", "dbname": "Database"}
        pairs = dict(pair.split("=", 1) for pair in info.split())
        self.dsn = ";".join(["Provider=PostgreSQL"] +
                            ["%s=%s" % (keys[k], v) for k, v in pairs.items() if k in keys] +
                            ["options=-csearch_path=" + self.schema])

    def psql(self, sql):
        return subprocess.run(["psql", self.info, "-X", "-q", "-t", "-A", "-v", "ON_ERROR_STOP=1",
                               "-c", sql], check=True, capture_output=True, text=True,
                              env=foreign_env(),
                              stdin=subprocess.DEVNULL, timeout=60).stdout

    def query(self, sql):
        return self.psql("SET search_path TO %s; %s" % (self.schema, sql)).strip()

    def drop(self):
        self.psql("DROP SCHEMA IF EXISTS %s CASCADE" % self.schema)


def postgres_info():
    path = os.environ.get("DATA_PG_INFO_FILE", "")
    if path and os.path.exists(path):
        with open(path) as f:
            line = f.readline().strip()
            if line:
                return line
    return None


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
        db = SqliteDatabase()
        try:
            self.round_trip(db)
        finally:
            db.drop()

    def test_postgresql(self):
        info = postgres_info()
        if info is None:
            if os.environ.get("CI") == "true":
                self.fail("The PostgreSQL test server is not running (CI=true)")
            self.skipTest("no PostgreSQL test server")
        db = PostgresDatabase(info)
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
        db = SqliteDatabase()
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
