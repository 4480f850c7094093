"""The auction command-line tool against SQLite and PostgreSQL, on the sample
data: every command, its tables and JSON, its exit codes and its errors."""
import json
import os
import re
import subprocess
import tempfile
import unittest

from auction_testing import AuctionDatabase, EngineCase, both_engines, run_auction


@both_engines
class ReadingTest(EngineCase):

    def test_types_are_indented_under_their_parents(self):
        result = self.auction("types")
        self.assertEqual(result.returncode, 0, result.stderr)
        names = [line[6:] for line in result.stdout.splitlines()[2:]]
        self.assertEqual(names, ["Cars", "  Coupes", "    Classic", "  Vans", "Home",
                                 "  Furniture", "  Lighting", "    Lamps"])
        tree = self.auction_json("types")
        self.assertEqual([t["Name"] for t in tree], ["Cars", "Home"])
        self.assertEqual(tree[0]["Children"][0]["Children"][0], {"CatID": 4, "Name": "Classic",
                                                                 "Children": []})

    def test_items_of_a_type_with_and_without_its_descendants(self):
        cases = [
            ([], [1, 2, 3, 4, 5]),
            (["--type", "5"], []),
            (["--type", "5", "--all-descendants"], [1, 4, 5]),
            (["--type", "7"], [1, 5]),
            (["--type", "99", "--all-descendants"], []),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                items = self.auction_json("items", *args)
                self.assertEqual(sorted(i["ItemID"] for i in items), expected)

    def test_items_table_shows_price_next_bid_and_time_left(self):
        result = self.auction("items", "--type", "7")
        self.assertEqual(result.returncode, 0, result.stderr)
        lamp = next(line for line in result.stdout.splitlines() if "Brass desk lamp" in line)
        self.assertRegex(lamp, r"^\s*1  Brass desk lamp\s+\$47\.00\s+\$48\.00\s+2  \d+ days")
        closed = self.auction_json("items", "--type", "8")
        self.assertEqual([(i["ItemID"], i["IsClosed"]) for i in closed], [(4, True)])

    def test_item_shows_prices_category_and_accepted_bids(self):
        item = self.auction_json("item", 1)
        self.assertEqual((item["Price"], item["NextBidAmount"], item["StartPrice"]), (47, 48, 45))
        self.assertEqual(item["AuctionTypeName"], "Home : Lighting : Lamps")
        self.assertFalse(item["HasReserve"])
        # The placed bid of 48 is not among the accepted ones.
        self.assertEqual([b["Amount"] for b in item["Bids"]], [47, 46])
        text = self.auction("item", 2).stdout
        self.assertIn("Reserve        $5,000.00", text)
        self.assertIn("No accepted bids.", text)

    def test_contact_by_number_and_by_email(self):
        by_number = self.auction_json("contact", 3)
        by_email = self.auction_json("contact", "pat.o'brien@example.com")
        self.assertEqual(by_number, by_email)
        self.assertEqual(by_number[0]["Email"], "pat.o'brien@example.com")
        self.assertEqual(self.auction_json("contact", 4)[0]["Closed"], True)

    def test_missing_things_exit_with_4(self):
        for args in (["item", 99], ["contact", 99], ["contact", "nobody@example.com"],
                     ["accept", 99, 1], ["cancel", 99, 1], ["settle", 99]):
            with self.subTest(args=args):
                result = self.auction(*args)
                self.assertEqual(result.returncode, 4, result.stderr)
                self.assertRegex(result.stderr, r"^auction: no ")


@both_engines
class BiddingTest(EngineCase):

    def bid(self, item, contact, amount):
        return self.auction("bid", item, contact, amount)

    def test_refused_bids_print_the_services_reason_and_exit_3(self):
        cases = [
            (1, 1, 100, "The Contact is the same as the Bidder."),
            (4, 2, 500, "The auction has closed."),
            (1, 4, 100, "The Contact accountis closed."),
            (1, 9, 100, "The Contact '9' was not found."),
            (99, 2, 100, "The Item '99' was not found."),
            (1, 2, 47.5, "The Amount Bid ($47.50) is less than the next Bid Price ($48.00)"),
        ]
        for item, contact, amount, problem in cases:
            with self.subTest(problem=problem):
                result = self.bid(item, contact, amount)
                self.assertEqual(result.returncode, 3)
                self.assertEqual(result.stderr, "auction: bid refused: " + problem + "\n")
        refused = run_auction("bid", 1, 1, 100, db=self.dsn, json_output=True)
        self.assertEqual(json.loads(refused.stdout),
                         {"BidID": 0, "Problem": "The Contact is the same as the Bidder."})

    def test_a_bid_placed_accepted_and_settled_wins(self):
        placed = self.auction_json("bid", 1, 3, 60)
        self.assertEqual(placed["Problem"], "")
        bid = placed["BidID"]
        self.assertEqual(self.auction("accept", bid, 2).returncode, 3)  # not Bob's bid
        accepted = self.auction_json("accept", bid, 3)
        self.assertEqual((accepted["Price"], accepted["NumBids"], accepted["NextBidAmount"]),
                         (60, 3, 61))
        again = self.auction("accept", bid, 3)
        self.assertIn("already accepted", again.stdout)
        settled = self.auction_json("settle", 1)
        self.assertEqual([(w["BidID"], w["ContactID"], w["Amount"]) for w in settled["Winners"]],
                         [(bid, 3, 60)])
        text = self.auction("settle", 1).stdout
        self.assertRegex(text, r"winning bid\(s\)\n\n.*\n.*\n\s*%d\s+3\s+\$60\.00 .* yes\n" % bid)

    def test_settling_below_the_reserve_marks_nobody(self):
        bid = self.auction_json("bid", 2, 1, 4300)["BidID"]
        self.auction_json("accept", bid, 1)
        result = self.auction("settle", 2)
        self.assertIn("no accepted bid meets the reserve", result.stdout)
        self.assertEqual(self.auction_json("settle", 2)["Winners"], [])

    def test_cancel_only_by_the_bidder(self):
        self.assertEqual(self.auction("cancel", 3, 3).returncode, 3)  # bid 3 is Bob's
        self.assertEqual(self.auction_json("cancel", 3, 2), {"BidID": 3, "Cancelled": True})
        self.assertEqual(self.auction("cancel", 3, 2).returncode, 4)

    def test_register_lists_a_new_item(self):
        created = self.auction_json("register", 2, 6, "Floor lamp", "250", "--reserve", "300",
                                    "--days", "3", "--description", "Tall; brass.")
        item = self.auction_json("item", created["ItemID"])
        self.assertEqual((item["Name"], item["Description"], item["Increment"], item["Reserve"]),
                         ("Floor lamp", "Tall; brass.", 10, 300))
        self.assertRegex(item["TimeToClose"], r"^(2 days, 23 hrs, 59 mins|3 days, 0 mins)$")

    def test_maximums_and_buy_it_now(self):
        created = self.auction_json("register", 1, 6, "Wall lamp", "10", "--soft-close", "5",
                                    "--buy-now", "90")
        item = created["ItemID"]
        first = self.auction_json("proxy", item, 2, "40")
        self.assertEqual((first["Leading"], first["Price"]), (True, 10))
        outbid = self.auction("proxy", item, 3, "25")
        self.assertEqual(outbid.returncode, 0, outbid.stderr)
        self.assertIn("outbid: the price is $26.00", outbid.stdout)
        low = self.auction("proxy", item, 3, "20")
        self.assertEqual((low.returncode, low.stderr), (3, "auction: maximum refused: The Maximum "
                                                        "($20.00) is less than your Maximum "
                                                        "($25.00)\n"))
        bought = self.auction_json("buy", item, 3)
        self.assertEqual(bought["Price"], 90)
        late = self.auction("buy", item, 2)
        self.assertEqual((late.returncode, late.stderr),
                         (3, "auction: not bought: The auction has closed.\n"))
        refused = self.auction("register", 1, 6, "Lamp", "10", "--buy-now", "5")
        self.assertEqual(refused.returncode, 3)
        self.assertIn("is less than the start price ($10.00).", refused.stderr)

    def test_service_errors_show_number_and_description(self):
        result = self.auction("register", 99, 6, "Lamp", 10)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "auction: error 10001 (Vendaro.Catalog): "
                         "The Contact that was specified is inValid.\n")
        as_json = run_auction("register", 1, 99, "Lamp", 10, db=self.dsn, json_output=True)
        error = json.loads(as_json.stdout)["error"]
        self.assertEqual((error["number"], error["description"], error["exit"]),
                         (10002, "The AuctionType that was specified is inValid.", 1))


