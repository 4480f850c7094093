"""gunicorn for the site: the worker class and the application wrapper, and
the start-up check of the database."""
import os
import selectors
from functools import partial

from gunicorn.app.base import BaseApplication
from gunicorn.workers.gthread import TConn, ThreadWorker

from .store import Store


class ReadableFirstWorker(ThreadWorker):
    """gunicorn's threaded worker, except that a new connection waits in the
    worker's poller until it sends something (so idle connections hold no
    thread), and a request that stalls mid-way gives its thread back after
    the read timeout instead of holding it for good."""

    def accept(self, server, listener):
        try:
            sock, client = listener.accept()
        except OSError:  # another worker took it, or the client left
            return
        conn = TConn(self.cfg, sock, client, server)
        self.nr_conns += 1
        # Dropped by the keep-alive sweep if it stays silent.
        conn.set_timeout()
        with self._lock:
            self._keep.append(conn)
            self.poller.register(conn.sock, selectors.EVENT_READ,
                                 partial(self.reuse_connection, conn))

    read_timeout = 10.0  # set by the launcher before the workers start

    def handle(self, conn):
        conn.sock.settimeout(self.read_timeout)
        return super().handle(conn)


class Server(BaseApplication):
    def __init__(self, app, options):
        self.app = app
        self.options = options
        super().__init__()

    def load_config(self):
        for key, value in self.options.items():
            self.cfg.set(key, value)

    def load(self):
        return self.app


def check_database(dsn):
    """Lays the site's tables, in a child process: the server's own process
    opens no database connection that its workers would inherit. Gives the
    error text, or None."""
    read, write = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(read)
        status = 0
        try:
            Store(dsn).lay_schema()
        except Exception as error:  # reported by the parent, in one line
            message = getattr(error, "description", None) or str(error)
            os.write(write, message.encode("utf-8", "replace")[:2000])
            status = 1
        os._exit(status)
    os.close(write)
    with os.fdopen(read, "rb") as f:
        message = f.read().decode("utf-8", "replace")
    _, status = os.waitpid(child, 0)
    if status == 0:
        return None
    return " ".join(message.split()) or "the database could not be opened"
