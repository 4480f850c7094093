"""The data layer from Python through automation.dbapi, against sqlite3 and
psycopg2 on the same tables in the same run.

Runs with Debian's own interpreter, where python3-psycopg2 and python3-pandas
are importable:

    /usr/bin/python3 bench/python_data_bench.py --build build [--pg CONNINFO] [--callgrind]

Cases, each on SQLite and (with --pg, a libpq conninfo) on PostgreSQL:
fetch: 10,000 rows of five columns into tuples (fetchall); point: one row by
key on a kept connection (execute with a parameter, fetchone); many:
executemany of 1,000 inserts and a commit; pandas: pd.read_sql of the 10,000
rows. Wall times are the best of several rounds; --callgrind also counts
instructions per operation under callgrind (the difference between runs of
one and three operations, so start-up cancels out). Ratios are ours over the
peer's, printed with their targets.
"""

import argparse
import os
import sys
import time
import warnings

from python_bench_support import argument_parser, best_of, engines, instructions, pg_dsn

ROWS = 10000
INSERTS = 1000
TARGETS = {
    ("fetch", "sqlite"): 1.2, ("fetch", "postgres"): 1.0,
    ("point", "sqlite"): 1.5, ("point", "postgres"): 1.0,
    ("many", "sqlite"): 1.2, ("many", "postgres"): 1.2,
    ("pandas", "sqlite"): 1.2, ("pandas", "postgres"): 1.2,
}


def arguments():
    parser = argument_parser(__doc__, rounds=5)
    parser.add_argument("--cases", default="fetch,point,many,pandas",
                        help="the cases to run, comma-separated")
    parser.add_argument("--case", help=argparse.SUPPRESS)
    parser.add_argument("--repeat", type=int, default=1, help=argparse.SUPPRESS)
    return parser.parse_args()


def lay_tables(engine, where):
    """The rows every case reads, and an empty table for the inserts."""
    create = ("CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, name VARCHAR(40), "
              "amount DOUBLE PRECISION, n INTEGER, note VARCHAR(40))")
    rows = [(i, "name %d" % i, i * 1.25, i % 97, "note") for i in range(1, ROWS + 1)]
    if engine == "sqlite":
        import sqlite3
        with sqlite3.connect(where) as db:
            db.execute("DROP TABLE IF EXISTS bench_rows")
            db.execute("DROP TABLE IF EXISTS bench_inserts")
            db.execute(create)
            db.execute("CREATE TABLE bench_inserts (id INTEGER, name VARCHAR(40))")
            db.executemany("INSERT INTO bench_rows VALUES (?, ?, ?, ?, ?)", rows)
        db.close()
    else:
        import psycopg2
        db = psycopg2.connect(where)
        with db, db.cursor() as cur:
            cur.execute("DROP TABLE IF EXISTS bench_rows")
            cur.execute("DROP TABLE IF EXISTS bench_inserts")
            cur.execute(create)
            cur.execute("CREATE TABLE bench_inserts (id INTEGER, name VARCHAR(40))")
            cur.executemany("INSERT INTO bench_rows VALUES (%s, %s, %s, %s, %s)", rows)
        db.close()


def connect(driver, engine, where):
    if driver == "ours":
        from automation import dbapi
        text = ("Provider=SQLite;Data Source=" + where) if engine == "sqlite" else pg_dsn(where)
        return dbapi.connect(text), "?"
    if engine == "sqlite":
        import sqlite3
        peer = sqlite3.connect(where)
        # As the data layer runs SQLite (WAL is the file's own): commits wait
        # for the same writes on both sides.
        peer.execute("PRAGMA synchronous=NORMAL")
        return peer, "?"
    import psycopg2
    return psycopg2.connect(where), "%s"


def operations(driver, engine, where):
    """case -> a function running one operation of it on a kept connection."""
    import pandas as pd
    conn, mark = connect(driver, engine, where)
    cur = conn.cursor()
    select_all = "SELECT id, name, amount, n, note FROM bench_rows"
    point = "SELECT id, name, amount, n, note FROM bench_rows WHERE id = " + mark
    insert = "INSERT INTO bench_inserts (id, name) VALUES (%s, %s)" % (mark, mark)
    values = [(i, "n%d" % i) for i in range(INSERTS)]
    keys = iter(range(1, 10 ** 9))

    def fetch():
        cur.execute(select_all)
        rows = cur.fetchall()
        assert len(rows) == ROWS and type(rows[0]) is tuple

    def one():
        cur.execute(point, (next(keys) % ROWS + 1,))
        assert cur.fetchone() is not None

    def many():
        cur.executemany(insert, values)
        conn.commit()
        cur.execute("DELETE FROM bench_inserts")
        conn.commit()

    def pandas():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", UserWarning)  # pandas' note on non-SQLAlchemy drivers
            frame = pd.read_sql(select_all, conn)
        assert len(frame) == ROWS and list(frame.columns)[0].lower() == "id"

    return {"fetch": fetch, "point": one, "many": many, "pandas": pandas}


def wall(run, case):
    repeat = 200 if case == "point" else 1
    run()  # warm: caches, prepared statements, pages
    start = time.perf_counter_ns()
    for _ in range(repeat):
        run()
    return (time.perf_counter_ns() - start) / repeat


def instructions_per_operation(args, engine, where, case, driver):
    # Enough operations that one run's start-up noise (imports, collections)
    # is small beside them: a point query is some 25k instructions.
    unit = 1000 if case == "point" else 1
    counts = [instructions(__file__, ["--build", args.build, "--db", where, "--case", case,
                                      "--engine", engine, "--driver", driver, "--repeat",
                                      str(repeat)])
              for repeat in (unit, 3 * unit)]
    return (counts[1] - counts[0]) / (2 * unit)


def main():
    args = arguments()
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    if args.case:  # one measured run, for callgrind
        run = operations(args.driver, args.engine, args.db)[args.case]
        run()
        for _ in range(args.repeat):
            run()
        return

    with engines(args) as found:
        print(f"{'case':<10}{'engine':<10}{'peer µs':>10}{'ours µs':>10}{'wall':>8}"
              f"{'instr':>8}{'target':>8}")
        for engine, where in found.items():
            lay_tables(engine, where)
            peer = operations("peer", engine, where)
            ours = operations("ours", engine, where)
            for case in args.cases.split(","):
                best_peer, best_ours = best_of(args.rounds, lambda: wall(peer[case], case),
                                               lambda: wall(ours[case], case))
                ratio = ""
                if args.callgrind:
                    ratio = "%.2f" % (
                        instructions_per_operation(args, engine, where, case, "ours") /
                        instructions_per_operation(args, engine, where, case, "peer"))
                print(f"{case:<10}{engine:<10}{best_peer / 1000:>10.1f}{best_ours / 1000:>10.1f}"
                      f"{best_ours / best_peer:>8.2f}{ratio:>8}{TARGETS[case, engine]:>8}")


if __name__ == "__main__":
    main()
