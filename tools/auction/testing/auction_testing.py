"""Test helpers for the auction tool, the examples and the web site: run the
tool, lay a fresh auction database (SQLite file or PostgreSQL schema in the
test server that CTest starts), and skip or fail PostgreSQL cases as the C++
suites do (skipped without the server, failed under CI=true).

Environment (set by CTest): AUCTION_TOOL, the auction executable;
DATA_PG_INFO_FILE, the test server's connection info file; PYTHON_PRELOAD, what a
Python child process that loads the components preloads (the sanitizer
runtimes of an instrumented build).
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "python"))
from auction_fixture import postgres_dsn, psql, require_postgres  # noqa: E402

AUCTION = os.environ.get("AUCTION_TOOL", "auction")


def run_auction(*args, db=None, cwd=None, json_output=False, env=None):
    """Runs the tool; returns the CompletedProcess (text, never raises).
    `env` adds to (or, with None values, removes from) the environment; the
    caller's AUCTION_DB never leaks into a run that names no database."""
    command = [AUCTION]
    if db is not None:
        command += ["--db", db]
    if json_output:
        command.append("--json")
    command += [str(a) for a in args]
    environment = dict(os.environ)
    environment.pop("AUCTION_DB", None)
    for key, value in (env or {}).items():
        if value is None:
            environment.pop(key, None)
        else:
            environment[key] = value
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=120,
                          env=environment)


def auction_json(*args, db=None, cwd=None):
    result = run_auction(*args, db=db, cwd=cwd, json_output=True)
    if result.returncode != 0:
        raise AssertionError("auction %s failed (%d): %s%s" %
                             (" ".join(map(str, args)), result.returncode, result.stdout,
                              result.stderr))
    return json.loads(result.stdout)


def python_env():
    """The environment for a Python child process that loads the components."""
    env = dict(os.environ)
    if os.environ.get("PYTHON_PRELOAD"):
        env["LD_PRELOAD"] = os.environ["PYTHON_PRELOAD"]
    return env


class AuctionDatabase:
    """A fresh, empty auction database: an SQLite file in a temporary folder,
    or a schema of its own in the PostgreSQL test server. `dsn` is its data
    source text; `lay(sample=True)` runs `auction init` and `auction seed`."""

    def __init__(self, engine):
        self.engine = engine
        self.dir = tempfile.TemporaryDirectory(prefix="auction-test-")
        if engine == "SQLite":
            self.dsn = "Provider=SQLite;Data Source=" + os.path.join(self.dir.name, "auction.db")
            return
        try:
            self.info = require_postgres(None)
        except BaseException:
            self.dir.cleanup()
            raise
        self.schema = "auction_" + uuid.uuid4().hex[:12]
        psql(self.info, "-c", "CREATE SCHEMA " + self.schema)
        self.dsn = postgres_dsn(self.info, self.schema)
        # The same database in libpq's keyword form, as psql users write it.
        self.keyword_dsn = self.info + " options=-csearch_path=" + self.schema

    def lay(self, sample=True):
        steps = ["init"] + (["seed"] if sample else [])
        for step in steps:
            result = run_auction(step, db=self.dsn)
            if result.returncode != 0:
                raise AssertionError("auction %s: %s" % (step, result.stderr))
        return self

    def execute(self, sql):
        """Runs SQL past the service, as another program writing the rows would."""
        if self.engine == "SQLite":
            import sqlite3
            with sqlite3.connect(self.dsn.split("Data Source=")[1]) as connection:
                connection.executescript(sql)
            connection.close()
        else:
            psql(self.info, "-c", sql, schema=self.schema)

    def close(self):
        if self.engine == "PostgreSQL":
            psql(self.info, "-c", "DROP SCHEMA IF EXISTS %s CASCADE" % self.schema)
        self.dir.cleanup()


class EngineCase(unittest.TestCase):
    """Runs its tests on a fresh database of ENGINE, laid with the sample data."""
    ENGINE = "SQLite"
    SAMPLE = True

    def setUp(self):
        self.database = AuctionDatabase(self.ENGINE)
        self.addCleanup(self.database.close)
        self.database.lay(sample=self.SAMPLE)
        self.dsn = self.database.dsn

    def auction(self, *args, **kw):
        return run_auction(*args, db=self.dsn, **kw)

    def auction_json(self, *args):
        return auction_json(*args, db=self.dsn)


def both_engines(case):
    """Class decorator: the SQLite case as written, plus a PostgreSQL twin."""
    twin = type(case.__name__ + "PostgreSQL", (case,), {"ENGINE": "PostgreSQL"})
    twin.__module__ = case.__module__
    import sys
    setattr(sys.modules[case.__module__], twin.__name__, twin)
    return case
