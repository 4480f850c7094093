"""Exact values between scripts and both engines: NUMERIC as decimal.Decimal,
BIGINT as int, BLOB/bytea as bytes, read and written, side by side with what
the engine holds.

Runs on SQLite, and on PostgreSQL when the CTest fixture's test server is up.
"""

import decimal
import os
import sqlite3
import unittest

import automation
from auction_fixture import PostgresDatabase, SqliteDatabase, postgres_info

D = decimal.Decimal
AD_OPEN_KEYSET = 1
AD_LOCK_OPTIMISTIC = 3
TABLE = ("CREATE TABLE Exact (ID integer PRIMARY KEY, N numeric, B bigint, Bytes {bytes})")


class ExactValuesTest(unittest.TestCase):
    def setUp(self):
        self.databases = [("SQLite", self.sqlite())]
        info = postgres_info()
        if info is not None:
            self.databases.append(("PostgreSQL", self.postgres(info)))
        elif os.environ.get("CI") == "true":
            self.fail("The PostgreSQL test server is not running (CI=true)")

    def tearDown(self):
        for _, db in self.databases:
            db.drop()

    @staticmethod
    def sqlite():
        db = SqliteDatabase()
        with sqlite3.connect(db.path) as connection:
            connection.execute(TABLE.format(bytes="BLOB"))
        def run(sql):
            with sqlite3.connect(db.path) as connection:
                connection.execute(sql)
        db.run = run
        return db

    @staticmethod
    def postgres(info):
        db = PostgresDatabase(info)
        db.run = db.query
        db.run(TABLE.format(bytes="bytea"))
        return db

    def read(self, db, column, literal):
        db.run("DELETE FROM Exact")
        db.run("INSERT INTO Exact (ID, %s) VALUES (1, %s)" % (column, literal))
        rs = automation.CreateObject("Data.Recordset")
        rs.Open("SELECT * FROM Exact", db.dsn)
        try:
            return rs.Fields(column).Value
        finally:
            rs.Close()

    def write(self, db, column, value):
        db.run("DELETE FROM Exact")
        rs = automation.CreateObject("Data.Recordset")
        rs.Open("Exact", db.dsn, AD_OPEN_KEYSET, AD_LOCK_OPTIMISTIC)
        try:
            rs.AddNew()
            rs.Fields("ID").Value = 1
            rs.Fields(column).Value = value
            rs.Update()
        finally:
            rs.Close()
        stored = db.query("SELECT %s FROM Exact" % column)
        # sqlite3 gives the stored value itself, psql its text.
        return stored if isinstance(stored, bytes) else str(stored)

    def test_values_read_exactly(self):
        for engine, db in self.databases:
            pg = engine == "PostgreSQL"
            cases = [
                ("B", "9007199254740993", 9007199254740993),
                ("B", "-9223372036854775808", -2**63),
                ("N", "0.12345", D("0.12345")),
                # SQLite's NUMERIC affinity keeps a REAL of the long one.
                ("N", "12345678901234.5678", D("12345678901234.5678") if pg
                 else D(repr(12345678901234.5678))),
                ("Bytes", "'\\x00ff41'" if pg else "x'00ff41'", b"\x00\xffA"),
            ]
            if pg:
                cases.append(("N", "-79228162514264337593543950335",
                              D("-79228162514264337593543950335")))
            for column, literal, expected in cases:
                with self.subTest(engine=engine, literal=literal):
                    got = self.read(db, column, literal)
                    self.assertEqual((got, type(got)), (expected, type(expected)))

    def test_values_are_written_exactly(self):
        for engine, db in self.databases:
            pg = engine == "PostgreSQL"
            cases = [
                ("N", D("0.12345"), "0.12345"),
                ("B", 2**53 + 1, "9007199254740993"),
                ("B", 2**63 - 1, "9223372036854775807"),
                ("B", -2**63, "-9223372036854775808"),
            ]
            if pg:
                cases += [
                    ("N", D("12345678901234.5678"), "12345678901234.5678"),
                    ("Bytes", b"\x00\xff", "\\x00ff"),
                    ("Bytes", bytearray(b"ab"), "\\x6162"),
                    ("Bytes", memoryview(b"xyz")[1:], "\\x797a"),
                ]
            else:
                cases += [("Bytes", b"\x00\xff", b"\x00\xff"),
                          ("Bytes", bytearray(b"ab"), b"ab")]
            for column, value, stored in cases:
                with self.subTest(engine=engine, value=value):
                    self.assertEqual(self.write(db, column, value), stored)
                    if column == "Bytes":
                        self.assertEqual(self.read(db, "Bytes", "NULL"), automation.Null)
            with self.subTest(engine=engine, value="2**63"):
                with self.assertRaises(automation.AutomationError) as raised:
                    self.write(db, "B", 2**63)
                self.assertEqual(raised.exception.number, 6)


if __name__ == "__main__":
    unittest.main()
