"""The auction web site served by gunicorn on a fresh database: what HTTP
shows of it, how the launcher fails, idle connections, and two users in
headless Chromium (skipped when Chromium or Node.js is missing, except under
CI=true, where that fails), on SQLite and PostgreSQL."""
import base64
import http.cookiejar
import io
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

from auction_testing import AuctionDatabase, EngineCase, both_engines, python_env

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, ROOT)  # the package itself, for the cases that call it directly
# npm installs the browser driver here once; later runs reuse it.
E2E_DIR = os.environ.get("WEB_E2E_DIR", os.path.join(HERE, "e2e"))


def site_env(**extra):
    env = python_env()
    env["PYTHONPATH"] = ROOT + os.pathsep + env.get("PYTHONPATH", "")
    env.update(extra)
    return env


def start_site(*args, env=None):
    # One worker unless a case asks for more (the default is one a CPU).
    server = subprocess.Popen([sys.executable, "-m", "web", "--port", "0", "--workers", "1",
                               *args],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=env or site_env(), cwd=tempfile.gettempdir())
    line = server.stdout.readline()
    if "Serving the auction on http://" not in line:
        server.kill()
        _, errors = server.communicate()
        raise AssertionError("the site did not start: %s%s" % (line, errors))
    return server, line.split(" on ")[1].strip()


def stop_site(server):
    server.terminate()
    server.wait(timeout=30)
    server.stdout.close()
    server.stderr.close()


def fetch(url, method="GET", data=None):
    request = urllib.request.Request(url, data=data, method=method)
    try:
        with urllib.request.urlopen(request, timeout=30) as response:
            return response.status, response.headers, response.read().decode("utf-8")
    except urllib.error.HTTPError as error:
        return error.code, error.headers, error.read().decode("utf-8")


def read(path):
    with open(path) as f:
        return f.read()


def query_value(dsn, sql):
    """The first value of a query, read in a child process: under the
    sanitizers only a child with the runtimes preloaded loads the module."""
    code = ("import sys, automation\n"
            "c = automation.CreateObject('Data.Connection')\n"
            "c.Open(sys.argv[1])\n"
            "print(c.Execute(sys.argv[2]).Fields(0).Value)\n")
    result = subprocess.run([sys.executable, "-c", code, dsn, sql], capture_output=True,
                            text=True, timeout=60, env=site_env(), check=True)
    return result.stdout.strip()


def count_bids(dsn):
    return int(query_value(dsn, "SELECT COUNT(*) AS n FROM AuctionBids"))


