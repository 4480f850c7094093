"""Load on the auction web site: concurrent clients reading item and list
pages of an SQLite auction of some thousands of items under gunicorn, with
idle connections held open the whole time; prints the latency percentiles.

    /usr/bin/python3 bench/web_load.py --build build [--clients 50] [--seconds 60]
        [--idle 200] [--workers N] [--threads N] [--server-cpus 0-5] [--client-cpus 6-9]

The targets: no request over 1 s and a 99th percentile of at most 100 ms
while the idle connections are held. The baseline, first, is the same clients
fetching the stylesheet: what the server costs without the site's work."""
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


def client(port, seconds, item_ids, paths, results, seed, go):
    go.wait()
    rng = random.Random(seed)
    latencies, errors = [], 0
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not item_ids:
            path = paths[0]
        elif rng.random() < 0.5:
            path = "/item/%d" % rng.choice(item_ids)
        else:
            path = rng.choice(paths)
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


def cpu_list(text):
    """"0-3,8" as {0, 1, 2, 3, 8}."""
    cpus = set()
    for part in text.split(","):
        low, _, high = part.partition("-")
        cpus.update(range(int(low), int(high or low) + 1))
    return cpus


def run_clients(port, args, item_ids, paths, seconds):
    """The clients, forked before the caller starts any thread (a child
    forked while another thread holds a lock can hang on it), released
    together; gives the sorted latencies and the error count."""
    results, go = multiprocessing.Queue(), multiprocessing.Event()
    clients = [multiprocessing.Process(target=client, args=(port, seconds, item_ids, paths,
                                                            results, i, go))
               for i in range(args.clients)]
    for c in clients:
        c.start()
        if args.client_cpus:
            os.sched_setaffinity(c.pid, cpu_list(args.client_cpus))
    return clients, results, go


def report(name, latencies, errors, seconds):
    latencies.sort()
    print("%s: requests %d (%.0f/s), errors %d, over 1 s %d" % (
        name, len(latencies), len(latencies) / seconds, errors,
        sum(1 for t in latencies if t > 1)))
    print("  latency ms: p50 %.1f  p90 %.1f  p99 %.1f  max %.1f" % tuple(
        1000 * v for v in (percentile(latencies, 50), percentile(latencies, 90),
                           percentile(latencies, 99), latencies[-1])))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--clients", type=int, default=50)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--baseline-seconds", type=float, default=10,
                        help="seconds of the baseline: the stylesheet through the same server")
    parser.add_argument("--idle", type=int, default=200)
    parser.add_argument("--items", type=int, default=5000)
    # The site's own defaults: a worker for each CPU it may use, two threads each.
    parser.add_argument("--workers", type=int)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--server-cpus", help="CPUs the server runs on, as 0-3,8")
    parser.add_argument("--client-cpus", help="CPUs the clients run on")
    args = parser.parse_args(argv)

    folder = tempfile.TemporaryDirectory(prefix="web-load-")
    path = os.path.join(folder.name, "auction.db")
    lay_database(path, args.items)
    pages = -(-args.items // 4 // 25)
    paths = ["/"] + ["/type/%d?page=%d" % (t, p) for t in (7, 8, 2) for p in
                     range(1, pages + 1)]
    item_ids = list(range(1, args.items + 6))
    # Every child is forked before the idle connections' thread starts.
    phases = [("baseline (stylesheet)", [], ["/static/site.css"], args.baseline_seconds),
              ("item and list pages", item_ids, paths, args.seconds)]
    phases = [p for p in phases if p[3] > 0]
    env = dict(os.environ, PYTHONPATH=ROOT + os.pathsep + os.path.join(args.build, "python"))
    cpus = cpu_list(args.server_cpus) if args.server_cpus else None
    if args.workers is None:
        args.workers = len(cpus or os.sched_getaffinity(0))
    server = subprocess.Popen([sys.executable, "-m", "web", "--db", path, "--port", "0",
                               "--workers", str(args.workers), "--threads", str(args.threads)],
                              stdout=subprocess.PIPE, text=True, env=env,
                              preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
    measured = []
    try:
        line = server.stdout.readline()
        port = int(line.strip().rstrip("/").rsplit(":", 1)[1])
        started = [run_clients(port, args, ids, ps, seconds) for _, ids, ps, seconds in phases]
        stop = threading.Event()
        idle = threading.Thread(target=hold_idle, args=(port, args.idle, stop))
        idle.start()
        time.sleep(1)  # the idle connections are open and waiting
        print("%d clients, %d idle connections held, %d workers x %d threads, load average %s"
              % (args.clients, args.idle, args.workers, args.threads, load_average()),
              flush=True)
        for (name, _, _, seconds), (clients, results, go) in zip(phases, started):
            go.set()
            gathered = [results.get() for _ in clients]
            for c in clients:
                c.join()
            measured.append((name, [t for ls, _ in gathered for t in ls],
                             sum(e for _, e in gathered), seconds))
        stop.set()
        idle.join()
    finally:
        server.terminate()
        server.wait(timeout=30)
        folder.cleanup()
    for name, latencies, errors, seconds in measured:
        report(name, latencies, errors, seconds)
    name, latencies, errors, _ = measured[-1]
    over = sum(1 for t in latencies if t > 1)
    print("load average at the end %s; p99 target 100 ms %s" % (
        load_average(), "met" if percentile(latencies, 99) <= 0.1 else "missed"))
    return 0 if errors == 0 and over == 0 else 1


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
