"""Fixtures for script tests of the auction service: a database laid from
schema/ with the sample data, on SQLite (a temporary file) or on the
PostgreSQL test server that CTest starts (in a schema of its own). A test
class mixes one in beside unittest.TestCase and reads self.dsn."""

import os
import sqlite3
import subprocess
import tempfile
import uuid

SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "schema")


def foreign_env(**extra):
    """The environment for a program that is not ours (psql, mypy): without
    the sanitizer runtimes the sanitizer build preloads into the tests."""
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    env.update(extra)
    return env


class SqliteAuction:
    def setUp(self):
        handle, self.path = tempfile.mkstemp(suffix=".db")
        os.close(handle)
        with sqlite3.connect(self.path) as db:
            for name in ("sqlite.sql", "sample.sql"):
                with open(os.path.join(SCHEMA, name)) as f:
                    db.executescript(f.read())
        self.dsn = "Provider=SQLite;Data Source=" + self.path

    def tearDown(self):
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(self.path + suffix):
                os.remove(self.path + suffix)


class PostgresAuction:
    """The server's connection info is the first line of the file that
    DATA_PG_INFO_FILE names; without a server the case is skipped, and fails
    under CI=true."""

    def setUp(self):
        info_file = os.environ.get("DATA_PG_INFO_FILE", "")
        info = ""
        if os.path.exists(info_file):
            with open(info_file) as f:
                info = f.readline().strip()
        if not info:
            if os.environ.get("CI") == "true":
                self.fail("The PostgreSQL test server is not running (CI=true)")
            self.skipTest("No PostgreSQL test server")
        self.info = info
        self.schema = "py_" + uuid.uuid4().hex[:12]
        self.psql("-c", "CREATE SCHEMA " + self.schema)
        self.psql("-f", os.path.join(SCHEMA, "postgresql.sql"),
                  "-f", os.path.join(SCHEMA, "sample.sql"), schema=self.schema)
        keys = {"host": "Host", "port": "Port", "user": "User ID", "dbname": "Database"}
        parts = ["Provider=PostgreSQL"]
        for word in info.split():
            key, _, value = word.partition("=")
            if key in keys:
                parts.append(keys[key] + "=" + value)
        parts.append("options=-csearch_path=" + self.schema)
        self.dsn = ";".join(parts)

    def tearDown(self):
        self.psql("-c", "DROP SCHEMA IF EXISTS %s CASCADE" % self.schema)

    def psql(self, *args, schema=None):
        info = self.info + (" options=-csearch_path=" + schema if schema else "")
        env = foreign_env(PGOPTIONS="-c client_min_messages=warning")
        subprocess.run(["psql", "-q", "-X", "-v", "ON_ERROR_STOP=1", "-d", info] + list(args),
                       check=True, stdout=subprocess.DEVNULL, env=env)