@both_engines
class SiteTest(EngineCase):

    def setUp(self):
        super().setUp()
        # The data source comes from the environment, as a password would.
        self.server, self.base = start_site("--operator", "ann@example.com",
                                            env=site_env(AUCTION_DB=self.dsn))
        self.addCleanup(stop_site, self.server)

    def test_pages_headers_and_refusals(self):
        status, headers, home = fetch(self.base)
        self.assertEqual(status, 200)
        self.assertIn('<a href="/type/6">Lighting</a>', home)
        self.assertIn('name="viewport"', home)
        self.assertIn("script-src 'self'", headers["Content-Security-Policy"])
        self.assertIn("frame-ancestors 'none'", headers["Content-Security-Policy"])
        for name, value in (("X-Frame-Options", "DENY"), ("Referrer-Policy", "same-origin"),
                            ("X-Content-Type-Options", "nosniff")):
            self.assertEqual(headers[name], value)
        # Linked by content digest, the stylesheet may be kept for a year.
        css = re.search(r'href="/(static/site\.css\?v=[0-9a-f]+)"', home)
        self.assertIn("max-age=31536000", fetch(self.base + css.group(1))[1]["Cache-Control"])
        status, _, item = fetch(self.base + "item/3")
        self.assertIn("the owner&#39;s club badge", item)
        # Addresses are for signed-in visitors only.
        self.assertIn('<dd id="seller">contact 3 (sign in for the address)</dd>', item)
        self.assertNotIn("@example.com", item)
        self.assertNotIn('id="winner"', item)
        status, _, closed = fetch(self.base + "item/4")  # closed in the sample data
        self.assertIn('id="winner"', closed)
        status, headers, body = fetch(self.base + "item/1", method="HEAD")
        self.assertEqual((status, body), (200, ""))
        sign_in = (200, 'id="sign-in-form"')  # where a visitor is sent
        for path, (status, text) in (("item/99", (404, "There is no item 99.")),
                                     ("item/x", (404, "There is no such page.")),
                                     ("item/99999999999", (404, "There is no such page.")),
                                     ("type/99", (404, "There is no category 99.")),
                                     ("type/5?page=2", (404, "There is no page 2")),
                                     ("sell", sign_in), ("my/bids", sign_in),
                                     ("operator", sign_in)):
            with self.subTest(path=path):
                answer = fetch(self.base + path)
                self.assertEqual(answer[0], status)
                self.assertIn(text, answer[2])

    def test_a_post_without_the_sites_token_writes_nothing(self):
        before = count_bids(self.dsn)
        for path, body in (("item/1/bid", b"amount=9999"), ("item/1/bids/3/accept", b""),
                           ("item/1/settle", b""), ("signup", b"email=ann%40example.com&"
                                                    b"password=0123456789&confirm=0123456789")):
            with self.subTest(path=path):
                status, _, page = fetch(self.base + path, "POST", body)
                self.assertEqual(status, 400)
                self.assertIn("The form was not sent from this site", page)
        self.assertEqual(count_bids(self.dsn), before)

    def test_amounts_beyond_currency_still_list(self):
        # Rows written before the service refused such amounts, or by another program.
        self.database.execute("UPDATE AuctionItems SET Price=1e20 WHERE ItemID=3; "
                              "UPDATE AuctionItems SET CurrentPrice=1e20 WHERE ItemID=1; "
                              "UPDATE AuctionBids SET Amount=1e20 WHERE ItemID=1 AND Amount=47")
        huge = "$100,000,000,000,000,000,000.00"
        for path in ("", "type/4", "type/7", "item/1", "item/3", "item/1/live"):
            with self.subTest(path=path):
                status, _, page = fetch(self.base + path)
                self.assertEqual(status, 200, page)
                self.assertIn(huge, page)

    def test_two_users_in_chromium(self):
        chromium = os.environ.get("CHROMIUM") or shutil.which("chromium")
        node, npm = shutil.which("node"), shutil.which("npm")
        if not (chromium and node and npm):
            if os.environ.get("CI") == "true":
                self.fail("Chromium, Node.js and npm are needed for the browser test under CI")
            self.skipTest("Chromium, Node.js or npm is missing")
        wanted = os.path.join(HERE, "e2e", "package.json")
        installed = os.path.join(E2E_DIR, "package.json")
        if not (os.path.isdir(os.path.join(E2E_DIR, "node_modules", "axe-core")) and
                os.path.exists(installed) and read(installed) == read(wanted)):
            os.makedirs(E2E_DIR, exist_ok=True)
            shutil.copy(wanted, E2E_DIR)
            subprocess.run([npm, "install", "--no-audit", "--no-fund", "--loglevel=error"],
                           cwd=E2E_DIR, check=True, timeout=300)
        script = os.path.join(E2E_DIR, "site.mjs")
        shutil.copy(os.path.join(HERE, "e2e", "site.mjs"), script)
        from PIL import Image
        photo = os.path.join(self.database.dir.name, "photo.png")
        Image.new("RGB", (640, 480), (200, 120, 40)).save(photo)
        result = subprocess.run([node, script, self.base, chromium, photo],
                                capture_output=True, text=True, timeout=180)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("ok - a second purchase is refused", result.stdout)
        self.assertEqual(query_value(self.dsn, "SELECT COUNT(*) AS n FROM AuctionBids WHERE "
                                     "Amount=9999 OR (ContactID<>3 AND Amount=25)"), "0")
        # The forged contact field set no maximum for Bob (2): Pat's (3) is 50.
        self.assertEqual(float(query_value(self.dsn, "SELECT SUM(ContactID * Maximum) AS m "
                                           "FROM ProxyBids")), 2 * 60 + 3 * 50)
        self.assertEqual(query_value(self.dsn, "SELECT COUNT(*) AS n FROM AuctionBids b JOIN "
                                     "AuctionItems i ON i.ItemID=b.ItemID WHERE i.Ended=1 AND "
                                     "b.Successful=1 AND b.ContactID=2 AND b.Amount=100"), "1")


class Visitor:
    """A browser's cookies and the site's form tokens, over urllib."""

    def __init__(self, base, headers=()):
        self.base = base
        self.jar = http.cookiejar.CookieJar()
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(self.jar))
        self.headers = dict(headers)
        self.set_cookies = []

    def open(self, path, form=None):
        data = None
        if form is not None:
            page = self.open(path)[1]
            # Any page's token serves: one per session.
            token = re.search(r'name="csrf_token"[^>]*?value="([^"]+)"', page)
            form = dict(form, csrf_token=token.group(1))
            data = urllib.parse.urlencode(form).encode()
        request = urllib.request.Request(self.base + path, data=data, headers=self.headers)
        try:
            with self.opener.open(request, timeout=30) as response:
                self.set_cookies += response.headers.get_all("Set-Cookie") or []
                return response.status, response.read().decode("utf-8")
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode("utf-8")


