"""What the Python benchmarks share: the PostgreSQL data source text, the
engines a run measures, alternating best-of rounds and callgrind counts."""

import argparse
import contextlib
import os
import re
import subprocess
import sys
import tempfile


def argument_parser(doc, rounds):
    """The options every Python benchmark takes; the measured child runs'
    own (--db, --engine, --driver) are hidden."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--pg", default="", help="libpq conninfo of a server to use")
    parser.add_argument("--pg-info-file", default="",
                        help="a file whose first line is that conninfo")
    parser.add_argument("--rounds", type=int, default=rounds)
    parser.add_argument("--callgrind", action="store_true")
    parser.add_argument("--db", default="", help=argparse.SUPPRESS)
    parser.add_argument("--engine", help=argparse.SUPPRESS)
    parser.add_argument("--driver", help=argparse.SUPPRESS)
    return parser


def pg_dsn(conninfo):
    """The data layer's text for a libpq conninfo."""
    keys = {"host": "Host", "port": "Port", "user": "User ID", "dbname": "Database",
            "password": "Password"}
    parts = ["Provider=PostgreSQL"]
    for word in conninfo.split():
        key, _, value = word.partition("=")
        if key in keys:
            parts.append(keys[key] + "=" + value)
    return ";".join(parts)


@contextlib.contextmanager
def engines(args):
    """{"sqlite": a scratch file, "postgres": a conninfo when --pg or
    --pg-info-file gives one}; the file and its -wal/-shm go afterwards."""
    conninfo = args.pg
    if not conninfo and args.pg_info_file and os.path.exists(args.pg_info_file):
        with open(args.pg_info_file) as f:
            conninfo = f.readline().strip()
    handle, path = tempfile.mkstemp(suffix=".db")
    os.close(handle)
    found = {"sqlite": path}
    if conninfo:
        found["postgres"] = conninfo
    try:
        yield found
    finally:
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(path + suffix):
                os.remove(path + suffix)


def best_of(rounds, measure_peer, measure_ours):
    """The least of each side's times, measured alternately so that a busy
    spell of the machine hits both."""
    best_peer = best_ours = None
    for _ in range(rounds):
        t = measure_peer()
        best_peer = t if best_peer is None else min(best_peer, t)
        t = measure_ours()
        best_ours = t if best_ours is None else min(best_ours, t)
    return best_peer, best_ours


def instructions(script, arguments):
    """Instructions callgrind counts for one run of `script` with `arguments`."""
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", sys.executable,
         os.path.abspath(script)] + arguments, capture_output=True, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", result.stderr).group(1))
