"""What script authors expect of the module, on SQLite recordsets: default
members, iteration, repr, values that keep their meaning, thread errors."""

import datetime
import os
import sqlite3
import threading
import time
import unittest

import automation
from auction_fixture import SqliteDatabase

AD_USE_CLIENT = 3
AD_LOCK_OPTIMISTIC = 3
AD_LOCK_BATCH_OPTIMISTIC = 4
WRONG_THREAD = -2147417842


class RecordsetTestCase(unittest.TestCase):
    def setUp(self):
        self.db = SqliteDatabase([
            "CREATE TABLE Contacts (ContactID INTEGER PRIMARY KEY, Name VARCHAR(50), "
            "Rating REAL, Closed BIT, Joined DATETIME, Note TEXT)",
            "INSERT INTO Contacts VALUES "
            "(1, 'Ann', 4.5, 0, '2001-03-07 14:05:09', NULL), "
            "(2, 'Bob', 3, 1, '2002-01-01 00:00:00', 'x'), "
            "(3, 'Cy', 0, 0, NULL, '')"])
        self.path = self.db.path

    def tearDown(self):
        self.db.drop()

    def query(self, sql="SELECT * FROM Contacts ORDER BY ContactID"):
        rs = automation.CreateObject("Data.Recordset")
        rs.CursorLocation = AD_USE_CLIENT
        rs.Open(sql, "Provider=SQLite;Data Source=" + self.path)
        return rs


class DefaultMemberTest(RecordsetTestCase):
    def test_calling_and_indexing_reach_the_default_members(self):
        rs = self.query()
        field = rs("Name")
        self.assertIsInstance(field, automation.Object)
        self.assertEqual(repr(field), "<automation.Object Field 'Name'>")
        for same in (rs.Fields("name"), rs.Fields["NAME"], rs.Fields[1], rs["Name"],
                     rs.Fields.Item("Name")):
            self.assertEqual(same.Name, "Name")
            self.assertEqual(same.Value, "Ann")
        with self.assertRaises(automation.AutomationError) as raised:
            rs.Fields["Nope"]
        self.assertEqual(raised.exception.number, -7)  # no such field

    def test_a_field_converts_through_its_value(self):
        rs = self.query()
        name, rating, key, closed = rs("Name"), rs("Rating"), rs("ContactID"), rs("Closed")
        cases = [
            (str(name), "Ann"),
            (f"{name:>5}", "  Ann"),
            (int(key), 1),
            (int(rating), 4),
            (float(rating), 4.5),
            (format(rating, ".2f"), "4.50"),
            (bool(closed), False),
            (bool(key), True),
            (key == 1, True),
            (1 == key, True),
            (key != 1, False),
            (rating > 4, True),
            (name == rs("Name"), True),
        ]
        for got, expected in cases:
            self.assertEqual(got, expected)
        note = rs("Note")  # Null
        self.assertFalse(note)
        self.assertEqual(note, automation.Null)
        for convert in (int, float):
            with self.assertRaises(automation.AutomationError) as raised:
                convert(note)
            self.assertEqual(raised.exception.number, 94)
        with self.assertRaises(TypeError):
            hash(name)  # it compares by a value that moves with the row
        # A field is a view of its recordset's current row.
        rs.MoveNext()
        self.assertEqual(str(name), "Bob")

    def test_objects_without_a_value_keep_their_identity(self):
        rs = self.query()
        self.assertEqual(repr(rs), "<automation.Object Data.Recordset>")
        self.assertEqual(str(rs), repr(rs))
        self.assertEqual(repr(rs.Fields), "<automation.Object Fields>")
        self.assertTrue(rs)
        self.assertEqual(rs, rs)
        self.assertNotEqual(rs, self.query())
        self.assertEqual(len({rs, rs}), 1)
        for convert in (int, float):
            with self.assertRaises(TypeError):
                convert(rs)
        self.assertIn("MoveNext", dir(rs))


class IterationTest(RecordsetTestCase):
    def test_fields_iterate_and_count(self):
        rs = self.query()
        names = ["ContactID", "Name", "Rating", "Closed", "Joined", "Note"]
        self.assertEqual([f.Name for f in rs.Fields], names)
        self.assertEqual(len(rs.Fields), len(names))

    def test_rows_run_from_the_current_one_to_the_end(self):
        rs = self.query()
        rs.MoveNext()
        self.assertEqual([r["Name"] for r in rs], ["Bob", "Cy"])
        self.assertTrue(rs.EOF)
        self.assertEqual(list(rs), [])

        rs.MoveFirst()
        rows = list(rs)
        # Each row holds its values as they were read.
        first = rows[0]
        self.assertEqual((first["name"], first[0], first[-1], len(first)),
                         ("Ann", 1, automation.Null, 6))
        self.assertEqual(first.keys(), ["ContactID", "Name", "Rating", "Closed", "Joined", "Note"])
        self.assertEqual(list(first)[:2], [1, "Ann"])
        self.assertEqual(repr(rows[2]), "automation.Row(ContactID=3, Name='Cy', Rating=0.0, "
                                        "Closed=False, Joined=automation.Null, Note='')")
        with self.assertRaises(KeyError):
            first["Nope"]
        with self.assertRaises(IndexError):
            first[6]

    def test_stopping_early_leaves_the_recordset_on_the_last_row_given(self):
        rs = self.query()
        for row in rs:
            if row["ContactID"] == 2:
                break
        self.assertEqual(rs("Name").Value, "Bob")
        self.assertEqual(list(self.query("SELECT * FROM Contacts WHERE 0")), [])