@both_engines
class AccountsTest(EngineCase):

    def setUp(self):
        super().setUp()
        # Two processes: sessions and the sign-in limit hold across them.
        self.server, self.base = start_site("--db", self.dsn, "--behind-proxy", "--workers", "2",
                                            "--operator", "Ann@Example.com")
        self.addCleanup(stop_site, self.server)

    def test_sign_up_cookies_hash_and_sign_in_limit(self):
        password = {"password": "correct horse battery", "confirm": "correct horse battery"}
        ann = Visitor(self.base)
        status, page = ann.open("signup", dict(password, email="nobody@example.com"))
        self.assertIn("No contact of the auction has this address.", page)
        status, page = ann.open("signup", dict(password, email="ann@example.com"))
        self.assertIn("Sign out ann@example.com", page)
        cookie = [c for c in ann.set_cookies if c.startswith("session=")][-1]
        self.assertIn("HttpOnly", cookie)
        self.assertIn("SameSite=Lax", cookie)
        self.assertNotIn("Secure", cookie)
        status, page = Visitor(self.base).open("signup", dict(password, email="ann@example.com"))
        self.assertIn("This contact has an account already", page)

        stored = query_value(self.dsn, "SELECT PasswordHash FROM WebAccounts")
        self.assertTrue(stored.startswith("$argon2id$"), stored)

        # Behind a proxy that ends HTTPS, the cookie (here the form token's)
        # is sent Secure.
        over_https = Visitor(self.base, {"X-Forwarded-Proto": "https"})
        over_https.open("signin")
        self.assertIn("Secure", [c for c in over_https.set_cookies if c.startswith("session=")][-1])

        guesser = Visitor(self.base)
        for _ in range(5):
            status, page = guesser.open("signin", {"email": "ann@example.com", "password": "guess"})
            self.assertIn("The address or the password is wrong.", page)
        status, page = guesser.open("signin", {"email": "ann@example.com",
                                               "password": password["password"]})
        self.assertEqual(status, 429)
        self.assertIn("Too many failed attempts", page)


    def signed_in(self, email):
        visitor = Visitor(self.base)
        visitor.open("signup", {"email": email, "password": "correct horse battery",
                                "confirm": "correct horse battery"})
        return visitor

    def test_selling_is_checked_on_the_server(self):
        ann = self.signed_in("ann@example.com")
        good = {"category": "7", "name": "Floor lamp", "description": "", "price": "30",
                "reserve": "0", "days": "7", "quantity": "1"}
        for change, error in (({"price": "abc"}, "Not a valid decimal value."),
                              ({"price": "0"}, "Number must be between 0.01 and 1000000000."),
                              ({"days": "99"}, "Number must be between 1 and 30."),
                              ({"category": "99"}, "Not a valid choice."),
                              ({"name": ""}, "This field is required.")):
            with self.subTest(change=change):
                status, page = ann.open("sell", dict(good, **change))
                self.assertEqual(status, 400)
                self.assertIn(error, page)
        status, page = ann.open("sell", good)
        self.assertIn("Your item is listed.", page)
        self.assertIn("<dd id=\"seller\">ann@example.com</dd>", page)
        self.assertEqual(query_value(self.dsn, "SELECT ContactID FROM AuctionItems WHERE "
                                     "Name='Floor lamp'"), "1")

    def test_operators_change_categories_and_close_accounts(self):
        ann = self.signed_in("ann@example.com")
        status, page = ann.open("operator/categories", {"parent": "5", "name": "Rugs & mats"})
        self.assertIn("Category added.", page)
        self.assertIn("Home : Rugs &amp; mats", ann.open("sell")[1])
        status, page = ann.open("operator/categories/rename",
                                {"rename-category": "8", "rename-name": " Tables "})
        self.assertIn("Category renamed.", page)
        self.assertIn("Home : Tables", ann.open("sell")[1])
        for cat_id, status, text in (
                ("7", 409, "Home : Lighting : Lamps cannot be deleted: 2 items are listed in it."),
                ("6", 409, "Home : Lighting cannot be deleted: it holds 1 other category."),
                ("99", 200, "Choose a category to delete."),
                ("9", 200, "Category Home : Rugs &amp; mats deleted.")):
            with self.subTest(cat_id=cat_id):
                answer = ann.open("operator/categories/delete", {"delete-category": cat_id})
                self.assertEqual(answer, (status, answer[1]))
                self.assertIn(text, answer[1])
        self.assertEqual(query_value(self.dsn, "SELECT COUNT(*) AS n FROM AuctionTypes"), "8")
        status, page = ann.open("operator/close", {"contact": "2"})
        self.assertIn("The account of contact 2 is closed.", page)
        self.assertEqual(query_value(self.dsn, "SELECT Closed FROM Contacts WHERE ContactID=2"),
                         "True")
        status, page = ann.open("operator/close", {"contact": "77"})
        self.assertIn("There is no contact 77.", page)
        bob = self.signed_in("bob@example.com")
        for path, form in (("operator/close", {"contact": "1"}),
                           ("operator/categories/rename", {"rename-category": "8",
                                                           "rename-name": "Mine"}),
                           ("operator/categories/delete", {"delete-category": "4"})):
            self.assertEqual(bob.open(path, form)[0], 403)
        self.assertEqual(query_value(self.dsn, "SELECT COUNT(*) AS n FROM AuctionTypes WHERE "
                                     "Name IN ('Tables', 'Classic')"), "2")
        self.assertEqual(query_value(self.dsn, "SELECT Closed FROM Contacts WHERE ContactID=1"),
                         "False")


