"""Every example script, run as a script author would run it, on a fresh
auction database with the sample data (SQLite, and PostgreSQL for those that
reach a database)."""
import os
import subprocess
import sys
import unittest

from auction_testing import AuctionDatabase, EngineCase, both_engines, python_env

HERE = os.path.dirname(os.path.abspath(__file__))


def run_example(name, *args):
    result = subprocess.run([sys.executable, os.path.join(HERE, name), *args],
                            capture_output=True, text=True, timeout=120, env=python_env())
    if result.returncode != 0:
        raise AssertionError("%s failed: %s" % (name, result.stderr))
    return result.stdout


class ChequeWordsTest(unittest.TestCase):

    def test_amounts_in_words(self):
        lines = run_example("cheque_words.py", "1234.56", "5", "0.05").splitlines()
        self.assertEqual([line[14:] for line in lines], [
            "One thousand two hundred thirty-four and 56/100 dollars",
            "Five dollars exactly",
            "05/100 dollars",
        ])


@both_engines
class DatabaseExamplesTest(EngineCase):

    def test_quick_starts(self):
        expected = {"bid 4 placed", "error 10001 The Contact that was specified is inValid."}
        python = run_example("quick_start.py", self.dsn).splitlines()
        self.assertRegex(python[0], r"^Brass desk lamp 47\.0 48\.0 \d+ days")
        self.assertEqual(set(python[1:]), expected)
        fresh = AuctionDatabase(self.ENGINE).lay()  # the C++ one places the same bid
        self.addCleanup(fresh.close)
        result = subprocess.run([os.environ["QUICK_START"], fresh.dsn], capture_output=True,
                                text=True, timeout=60, env=python_env())
        cpp = result.stdout.splitlines()
        self.assertRegex(cpp[0], r"^Brass desk lamp 47 \d+ days")
        self.assertEqual(set(cpp[1:]), expected)

    def test_auction_round_trip(self):
        out = run_example("auction_round_trip.py", self.dsn)
        self.assertIn("Item 6, Carriage clock, in Home : Lighting : Lamps: starts at 40.00", out)
        for text in ("contact 1 bids 50.00 -> refused: The Contact is the same as the Bidder.",
                     "contact 4 bids 50.00 -> refused: The Contact accountis closed.",
                     "contact 2 bids 39.00 -> refused: The Amount Bid ($39.00) is less than "
                     "the next Bid Price ($40.00)",
                     "Winner: contact 3 at 45.00 (2 accepted bids)",
                     "Error 10001: The Contact that was specified is inValid."):
            self.assertIn(text, out)

    def test_fuzzy_contact_search(self):
        self.assertEqual(run_example("fuzzy_contacts.py", self.dsn, "Obrian").splitlines(),
                         ["Obrian sounds like O165:", "  3  pat.o'brien@example.com"])
        self.assertIn("  nobody", run_example("fuzzy_contacts.py", self.dsn, "Zed"))

    def test_categories_with_their_items(self):
        out = run_example("categories.py", self.dsn)
        self.assertIn("Lamps\n    Brass desk lamp\n    Reading lamps\n", out)
        self.assertIn("Classic\n    Coupe, 1967\nCoupes\n", out)


if __name__ == "__main__":
    unittest.main()