@both_engines
class InitTest(EngineCase):
    SAMPLE = False

    def test_init_twice_fails_and_keeps_the_database(self):
        result = self.auction("init")
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr, r"^auction: error -3 \(Data\): .*already exists")
        self.assertEqual(self.auction_json("types"), [])
        self.assertEqual(self.auction("seed").returncode, 0)
        self.assertEqual(len(self.auction_json("items")), 5)

    def test_the_demo_needs_an_empty_database(self):
        result = run_auction("demo", db=self.dsn)
        self.assertEqual(result.returncode, 1)
        self.assertIn("the demo needs a database without the auction tables", result.stderr)


@both_engines
class DemoTest(unittest.TestCase):
    ENGINE = "SQLite"

    def test_demo_narrates_a_whole_auction(self):
        database = AuctionDatabase(self.ENGINE)
        self.addCleanup(database.close)
        result = run_auction("demo", db=database.dsn)
        self.assertEqual(result.returncode, 0, result.stderr)
        for text in ("refused - The Contact is the same as the Bidder.",
                     "refused - The Contact accountis closed.",
                     "refused - The auction has closed.",
                     "refused - The Amount Bid ($3,500.00) is less than the next Bid Price "
                     "($4,000.00)",
                     "Sold: bob@example.com (contact 2) wins the roadster with bid 6 at "
                     "$7,000.00"):
            self.assertIn(text, result.stdout)


