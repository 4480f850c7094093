"""Load on the auction web site: concurrent clients reading item and list
pages of an SQLite auction of some thousands of items under gunicorn, with
idle connections held open the whole time; prints the latency percentiles.

    /usr/bin/python3 bench/web_load.py --build build [--clients 50] [--seconds 60]
        [--idle 200] [--workers 4] [--threads 16]

The targets: no request over 1 s and a 99th percentile of at most 100 ms
while the idle connections are held."""
import argparse
import http.client
import multiprocessing
import os
import random
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def lay_database(path, items):
    with sqlite3.connect(path) as db:
        for name in ("sqlite.sql", "sample.sql"):
            with open(os.path.join(ROOT, "schema", name)) as f:
                db.executescript(f.read())
        db.executemany(
            "INSERT INTO AuctionItems (ContactID, Name, Description, CatID, Price, CurrentPrice, "
            "NumberOfBids, Increment, Reserve, Days, Quantity, Listed, Closes) VALUES "
            "(?, ?, 'Load item', ?, ?, 0, 0, 1, 0, 7, 1, '2026-12-20 09:00:00', ?)",
            [(1 + i % 3, "Item %05d" % i, (7, 8, 2, 4)[i % 4], 10 + i % 40,
              "2030-12-%02d 10:00:00" % (1 + i % 28)) for i in range(items)])


def client(port, seconds, item_ids, paths, results, seed):
    rng = random.Random(seed)
    latencies, errors = [], 0
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        path = ("/item/%d" % rng.choice(item_ids)) if rng.random() < 0.5 else rng.choice(paths)
        started = time.monotonic()
        try:
            connection.request("GET", path)
            response = connection.getresponse()
            response.read()
            if response.status != 200:
                errors += 1
        except (OSError, http.client.HTTPException):
            errors += 1
            connection.close()
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        latencies.append(time.monotonic() - started)
    results.put((latencies, errors))


def hold_idle(port, count, stop):
    """Keeps COUNT connections open that never send a request, opening a new
    one whenever the server drops one."""
    held = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
    while not stop.wait(0.5):
        for i, s in enumerate(held):
            try:
                closed = s.recv(1, socket.MSG_DONTWAIT | socket.MSG_PEEK) == b""
            except BlockingIOError:
                closed = False
            if closed:
                s.close()
                held[i] = socket.create_connection(("127.0.0.1", port))
    for s in held:
        s.close()


def percentile(values, p):
    return values[min(len(values) - 1, int(len(values) * p / 100))]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--clients", type=int, default=50)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--idle", type=int, default=200)
    parser.add_argument("--items", type=int, default=5000)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--threads", type=int, default=16)
    args = parser.parse_args(argv)

    folder = tempfile.TemporaryDirectory(prefix="web-load-")
    path = os.path.join(folder.name, "auction.db")
    lay_database(path, args.items)
    env = dict(os.environ, PYTHONPATH=ROOT + os.pathsep + os.path.join(args.build, "python"))
    server = subprocess.Popen([sys.executable, "-m", "web", "--db", path, "--port", "0",
                               "--workers", str(args.workers), "--threads", str(args.threads)],
                              stdout=subprocess.PIPE, text=True, env=env)
    try:
        line = server.stdout.readline()
        port = int(line.strip().rstrip("/").rsplit(":", 1)[1])
        stop = threading.Event()
        idle = threading.Thread(target=hold_idle, args=(port, args.idle, stop))
        idle.start()
        pages = -(-args.items // 4 // 25)
        paths = ["/"] + ["/type/%d?page=%d" % (t, p) for t in (7, 8, 2) for p in
                         range(1, pages + 1)]
        item_ids = list(range(1, args.items + 6))
        results = multiprocessing.Queue()
        clients = [multiprocessing.Process(target=client, args=(port, args.seconds, item_ids,
                                                                paths, results, i))
                   for i in range(args.clients)]
        for c in clients:
            c.start()
        gathered = [results.get() for _ in clients]
        for c in clients:
            c.join()
        stop.set()
        idle.join()
    finally:
        server.terminate()
        server.wait(timeout=30)
        folder.cleanup()
    latencies = sorted(t for ls, _ in gathered for t in ls)
    errors = sum(e for _, e in gathered)
    print("%d clients, %.0f s, %d idle connections held, %d workers x %d threads"
          % (args.clients, args.seconds, args.idle, args.workers, args.threads))
    print("requests %d (%.0f/s), errors %d" % (len(latencies), len(latencies) / args.seconds,
                                                errors))
    print("latency ms: p50 %.1f  p90 %.1f  p99 %.1f  max %.1f" % tuple(
        1000 * v for v in (percentile(latencies, 50), percentile(latencies, 90),
                           percentile(latencies, 99), latencies[-1])))
    over = sum(1 for t in latencies if t > 1)
    print("requests over 1 s: %d; p99 target 100 ms %s" % (
        over, "met" if percentile(latencies, 99) <= 0.1 else "missed"))
    return 0 if errors == 0 and over == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
