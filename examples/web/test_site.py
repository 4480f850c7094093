"""The auction web site against a fresh SQLite database: its pages over
HTTP, and a visitor's whole auction in headless Chromium (skipped when
Chromium or Node.js is missing, except under CI=true, where that fails)."""
import os
import shutil
import subprocess
import sys
import unittest
import urllib.error
import urllib.request

from auction_testing import AuctionDatabase, python_env

HERE = os.path.dirname(os.path.abspath(__file__))
# npm installs the browser driver here once; later runs reuse it.
E2E_DIR = os.environ.get("WEB_E2E_DIR", os.path.join(HERE, "e2e"))


class SiteTest(unittest.TestCase):

    def setUp(self):
        self.database = AuctionDatabase("SQLite").lay()
        self.addCleanup(self.database.close)
        self.server = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "auction_site.py"), "--db", self.database.dsn,
             "--port", "0"], stdout=subprocess.PIPE, text=True, env=python_env())
        self.addCleanup(self.stop_server)
        line = self.server.stdout.readline()
        self.assertIn("Serving the auction on http://", line)
        self.base = line.split(" on ")[1].strip()

    def stop_server(self):
        self.server.terminate()
        self.server.wait(timeout=30)
        self.server.stdout.close()

    def get(self, path):
        try:
            with urllib.request.urlopen(self.base + path.lstrip("/"), timeout=30) as response:
                return response.status, response.read().decode("utf-8")
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode("utf-8")

    def post(self, path, body):
        request = urllib.request.Request(self.base + path.lstrip("/"), data=body)
        try:
            with urllib.request.urlopen(request, timeout=30) as response:
                return response.status, response.read().decode("utf-8")
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode("utf-8")

    def test_pages_and_their_errors(self):
        status, home = self.get("/")
        self.assertEqual(status, 200)
        self.assertIn('<a href="/type/7">Lamps</a>', home)
        status, lamps = self.get("/type/5")
        self.assertIn("Brass desk lamp", lamps)
        self.assertIn("Oak bookcase</a></td><td class=\"amount\">$120.00</td><td class=\"amount\">"
                      "$120.00</td><td class=\"amount\">0</td><td>closed</td>", lamps)
        status, item = self.get("/item/3")
        self.assertIn("In Cars : Coupes : Classic.", item)
        self.assertIn("the owner&#x27;s club badge", item)
        for path, expected in (("/item/99", 404), ("/item/x", 400), ("/type/99", 404),
                               ("/nowhere", 404)):
            with self.subTest(path=path):
                self.assertEqual(self.get(path)[0], expected)
        for form, expected in ((b"contact=x&amount=5", 400), (b"contact=1&amount=nan", 400),
                               (b"contact=2&amount=" + b"9" * 5000, 400)):
            with self.subTest(form=form[:30]):
                self.assertEqual(self.post("/item/1/bid", form)[0], expected)

    def test_a_visitors_auction_in_chromium(self):
        chromium = os.environ.get("CHROMIUM") or shutil.which("chromium")
        node, npm = shutil.which("node"), shutil.which("npm")
        if not (chromium and node and npm):
            if os.environ.get("CI") == "true":
                self.fail("Chromium, Node.js and npm are needed for the browser test under CI")
            self.skipTest("Chromium, Node.js or npm is missing")
        if not os.path.isdir(os.path.join(E2E_DIR, "node_modules", "playwright-core")):
            os.makedirs(E2E_DIR, exist_ok=True)
            shutil.copy(os.path.join(HERE, "e2e", "package.json"), E2E_DIR)
            subprocess.run([npm, "install", "--no-audit", "--no-fund", "--loglevel=error"],
                           cwd=E2E_DIR, check=True, timeout=300)
        script = os.path.join(E2E_DIR, "site.mjs")
        shutil.copy(os.path.join(HERE, "e2e", "site.mjs"), script)
        result = subprocess.run([node, script, self.base, chromium,
                                 os.path.join(E2E_DIR, "auction-site.png")],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("ok - the winner is shown", result.stdout)


if __name__ == "__main__":
    unittest.main()