class CommandLineTest(unittest.TestCase):

    def test_the_demo_lays_its_own_file_here(self):
        with tempfile.TemporaryDirectory() as folder:
            for run in range(2):  # a second run replaces the first one's file
                result = run_auction("demo", cwd=folder)
                self.assertEqual(result.returncode, 0, result.stderr)
            hint = re.search(r"Explore it further: (\S+) --db (\S+) item 6", result.stdout)
            self.assertEqual(os.path.realpath(hint[2]),
                             os.path.realpath(os.path.join(folder, "auction-demo.db")))
            self.assertEqual(subprocess.run([hint[1], "--db", hint[2], "item", "6"],
                                            capture_output=True)
                             .returncode, 0)

    def test_usage_errors_exit_with_2(self):
        cases = [["frobnicate"], ["bid", 1, 2], ["bid", "one", 2, 3], ["item", "1.5"],
                 ["items", "--all-descendants"], ["items", "--colour", "red"], [],
                 ["--db"]]
        for args in cases:
            with self.subTest(args=args):
                self.assertEqual(run_auction(*args).returncode, 2)

    def test_every_command_explains_itself(self):
        overview = run_auction("--help")
        self.assertEqual(overview.returncode, 0)
        commands = re.findall(r"^  (\w+)", overview.stdout.split("Options")[0], re.M)
        self.assertEqual(commands, ["init", "seed", "types", "items", "item", "register", "bid",
                                    "accept", "cancel", "settle", "contact", "demo", "proxy",
                                    "buy"])
        for command in commands:
            for args in ([command, "--help"], ["help", command]):
                with self.subTest(args=args):
                    result = run_auction(*args)
                    self.assertEqual(result.returncode, 0)
                    self.assertTrue(result.stdout.startswith("usage: auction [--db TEXT] "
                                                             "[--json] " + command))

    def test_without_a_database_it_says_to_run_init(self):
        with tempfile.TemporaryDirectory() as empty:
            result = run_auction("items", cwd=empty)
            self.assertEqual(result.returncode, 1)
            self.assertIn("run 'auction init'", result.stderr)
            self.assertEqual(run_auction("init", cwd=empty).returncode, 0)
            self.assertTrue(os.path.exists(os.path.join(empty, "auction.db")))
            self.assertEqual(run_auction("seed", cwd=empty).returncode, 0)
            self.assertEqual(run_auction("items", cwd=empty).returncode, 0)
            self.assertEqual(run_auction("--db", "auction.db", "types", cwd=empty).returncode, 0)


if __name__ == "__main__":
    unittest.main()
