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
import tempfile
import unittest
import uuid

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


def _postgres_info():
    path = os.environ.get("DATA_PG_INFO_FILE", "")
    try:
        with open(path) as f:
            line = f.readline().strip()
    except OSError:
        return None
    return dict(part.split("=", 1) for part in line.split()) if line else None


def _psql(info, sql):
    subprocess.run(["psql", "-q", "-v", "ON_ERROR_STOP=1",
                    "host=%(host)s port=%(port)s user=%(user)s dbname=%(dbname)s" % info,
                    "-c", sql], check=True, capture_output=True, text=True, timeout=60)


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
        self.info = _postgres_info()
        if self.info is None:
            self.dir.cleanup()
            if os.environ.get("CI") == "true":
                raise AssertionError("no PostgreSQL test server under CI")
            raise unittest.SkipTest("no PostgreSQL test server")
        self.schema = "auction_" + uuid.uuid4().hex[:12]
        _psql(self.info, "CREATE SCHEMA " + self.schema)
        self.dsn = ("Provider=PostgreSQL;Host=%(host)s;Port=%(port)s;User ID=%(user)s;"
                    "Database=%(dbname)s" % self.info) + ";options=-csearch_path=" + self.schema
        # The same database in libpq's keyword form, as psql users write it.
        self.keyword_dsn = ("host=%(host)s port=%(port)s user=%(user)s dbname=%(dbname)s"
                            % self.info) + " options=-csearch_path=" + self.schema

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
            _psql(self.info, "SET search_path TO %s; %s" % (self.schema, sql))

    def close(self):
        if self.engine == "PostgreSQL":
            _psql(self.info, "DROP SCHEMA IF EXISTS %s CASCADE" % self.schema)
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
