"""automation.dbapi against the behaviours DB-API 2.0 requires, on SQLite and
on PostgreSQL, and beside it the Data.Command a script binds values with."""

import decimal
import os
import unittest

import automation
from automation import dbapi
from auction_fixture import PostgresAuction, SqliteAuction

TABLE = "CREATE TABLE dbapi_t (id INTEGER PRIMARY KEY, name VARCHAR(20), amount MONEY)"


class ModuleTest(unittest.TestCase):
    def test_globals_and_the_exception_hierarchy(self):
        self.assertEqual((dbapi.apilevel, dbapi.threadsafety, dbapi.paramstyle),
                         ("2.0", 1, "qmark"))
        hierarchy = [
            (dbapi.Warning, automation.AutomationError),
            (dbapi.Error, automation.AutomationError),
            (dbapi.InterfaceError, dbapi.Error),
            (dbapi.DatabaseError, dbapi.Error),
            (dbapi.DataError, dbapi.DatabaseError),
            (dbapi.OperationalError, dbapi.DatabaseError),
            (dbapi.IntegrityError, dbapi.DatabaseError),
            (dbapi.InternalError, dbapi.DatabaseError),
            (dbapi.ProgrammingError, dbapi.DatabaseError),
            (dbapi.NotSupportedError, dbapi.DatabaseError),
        ]
        for sub, base in hierarchy:
            self.assertTrue(issubclass(sub, base), sub.__name__)
        self.assertFalse(issubclass(dbapi.Warning, dbapi.Error))
        self.assertEqual(dbapi.STRING, 202)
        self.assertEqual(dbapi.NUMBER, 6)
        self.assertNotEqual(dbapi.NUMBER, 202)
        self.assertEqual(dbapi.Binary(b"x"), b"x")
        self.assertEqual(dbapi.Date(2024, 2, 29).isoformat(), "2024-02-29")


