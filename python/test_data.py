"""The data-access objects from a script: Data.Connection and Data.Recordset."""

import os
import sqlite3
import subprocess
import sys
import threading
import time
import unittest

import automation
from auction_fixture import PostgresDatabase, SqliteDatabase, require_postgres

AD_USE_CLIENT = 3
AD_LOCK_OPTIMISTIC = 3


class DataObjectsTest(unittest.TestCase):
    def setUp(self):
        self.db = SqliteDatabase([
            "CREATE TABLE Contacts (ContactID INTEGER PRIMARY KEY, "
            "Email VARCHAR(100), Closed BIT NOT NULL DEFAULT 0)",
            "INSERT INTO Contacts VALUES (1, 'ann@example.com', 0), (2, 'bob@example.com', 1)"])
        self.path, self.dsn = self.db.path, self.db.dsn

    def tearDown(self):
        self.db.drop()

    def test_a_disconnected_recordset_is_read_edited_and_written_back(self):
        rs = automation.CreateObject("Data.Recordset")
        rs.ActiveConnection = self.dsn
        rs.CursorLocation = AD_USE_CLIENT
        rs.LockType = AD_LOCK_OPTIMISTIC
        rs.Open("SELECT * FROM Contacts ORDER BY ContactID")
        rs.ActiveConnection = None
        self.assertEqual(rs.RecordCount, 2)
        self.assertEqual([f.Name for f in rs.Fields], ["ContactID", "Email", "Closed"])
        rows = []
        while not rs.EOF:
            rows.append((rs.Fields("ContactID").Value, rs.Fields("closed").Value))
            rs.MoveNext()
        self.assertEqual(rows, [(1, False), (2, True)])

        rs.MoveFirst()
        rs.Fields("Email").Value = "anne@example.com"
        connection = automation.CreateObject("Data.Connection")
        connection.Open(self.dsn)
        rs.ActiveConnection = connection
        rs.Update()
        rs.ActiveConnection = None
        connection.Close()
        with sqlite3.connect(self.path) as db:
            self.assertEqual(db.execute("SELECT Email FROM Contacts WHERE ContactID=1").fetchone()[0],
                             "anne@example.com")

    def test_the_gateway_query_sequence(self):
        # A query run the way the auction gateway runs it: a connection of
        # its own from the text, client-side, keyset, then disconnected by
        # an object assignment of Nothing.
        for sql, is_open in (("SELECT * FROM Contacts  WHERE ContactID=2", True),
                             ("UPDATE Contacts SET Closed=1 WHERE ContactID=1", False),
                             ("DELETE FROM Contacts WHERE ContactID=7", False)):
            rs = automation.CreateObject("Data.Recordset")
            rs.ActiveConnection = self.dsn
            rs.CursorLocation = AD_USE_CLIENT
            rs.CursorType = 1
            rs.LockType = 1
            rs.Open(sql, automation.Missing, -1, -1, -1)
            rs.ActiveConnection = automation.Nothing
            self.assertEqual(rs.State, 1 if is_open else 0, sql)
        self.assertEqual(rs.ActiveConnection, automation.Nothing)
        with sqlite3.connect(self.path) as db:
            self.assertEqual(db.execute("SELECT count(*) FROM Contacts WHERE Closed=1").fetchone()[0], 2)

    def test_a_copy_built_field_by_field_and_read_through_the_default_member(self):
        source = automation.CreateObject("Data.Recordset")
        source.CursorLocation = AD_USE_CLIENT
        source.Open("SELECT * FROM Contacts ORDER BY ContactID", self.dsn)
        copy = automation.CreateObject("Data.Recordset")
        copy.CursorLocation = AD_USE_CLIENT
        copy.LockType = 4
        for field in source.Fields:
            copy.Fields.Append(field.Name, field.Type, field.DefinedSize, field.Attributes)
        copy.Open()
        if source.RecordCount != 0:
            source.MoveFirst()
            while not source.EOF:
                copy.AddNew()
                for i in range(source.Fields.Count):
                    copy.Fields.Item(i).Value = source.Fields.Item(i).Value
                source.MoveNext()
        self.assertTrue(source.EOF)
        self.assertEqual(copy("Email").Value, "bob@example.com")  # the pending last row
        copy.MoveFirst()
        self.assertEqual((copy("ContactID").Value, copy["closed"].Value, copy.Fields("Email").Value),
                         (1, False, "ann@example.com"))
        self.assertEqual([f.Type for f in copy.Fields], [f.Type for f in source.Fields])
        self.assertEqual(copy.RecordCount, 2)

    def test_a_process_that_ends_leaves_its_sqlite_file_whole(self):
        # The pool keeps the closed connection idle; the process's exit closes
        # it, which checkpoints the write-ahead log into the file.
        script = ("import automation\n"
                  "c = automation.CreateObject('Data.Connection')\n"
                  "c.Open(%r)\n"
                  "c.Execute(\"INSERT INTO Contacts VALUES (3, 'cy@example.com', 0)\")\n"
                  "c.Close()\n" % self.dsn)
        subprocess.run([sys.executable, "-c", script], check=True, timeout=60)
        self.assertFalse(os.path.exists(self.path + "-wal"))
        with sqlite3.connect(self.path) as db:
            self.assertEqual(db.execute("SELECT COUNT(*) FROM Contacts").fetchone(), (3,))

    def test_failures_raise_numbered_errors(self):
        connection = automation.CreateObject("Data.Connection")
        for text, number in (("", -1), ("Provider=Nope;Data Source=x", -1),
                             ("Provider=SQLite;Data Source=/nonexistent/x.db", -2)):
            with self.assertRaises(automation.AutomationError) as raised:
                connection.Open(text)
            self.assertEqual(raised.exception.number, number)
        connection.Open(self.dsn)
        with self.assertRaises(automation.AutomationError) as raised:
            connection.Execute("SELEC 1")
        self.assertEqual(raised.exception.number, -3)
        self.assertIn("syntax error", raised.exception.description)

    def test_context_managers_end_what_the_block_opened(self):
        def count():
            with sqlite3.connect(self.path) as db:
                return db.execute("SELECT count(*) FROM Contacts").fetchone()[0]

        with automation.CreateObject("Data.Connection") as connection:
            connection.Open(self.dsn)
            connection.BeginTrans()
            connection.Execute("INSERT INTO Contacts (ContactID) VALUES (3)")
            with connection.Execute("SELECT * FROM Contacts") as rs:
                self.assertEqual(rs.State, 1)
            self.assertEqual(rs.State, 0)
        self.assertEqual((connection.State, count()), (0, 3))
        with self.assertRaises(ZeroDivisionError):
            with automation.CreateObject("Data.Connection") as connection:
                connection.Open(self.dsn)
                connection.BeginTrans()
                connection.Execute("INSERT INTO Contacts (ContactID) VALUES (4)")
                1 / 0
        self.assertEqual((connection.State, count()), (0, 3))
        with automation.CreateObject("Data.Connection") as connection:
            connection.Open(self.dsn)  # no transaction: nothing to commit
        with automation.CreateObject("Data.Connection"):
            pass  # never opened

    def test_rows_in_bulk_and_as_tuples(self):
        rs = automation.CreateObject("Data.Recordset")
        rs.Open("SELECT ContactID, Email FROM Contacts ORDER BY ContactID", self.dsn)
        self.assertEqual(rs.GetRows(1), [[1], ["ann@example.com"]])  # (field, row)
        self.assertEqual(rs.GetRows(5, automation.Missing, "ContactID"), [[2]])
        self.assertTrue(rs.EOF)
        self.assertEqual(rs.GetRows(-1, 1, ["Email", 0]),
                         [["ann@example.com", "bob@example.com"], [1, 2]])
        with self.assertRaises(automation.AutomationError) as raised:
            rs.GetRows()
        self.assertEqual(raised.exception.number, -6)  # at EOF, as a field read would be

        rs.MoveFirst()
        rows = list(rs)
        self.assertEqual(rows, [(1, "ann@example.com"), (2, "bob@example.com")])
        self.assertNotEqual(rows[0], (1, "other"))
        self.assertEqual(rows[1]._asdict(), {"ContactID": 2, "Email": "bob@example.com"})
        self.assertEqual(len({rows[0], (1, "ann@example.com")}), 1)


