"""Serves the auction web site under gunicorn.

    python3 -m web [--db DATA-SOURCE] [--host HOST] [--port PORT] [--threads N] ...

Without --db the data source text comes from the environment variable
AUCTION_DB, then auction.db in the current directory (a password belongs in
AUCTION_DB or a data-sources file, not on a command line that ps shows)."""
import argparse
import os
import secrets
import socket
import sys

from .server import ReadableFirstWorker, Server, check_database
from .store import data_source_text


def main(argv):
    parser = argparse.ArgumentParser(prog="python3 -m web", description="The auction web site.")
    parser.add_argument("--db", help="an SQLite file (a name ending in .db or holding '/') or a "
                        "data source text; default: $AUCTION_DB, else auction.db")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8000, help="0 picks a free port")
    cpus = len(os.sched_getaffinity(0))
    parser.add_argument("--workers", type=int, default=cpus,
                        help="worker processes (one per CPU it may use: %d here)" % cpus)
    parser.add_argument("--threads", type=int, default=2, help="serving threads a worker (2)")
    parser.add_argument("--connections", type=int, default=1000,
                        help="open connections held at most (1000)")
    parser.add_argument("--read-timeout", type=float, default=10,
                        help="seconds a stalled request may hold a thread (10)")
    parser.add_argument("--keepalive", type=int, default=5,
                        help="seconds an idle connection is kept (5)")
    parser.add_argument("--operator", action="append", default=[], metavar="EMAIL",
                        help="an operator's e-mail address (repeatable)")
    parser.add_argument("--behind-proxy", action="store_true",
                        help="trust one front proxy's X-Forwarded-For and -Proto")
    parser.add_argument("--secret-file", help="file holding the session key (default: "
                        "$AUCTION_WEB_SECRET, else a new key on every start)")
    args = parser.parse_args(argv)
    db = args.db if args.db is not None else os.environ.get("AUCTION_DB") or "auction.db"
    dsn = data_source_text(db)
    if args.secret_file:
        with open(args.secret_file) as f:
            secret = f.read().strip()
    else:
        secret = os.environ.get("AUCTION_WEB_SECRET") or secrets.token_hex(32)

    try:
        listener = socket.create_server((args.host, args.port), backlog=2048)
    except OSError as error:
        sys.exit("auction-web: cannot listen on %s port %d: %s" % (args.host, args.port,
                                                                    error.strerror))
    problem = check_database(dsn)
    if problem:
        sys.exit("auction-web: the database cannot be used: " + problem)

    from .app import create_app
    app = create_app(dsn, secret, operators=args.operator, behind_proxy=args.behind_proxy)
    ReadableFirstWorker.read_timeout = args.read_timeout
    host, port = listener.getsockname()[:2]
    listener.set_inheritable(True)

    def when_ready(server):
        print("Serving the auction on http://%s:%d/" % (host, port), flush=True)

    Server(app, {
        "bind": "fd://%d" % listener.fileno(),
        "workers": args.workers,
        "worker_class": "web.server.ReadableFirstWorker",
        "threads": args.threads,
        "worker_connections": args.connections,
        "keepalive": args.keepalive,
        "timeout": 30,
        "graceful_timeout": 5,
        "backlog": 2048,
        "when_ready": when_ready,
        "accesslog": None,
        "errorlog": "-",
        "loglevel": "warning",
    }).run()



if __name__ == "__main__":
    main(sys.argv[1:])
