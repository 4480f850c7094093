"""Recordset Update from Python, row by row, against sqlite3 and psycopg2
running the same UPDATE by key on the same table in the same run.

Runs with Debian's own interpreter, where python3-psycopg2 is importable:

    /usr/bin/python3 bench/python_update_bench.py --build build [--pg CONNINFO] [--callgrind]

For each table size (1,000 and 10,000 rows) and engine, ours opens a
client-side optimistic recordset on all rows through a kept connection and,
for every row, assigns one field, calls Update and moves on; the peer runs
`UPDATE ... SET n = ? WHERE id = ?` with autocommit, as each Update commits.
Printed per row: the peer's and our wall time (the best of several rounds),
their ratio, and how much our cost per row grows from the smallest table
(flat is 1.00). --callgrind also counts instructions per row: the difference
between updating 300 and 900 rows of the table, so that opening and
fetching cancel out.
"""

import argparse
import itertools
import os
import sys
import time

from python_bench_support import argument_parser, best_of, engines, instructions, pg_dsn

SIZES = (1000, 10000)
TARGET_RATIO = {"postgres": 1.5}  # ours over psycopg2's, per row
TARGET_FLAT = 1.10  # cost per row at 10,000 rows over that at 1,000
AD_USE_CLIENT, AD_OPEN_STATIC, AD_LOCK_OPTIMISTIC = 3, 3, 3
# Every pass writes a value no pass wrote before (in this process or in
# one before it), so that no Update finds its row unchanged and sends
# nothing.
STAMPS = itertools.count(time.time_ns() // 1000000 % 2 ** 30)


def arguments():
    parser = argument_parser(__doc__, rounds=3)
    parser.add_argument("--rows", type=int, default=0, help=argparse.SUPPRESS)
    return parser.parse_args()


def peer_connection(engine, where):
    if engine == "sqlite":
        import sqlite3
        db = sqlite3.connect(where, isolation_level=None)
        # As the data layer runs SQLite (WAL is the file's own): commits wait
        # for the same writes on both sides.
        db.execute("PRAGMA synchronous=NORMAL")
        return db, "?"
    import psycopg2
    db = psycopg2.connect(where)
    db.autocommit = True
    return db, "%s"


def lay_table(engine, where, size):
    db, mark = peer_connection(engine, where)
    cur = db.cursor()
    cur.execute("DROP TABLE IF EXISTS bench_updates")
    cur.execute("CREATE TABLE bench_updates (id INTEGER PRIMARY KEY, name VARCHAR(40), "
                "amount DOUBLE PRECISION, n INTEGER)")
    rows = [(i, "name %d" % i, i * 1.25, 0) for i in range(1, size + 1)]
    cur.execute("BEGIN")
    cur.executemany("INSERT INTO bench_updates VALUES (%s)" % ", ".join([mark] * 4), rows)
    cur.execute("COMMIT")
    db.close()


class Ours:
    def __init__(self, engine, where):
        import automation
        self.automation = automation
        self.connection = automation.CreateObject("Data.Connection")
        self.connection.Open(("Provider=SQLite;Data Source=" + where) if engine == "sqlite"
                             else pg_dsn(where))

    def open(self):
        rs = self.automation.CreateObject("Data.Recordset")
        rs.CursorLocation = AD_USE_CLIENT
        rs.Open("SELECT id, name, amount, n FROM bench_updates ORDER BY id", self.connection,
                AD_OPEN_STATIC, AD_LOCK_OPTIMISTIC)
        return rs

    def update(self, rs, rows):
        stamp = next(STAMPS)
        n = rs.Fields("n")
        for _ in range(rows):
            n.Value = stamp
            rs.Update()
            rs.MoveNext()


class Peer:
    def __init__(self, engine, where):
        self.db, mark = peer_connection(engine, where)
        self.cur = self.db.cursor()
        self.sql = "UPDATE bench_updates SET n = %s WHERE id = %s" % (mark, mark)

    def open(self):
        self.cur.execute("SELECT id FROM bench_updates ORDER BY id")
        return [row[0] for row in self.cur.fetchall()]

    def update(self, keys, rows):
        stamp = next(STAMPS)
        for key in keys[:rows]:
            self.cur.execute(self.sql, (stamp, key))


def driver_for(name, engine, where):
    return Ours(engine, where) if name == "ours" else Peer(engine, where)


def wall_per_row(driver, size):
    held = driver.open()
    start = time.perf_counter_ns()
    driver.update(held, size)
    return (time.perf_counter_ns() - start) / size


def instructions_per_row(args, engine, where, driver):
    counts = [instructions(__file__, ["--build", args.build, "--db", where, "--engine", engine,
                                      "--driver", driver, "--rows", str(rows)])
              for rows in (300, 900)]
    return (counts[1] - counts[0]) / 600


def main():
    args = arguments()
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    if args.rows:  # one measured run, for callgrind
        driver = driver_for(args.driver, args.engine, args.db)
        driver.update(driver.open(), args.rows)
        return

    with engines(args) as found:
        print(f"{'engine':<10}{'rows':>7}{'peer µs':>10}{'ours µs':>10}{'wall':>8}{'flat':>7}"
              f"{'instr':>8}{'flat':>7}{'target':>8}")
        for engine, where in found.items():
            first_wall = first_instr = None
            for size in SIZES:
                lay_table(engine, where, size)
                peer, ours = Peer(engine, where), Ours(engine, where)
                best_peer, best_ours = best_of(args.rounds, lambda: wall_per_row(peer, size),
                                               lambda: wall_per_row(ours, size))
                first_wall = first_wall or best_ours
                instr = flat_instr = ""
                if args.callgrind:
                    mine = instructions_per_row(args, engine, where, "ours")
                    theirs = instructions_per_row(args, engine, where, "peer")
                    first_instr = first_instr or mine
                    instr = "%.2f" % (mine / theirs)
                    flat_instr = "%.2f" % (mine / first_instr)
                target = f"{TARGET_RATIO[engine]}/{TARGET_FLAT}" if engine in TARGET_RATIO \
                    else f"-/{TARGET_FLAT}"
                print(f"{engine:<10}{size:>7}{best_peer / 1000:>10.1f}{best_ours / 1000:>10.1f}"
                      f"{best_ours / best_peer:>8.2f}{best_ours / first_wall:>7.2f}"
                      f"{instr:>8}{flat_instr:>7}{target:>8}")


if __name__ == "__main__":
    main()