class ServerSideFirstReadTest(unittest.TestCase):
    # EOF, BOF, RecordCount and a field's Value keep the interpreter lock, as
    # reads of what the recordset holds; on a table opened server-side their
    # first call runs the table's query, which must let other threads run.
    def setUp(self):
        self.db = PostgresDatabase(require_postgres(self), [
            "CREATE TABLE numbers (n INTEGER)", "INSERT INTO numbers VALUES (1), (2)",
            "CREATE VIEW slow_numbers AS SELECT n FROM numbers, pg_sleep(0.3)",
            "CREATE TABLE doomed (n INTEGER)"])

    def tearDown(self):
        self.db.drop()

    def test_other_threads_run_while_the_first_read_queries(self):
        reads = {"EOF": lambda rs: rs.EOF, "BOF": lambda rs: rs.BOF,
                 "RecordCount": lambda rs: rs.RecordCount, "Value": lambda rs: rs(0).Value}
        for name, read in reads.items():
            rs = automation.CreateObject("Data.Recordset")
            rs.Open("slow_numbers", self.db.dsn)
            ticks = []
            stop = threading.Event()

            def tick():
                while not stop.is_set():
                    ticks.append(time.monotonic())
                    time.sleep(0.005)

            thread = threading.Thread(target=tick)
            thread.start()
            try:
                start = time.monotonic()
                read(rs)
                end = time.monotonic()
            finally:
                stop.set()
                thread.join()
            self.assertGreater(end - start, 0.25, name)  # the read ran the query
            self.assertTrue(any(start < t < end for t in ticks), name)
            self.assertEqual(rs.RecordCount, 2)
            rs.Close()

    def test_a_first_read_that_fails_takes_the_lock_back_to_raise(self):
        rs = automation.CreateObject("Data.Recordset")
        rs.Open("doomed", self.db.dsn)
        self.db.psql("DROP TABLE doomed")
        with self.assertRaises(automation.AutomationError) as raised:
            rs.EOF
        self.assertIn("doomed", raised.exception.description)


if __name__ == "__main__":
    unittest.main()
