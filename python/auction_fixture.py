"""The Python tests' fixtures: scratch databases on SQLite (a temporary file)
or on the PostgreSQL test server that CTest starts (a schema of its own),
either laid from statements (SqliteDatabase, PostgresDatabase) or as the
auction database from schema/ with the sample data (the SqliteAuction and
PostgresAuction mixins, which a test class puts beside unittest.TestCase and
reads self.dsn from).

The server's connection info is the first line of the file DATA_PG_INFO_FILE
names; without a server PostgreSQL cases are skipped, and fail under CI=true."""

import os
import sqlite3
import subprocess
import tempfile
import unittest
import uuid

SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "schema")


def foreign_env(**extra):
    """The environment for a program that is not ours (psql, mypy): without
    the sanitizer runtimes the sanitizer build preloads into the tests."""
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    env.update(extra)
    return env


def postgres_info():
    """The test server's libpq connection info, or None when none runs."""
    path = os.environ.get("DATA_PG_INFO_FILE", "")
    if path and os.path.exists(path):
        with open(path) as f:
            line = f.readline().strip()
            if line:
                return line
    return None


def require_postgres(case=None):
    """The connection info for a test that needs the server: the test is
    skipped without one, or failed under CI=true (raised here, so that a
    fixture outside a test case can call it too)."""
    info = postgres_info()
    if info is None:
        if os.environ.get("CI") == "true":
            raise (case.failureException if case else AssertionError)(
                "The PostgreSQL test server is not running (CI=true)")
        raise unittest.SkipTest("No PostgreSQL test server")
    return info


def postgres_dsn(info, schema):
    """The data source text for `schema` on the server `info` names."""
    keys = {"host": "Host", "port": "Port", "user": "User ID", "dbname": "Database"}
    parts = ["Provider=PostgreSQL"]
    for word in info.split():
        key, _, value = word.partition("=")
        if key in keys:
            parts.append(keys[key] + "=" + value)
    parts.append("options=-csearch_path=" + schema)
    return ";".join(parts)


def psql(info, *args, schema=None):
    """Runs psql on the server `info` names (in `schema` when given); gives
    its output."""
    info = info + (" options=-csearch_path=" + schema if schema else "")
    env = foreign_env(PGOPTIONS="-c client_min_messages=warning")
    return subprocess.run(["psql", "-X", "-q", "-t", "-A", "-v", "ON_ERROR_STOP=1", "-d", info]
                          + list(args), check=True, stdout=subprocess.PIPE, text=True, env=env,
                          stdin=subprocess.DEVNULL, timeout=60).stdout


def scratch_sqlite_path():
    """A fresh, empty file for an SQLite database."""
    handle, path = tempfile.mkstemp(suffix=".db")
    os.close(handle)
    return path


def remove_sqlite(path):
    """Removes an SQLite database with its WAL and shared-memory files."""
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)


class SqliteDatabase:
    """A scratch SQLite file laid by `statements`."""

    def __init__(self, statements=()):
        self.path = scratch_sqlite_path()
        with sqlite3.connect(self.path) as db:
            for statement in statements:
                db.execute(statement)
        self.dsn = "Provider=SQLite;Data Source=" + self.path

    def query(self, sql):
        with sqlite3.connect(self.path) as db:
            return db.execute(sql).fetchone()[0]

    def drop(self):
        remove_sqlite(self.path)


class PostgresDatabase:
    """A scratch schema on the test server laid by `statements`."""

    def __init__(self, info, statements=()):
        self.info = info
        self.schema = "py_" + uuid.uuid4().hex[:12]
        psql(info, "-c", "CREATE SCHEMA " + self.schema)
        if statements:
            self.psql("; ".join(statements))
        self.dsn = postgres_dsn(info, self.schema)

    def psql(self, sql):
        return psql(self.info, "-c", sql, schema=self.schema)

    def query(self, sql):
        return self.psql(sql).strip()

    def drop(self):
        psql(self.info, "-c", "DROP SCHEMA IF EXISTS %s CASCADE" % self.schema)


class SqliteAuction:
    def setUp(self):
        self.path = scratch_sqlite_path()
        with sqlite3.connect(self.path) as db:
            for name in ("sqlite.sql", "sample.sql"):
                with open(os.path.join(SCHEMA, name)) as f:
                    db.executescript(f.read())
        self.dsn = "Provider=SQLite;Data Source=" + self.path

    def tearDown(self):
        remove_sqlite(self.path)


class PostgresAuction:
    def setUp(self):
        self.info = require_postgres(self)
        self.schema = "py_" + uuid.uuid4().hex[:12]
        self.psql("-c", "CREATE SCHEMA " + self.schema)
        self.psql("-f", os.path.join(SCHEMA, "postgresql.sql"),
                  "-f", os.path.join(SCHEMA, "sample.sql"), schema=self.schema)
        self.dsn = postgres_dsn(self.info, self.schema)

    def tearDown(self):
        self.psql("-c", "DROP SCHEMA IF EXISTS %s CASCADE" % self.schema)

    def psql(self, *args, schema=None):
        psql(self.info, *args, schema=schema)