class PhotoTest(unittest.TestCase):

    def test_uploads_are_checked_and_re_encoded(self):
        from PIL import Image
        from web.photos import encode_photo

        def image(kind, size=(2000, 1000)):
            out = io.BytesIO()
            Image.new("RGB", size, (10, 20, 30)).save(out, kind)
            return out.getvalue()

        for kind, media_type in (("PNG", "image/png"), ("JPEG", "image/jpeg"),
                                 ("WEBP", "image/webp")):
            with self.subTest(kind=kind):
                found, thumbnail, photo = encode_photo(image(kind) + b"trailing bytes")
                self.assertEqual(found, media_type)
                with Image.open(io.BytesIO(base64.b64decode(thumbnail))) as small:
                    self.assertEqual((small.format, small.size), (kind, (160, 80)))
                with Image.open(io.BytesIO(base64.b64decode(photo))) as large:
                    self.assertEqual(large.size, (1600, 800))
        for data, message in ((image("GIF"), "must be a JPEG, PNG or WebP"),
                              (b"<svg></svg>", "is not a JPEG, PNG or WebP"),
                              (image("PNG")[:100], "is not a JPEG, PNG or WebP"),
                              (b"\0" * (5 * 1024 * 1024 + 1), "larger than 5 MB")):
            with self.subTest(message=message, size=len(data)):
                with self.assertRaisesRegex(ValueError, message):
                    encode_photo(data)


class LauncherTest(unittest.TestCase):

    def test_db_names_an_sqlite_file(self):
        database = AuctionDatabase("SQLite").lay()
        self.addCleanup(database.close)
        path = database.dsn.split("Data Source=")[1]
        server, base = start_site("--db", path)
        self.addCleanup(stop_site, server)
        self.assertEqual(fetch(base + "item/1")[0], 200)

    def test_failures_are_one_line(self):
        holder = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(holder.close)
        busy = holder.getsockname()[1]
        missing = os.path.join(tempfile.gettempdir(), "no-such-dir", "auction.db")
        for args, expected in ((["--port", str(busy)], "cannot listen on 127.0.0.1 port %d" % busy),
                               (["--db", missing], "the database cannot be used: ")):
            with self.subTest(args=args):
                result = subprocess.run([sys.executable, "-m", "web", "--port", "0", *args],
                                        capture_output=True, text=True, timeout=60,
                                        env=site_env())
                self.assertEqual(result.returncode, 1)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
                self.assertIn(expected, result.stderr)

    def test_idle_and_stalled_connections_leave_threads_free(self):
        database = AuctionDatabase("SQLite").lay()
        self.addCleanup(database.close)
        server, base = start_site("--db", database.dsn, "--threads", "8", "--read-timeout", "3",
                                  "--keepalive", "30")
        self.addCleanup(stop_site, server)
        port = int(base.rstrip("/").rsplit(":", 1)[1])
        held = []
        for i in range(200):
            s = socket.create_connection(("127.0.0.1", port))
            if i % 50 == 0:  # a few start a request and stall
                s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
            held.append(s)
        self.addCleanup(lambda: [s.close() for s in held])
        started = time.monotonic()
        for _ in range(10):
            self.assertEqual(fetch(base + "item/1")[0], 200)
        # Served before the stalled requests' read timeout ran out.
        self.assertLess(time.monotonic() - started, 2)


if __name__ == "__main__":
    unittest.main()