class DbapiCases:
    def setUp(self):
        super().setUp()
        self.conn = dbapi.connect(self.dsn)
        self.conn.cursor().execute(TABLE)
        self.conn.commit()

    def tearDown(self):
        if not self.conn.closed:
            self.conn.close()
        super().tearDown()

    def count(self):
        with dbapi.connect(self.dsn) as other:
            cur = other.cursor()
            cur.execute("SELECT COUNT(*) FROM dbapi_t")
            return cur.fetchone()[0]

    def test_statements_fetches_and_their_attributes(self):
        cur = self.conn.cursor()
        self.assertIsNone(cur.description)
        self.assertEqual(cur.rowcount, -1)
        cur.executemany("INSERT INTO dbapi_t (id, name, amount) VALUES (?, ?, ?)",
                        [(1, "ann", decimal.Decimal("1.25")), (2, "it's ?", None), (3, None, 0)])
        self.assertEqual(cur.rowcount, 3)
        self.assertIsNone(cur.description)
        cur.execute("UPDATE dbapi_t SET amount = amount + ? WHERE id > ?", (1, 1))
        self.assertEqual(cur.rowcount, 2)

        cur.execute("SELECT id, name, amount FROM dbapi_t WHERE id >= ? ORDER BY id", [1])
        self.assertEqual([d[0].lower() for d in cur.description], ["id", "name", "amount"])
        self.assertEqual(len(cur.description[0]), 7)
        self.assertEqual(cur.description[1][1], dbapi.STRING)
        self.assertEqual(cur.rowcount, 3)
        self.assertEqual(cur.fetchone(), (1, "ann", decimal.Decimal("1.25")))
        self.assertEqual(cur.fetchmany(), [(2, "it's ?", None)])  # arraysize 1; Null is None
        self.assertEqual(cur.fetchall(), [(3, None, decimal.Decimal("1"))])
        self.assertIsNone(cur.fetchone())
        self.assertEqual(cur.fetchmany(5), [])
        self.assertEqual(cur.fetchall(), [])

        cur.arraysize = 2
        cur.execute("SELECT id FROM dbapi_t ORDER BY id")
        self.assertEqual(cur.fetchmany(), [(1,), (2,)])
        self.assertEqual(list(cur), [(3,)])
        cur.execute("DELETE FROM dbapi_t WHERE id = ?", (9,))
        self.assertEqual(cur.rowcount, 0)
        with self.assertRaises(dbapi.ProgrammingError):
            cur.fetchone()  # no result set

    def test_executemany_takes_any_iterable_and_refuses_bad_rows_before_running(self):
        cur = self.conn.cursor()
        cur.executemany("INSERT INTO dbapi_t (id, name) VALUES (?, ?)",
                        ((i, "n%d" % i) for i in range(1, 4)))
        self.assertEqual(cur.rowcount, 3)
        cur.executemany("INSERT INTO dbapi_t (id, name) VALUES (?, ?)", [])
        self.assertEqual(cur.rowcount, 0)
        self.conn.commit()
        for rows in ([(4, "a"), (5,)], [(4, "a"), {"id": 5}], [(4, "a"), "ab"]):
            with self.subTest(rows=rows):
                with self.assertRaises(dbapi.ProgrammingError):
                    cur.executemany("INSERT INTO dbapi_t (id, name) VALUES (?, ?)", rows)
                self.conn.commit()
                self.assertEqual(self.count(), 3)
        with self.assertRaises(dbapi.ProgrammingError):
            cur.executemany("SELECT ?", [(1,)])

    def test_lastrowid_where_the_engine_has_one(self):
        cur = self.conn.cursor()
        cur.execute("INSERT INTO dbapi_t (id, name) VALUES (?, ?)", (5, "x"))
        if self.conn.provider == "SQLite":
            cur.execute("INSERT INTO dbapi_t (name) VALUES (?)", ("y",))
            self.assertEqual(cur.lastrowid, 6)
        else:
            self.assertIsNone(cur.lastrowid)

    def test_transactions_commit_roll_back_and_end_with_the_connection(self):
        cur = self.conn.cursor()
        cur.execute("INSERT INTO dbapi_t (id, name) VALUES (?, ?)", (1, "kept"))
        self.conn.commit()
        cur.execute("INSERT INTO dbapi_t (id, name) VALUES (?, ?)", (2, "undone"))
        self.conn.rollback()
        self.assertEqual(self.count(), 1)
        cur.execute("INSERT INTO dbapi_t (id, name) VALUES (?, ?)", (3, "closed"))
        self.conn.close()  # without commit
        self.assertEqual(self.count(), 1)
        with self.assertRaises(dbapi.InterfaceError):
            cur.execute("SELECT 1")
        with self.assertRaises(dbapi.Error):
            self.conn.commit()

        with dbapi.connect(self.dsn) as conn:
            conn.cursor().execute("INSERT INTO dbapi_t (id) VALUES (?)", (4,))
        self.assertTrue(conn.closed)
        with self.assertRaises(ZeroDivisionError):
            with dbapi.connect(self.dsn) as conn:
                conn.cursor().execute("INSERT INTO dbapi_t (id) VALUES (?)", (5,))
                1 / 0
        self.assertEqual(self.count(), 2)

    def test_failures_raise_the_standard_class_with_the_engine_code(self):
        sqlite = self.conn.provider == "SQLite"
        cur = self.conn.cursor()
        cur.execute("INSERT INTO dbapi_t (id) VALUES (1)")
        self.conn.commit()
        cases = [
            ("INSERT INTO dbapi_t (id) VALUES (?)", (1,), dbapi.IntegrityError,
             "1555" if sqlite else "23505"),
            ("SELEC 1", (), dbapi.ProgrammingError, "1" if sqlite else "42601"),
            ("SELECT * FROM no_such_table", (), dbapi.ProgrammingError, "1" if sqlite else "42P01"),
            ("SELECT ?, ?", (1,), dbapi.ProgrammingError, None),  # counted before it runs
            ("SELECT ?", {"a": 1}, dbapi.ProgrammingError, None),
        ]
        for sql, params, kind, code in cases:
            with self.subTest(sql=sql):
                with self.assertRaises(kind) as raised:
                    cur.execute(sql, params)
                self.conn.rollback()
                self.assertIsInstance(raised.exception, automation.AutomationError)
                self.assertEqual(raised.exception.engine_code, code)
        with self.assertRaises(dbapi.InterfaceError):
            dbapi.connect("Provider=Nope")

    def test_pandas_reads_with_column_names_and_nulls(self):
        try:
            import pandas as pd
        except ImportError:
            if os.environ.get("CI") == "true":
                self.fail("pandas is needed under CI (python3-pandas)")
            self.skipTest("pandas is not importable from this interpreter")
        import warnings
        cur = self.conn.cursor()
        cur.executemany("INSERT INTO dbapi_t (id, name) VALUES (?, ?)", [(1, "a"), (2, None)])
        self.conn.commit()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", UserWarning)  # pandas' note on non-SQLAlchemy drivers
            frame = pd.read_sql("SELECT id, name FROM dbapi_t ORDER BY id", self.conn)
        self.assertEqual([c.lower() for c in frame.columns], ["id", "name"])
        self.assertEqual(list(frame.iloc[:, 0]), [1, 2])
        self.assertEqual(list(frame.iloc[:, 1].isna()), [False, True])
        rs = automation.CreateObject("Data.Recordset")
        rs.Open("SELECT id, name FROM dbapi_t ORDER BY id", self.dsn)
        self.assertEqual([c.lower() for c in pd.DataFrame(rs).columns], ["id", "name"])

    def test_the_command_binds_and_the_misfire_is_refused(self):
        connection = automation.CreateObject("Data.Connection")
        connection.Open(self.dsn)
        with self.assertRaises(automation.AutomationError) as raised:
            connection.Execute("SELECT * FROM dbapi_t WHERE id = ?", [1])
        self.assertEqual(raised.exception.number, 13)
        with self.assertRaises(automation.AutomationError) as raised:
            connection.Execute("SELECT * FROM dbapi_t WHERE id = ?")
        self.assertIn("1 parameter placeholder", raised.exception.description)

        command = automation.CreateObject("Data.Command")
        command.ActiveConnection = connection
        command.CommandText = "INSERT INTO dbapi_t (id, name) VALUES (?, ?)"
        command.Parameters.Append(command.CreateParameter("id", 3, 1, 0, 7))
        command.Parameters.Append(command.CreateParameter("name", 202, 1, 20, "seven"))
        affected = automation.Ref()
        command.Execute(affected)
        self.assertEqual(affected.value, 1)
        command.CommandText = "SELECT name FROM dbapi_t WHERE id = ?"
        rs = automation.CreateObject("Data.Recordset")
        command.Parameters.Delete(1)
        rs.Open(command)
        self.assertEqual([tuple(row) for row in rs], [("seven",)])
        self.assertEqual(command.Execute(None, [8]).EOF, True)
        connection.Close()


class SqliteDbapiTest(DbapiCases, SqliteAuction, unittest.TestCase):
    pass


class PostgresDbapiTest(DbapiCases, PostgresAuction, unittest.TestCase):
    pass


if __name__ == "__main__":
    unittest.main()