class ValueMeaningTest(RecordsetTestCase):
    def test_empty_and_null_stay_distinct(self):
        rs = self.query()
        self.assertIs(rs("Note").Value, automation.Null)
        rs.MoveNext()
        self.assertEqual(rs("Note").Value, "x")
        utils = automation.CreateObject("Kestrum.Utils")
        self.assertEqual((utils.FixNull(None), utils.FixNull(automation.Null)), ("", ""))
        self.assertIs(utils.IsNothing(None), True)
        copy = automation.CreateObject("Data.Recordset")
        copy.LockType = AD_LOCK_BATCH_OPTIMISTIC
        copy.Fields.Append("A", 202, 10)
        copy.Open()
        copy.AddNew()
        self.assertIs(copy("A").Value, automation.Null)
        copy("A").Value = "set"
        self.assertEqual(copy("A").Value, "set")

    def test_dates_come_back_naive_in_local_time(self):
        rs = self.query()
        joined = rs("Joined").Value
        self.assertEqual(joined, datetime.datetime(2001, 3, 7, 14, 5, 9))
        self.assertIsNone(joined.tzinfo)
        saved = os.environ.get("TZ")
        os.environ["TZ"] = "America/New_York"
        time.tzset()
        try:
            copy = automation.CreateObject("Data.Recordset")
            copy.LockType = AD_LOCK_BATCH_OPTIMISTIC
            copy.Fields.Append("When", 7)
            copy.Open()
            copy.AddNew()
            copy("When").Value = datetime.datetime(2001, 3, 7, 12, 0, tzinfo=datetime.timezone.utc)
            # Noon UTC is seven in the morning in New York, and says so
            # without claiming any zone.
            self.assertEqual(copy("When").Value, datetime.datetime(2001, 3, 7, 7, 0))
            self.assertIsNone(copy("When").Value.tzinfo)
        finally:
            if saved is None:
                del os.environ["TZ"]
            else:
                os.environ["TZ"] = saved
            time.tzset()

    def test_dates_keep_their_milliseconds_both_ways(self):
        stored = ["2001-03-07 23:59:59.700", "2001-03-07 00:00:00.001", "2001-12-31 23:59:59.999"]
        with sqlite3.connect(self.path) as db:
            db.execute("CREATE TABLE Times (ID INTEGER PRIMARY KEY, At DATETIME)")
            db.executemany("INSERT INTO Times (At) VALUES (?)", [(t,) for t in stored])
        rs = self.query("SELECT * FROM Times ORDER BY ID")
        read = [r["At"] for r in rs]
        self.assertEqual(read, [datetime.datetime.strptime(t, "%Y-%m-%d %H:%M:%S.%f")
                                for t in stored])

        rs = automation.CreateObject("Data.Recordset")
        rs.CursorLocation = AD_USE_CLIENT
        rs.LockType = AD_LOCK_OPTIMISTIC
        rs.Open("SELECT * FROM Times WHERE ID = 1", "Provider=SQLite;Data Source=" + self.path)
        rs("At").Value = datetime.datetime(2002, 6, 30, 23, 59, 59, 999000)
        rs.Update()
        with sqlite3.connect(self.path) as db:
            self.assertEqual(db.execute("SELECT At FROM Times WHERE ID = 1").fetchone()[0],
                             "2002-06-30 23:59:59.999")

    def test_a_call_from_another_thread_says_why_it_is_refused(self):
        rs = self.query()
        errors = []

        def other():
            try:
                rs.MoveNext()
            except automation.AutomationError as e:
                errors.append(e)

        thread = threading.Thread(target=other)
        thread.start()
        thread.join()
        self.assertEqual(len(errors), 1)
        self.assertEqual(errors[0].number, WRONG_THREAD)
        # Both threads by the numbers Python knows them by.
        self.assertIn("called from thread %d, but thread %d created it"
                      % (thread.native_id, threading.get_native_id()), errors[0].description)
        self.assertEqual(rs("Name").Value, "Ann")  # nothing moved


if __name__ == "__main__":
    unittest.main()
