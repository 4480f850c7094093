"""The auction command-line tool against SQLite and PostgreSQL, on the sample
data: every command, its tables and JSON, its exit codes and its errors."""
import datetime
import json
import os
import re
import shutil
import sqlite3
import subprocess
import tempfile
import unicodedata
import unittest

from auction_testing import AUCTION, AuctionDatabase, EngineCase, both_engines, run_auction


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

    def test_amounts_beyond_currency_still_list(self):
        # Rows written before the service refused such amounts, or by another program.
        self.database.execute("UPDATE AuctionItems SET Price=1e20 WHERE ItemID=3; "
                              "UPDATE AuctionItems SET CurrentPrice=-1e20 WHERE ItemID=1; "
                              "UPDATE AuctionBids SET Amount=1e20 WHERE ItemID=1 AND Amount=47")
        huge = "$100,000,000,000,000,000,000.00"
        for args, shown in ((["items"], [huge, "($100,000,000,000,000,000,000.00)", "$4,200.00"]),
                            (["item", 1], ["Price          (" + huge + ")", "  " + huge + "  "]),
                            (["item", 3], ["Price          " + huge])):
            with self.subTest(args=args):
                result = self.auction(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                for text in shown:
                    self.assertIn(text, result.stdout)
        self.assertEqual(self.auction_json("item", 3)["Price"], 1e20)

    def test_contact_by_number_and_by_email(self):
        by_number = self.auction_json("contact", 3)
        by_email = self.auction_json("contact", "pat.o'brien@example.com")
        self.assertEqual(by_number, by_email)
        self.assertEqual(by_number["Email"], "pat.o'brien@example.com")
        self.assertEqual(self.auction_json("contact", 4)["Closed"], True)

    def test_missing_things_exit_with_4(self):
        cases = [
            (["item", 99], "no item 99"),
            (["contact", 99], "no contact 99"),
            (["contact", "nobody@example.com"], "no contact nobody@example.com"),
            (["accept", 99, 1], "no bid 99"),
            (["cancel", 99, 1], "no bid 99"),
            (["settle", 99], "no item 99"),
            (["accept", 3, 99], "no contact 99"),
            (["cancel", 3, 99], "no contact 99"),
            (["bid", 99, 3, 10], "bid refused: The Item '99' was not found."),
            (["bid", 1, 99, 1000], "bid refused: The Contact '99' was not found."),
            (["register", 99, 7, "Lamp", 10],
             "error 10001 (Vendaro.Catalog): The Contact that was specified is inValid."),
            (["register", 1, 99, "Lamp", 10],
             "error 10002 (Vendaro.Catalog): The AuctionType that was specified is inValid."),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.auction(*args)
                self.assertEqual(result.returncode, 4, result.stderr)
                self.assertEqual(result.stderr, "auction: " + message + "\n")
                as_json = run_auction(*args, db=self.dsn, json_output=True)
                self.assertEqual((as_json.returncode, as_json.stdout), (4, ""))
                self.assertEqual(json.loads(as_json.stderr)["error"]["exit"], 4)

    def test_json_has_one_shape_per_kind(self):
        item = self.auction_json("item", 1)
        listed = self.auction_json("items")
        self.assertIsInstance(listed, list)
        self.assertIsInstance(item["Bids"], list)
        self.assertIsInstance(self.auction_json("contact", 1), dict)
        # Dates are ISO 8601 with the offset of the local time they are in.
        offset = run_auction("item", 1, db=self.dsn, json_output=True,
                             env={"TZ": "IST-5:30"})
        closes = json.loads(offset.stdout)["Closes"]
        self.assertRegex(closes, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+05:30$")
        for entry in listed + item["Bids"]:
            stamp = entry.get("Closes") or entry.get("TimeStamp")
            self.assertIsNotNone(datetime.datetime.fromisoformat(stamp).utcoffset())

    def test_the_samples_open_items_close_within_two_weeks(self):
        now = datetime.datetime.now().astimezone()
        for entry in self.auction_json("items"):
            closes = datetime.datetime.fromisoformat(entry["Closes"])
            with self.subTest(item=entry["ItemID"]):
                if entry["IsClosed"]:
                    self.assertLess(closes, now)
                else:
                    self.assertLess(now, closes)
                    self.assertLess(closes, now + datetime.timedelta(days=15))
        # Bids moved with their items: none is placed after the item closes.
        for bid in self.auction_json("item", 1)["Bids"]:
            self.assertLess(datetime.datetime.fromisoformat(bid["TimeStamp"]), now)

    def test_numbers_out_of_range_are_usage_errors(self):
        cases = [(["item", "99999999999"], "ITEM 99999999999 is out of range"),
                 (["bid", 1, 2, "1e400"], "AMOUNT must be an amount, not '1e400'"),
                 (["register", 2, 6, "Lamp", "1e400"], "PRICE must be an amount")]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.auction(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr)


@both_engines
class BiddingTest(EngineCase):

    def bid(self, item, contact, amount):
        return self.auction("bid", item, contact, amount)

    def test_refused_bids_print_the_services_reason_and_exit_3(self):
        cases = [
            (1, 1, 100, "The Contact is the same as the Bidder."),
            (4, 2, 500, "The auction has closed."),
            (1, 4, 100, "The Contact accountis closed."),
            (1, 2, 47.5, "The Amount Bid ($47.50) is less than the next Bid Price ($48.00)"),
        ]
        for item, contact, amount, problem in cases:
            with self.subTest(problem=problem):
                result = self.bid(item, contact, amount)
                self.assertEqual(result.returncode, 3)
                self.assertEqual(result.stderr, "auction: bid refused: " + problem + "\n")
        refused = run_auction("bid", 1, 1, 100, db=self.dsn, json_output=True)
        self.assertEqual((refused.returncode, json.loads(refused.stdout)),
                         (3, {"refused": "The Contact is the same as the Bidder."}))

    def test_a_bid_placed_accepted_and_settled_wins(self):
        placed = self.auction_json("bid", 1, 3, 60)
        self.assertEqual(list(placed), ["BidID"])
        bid = placed["BidID"]
        self.assertEqual(self.auction("accept", bid, 2).returncode, 3)  # not Bob's bid
        refused = run_auction("accept", bid, 2, db=self.dsn, json_output=True)
        self.assertEqual(json.loads(refused.stdout),
                         {"refused": "bid %d was not accepted: it is not contact 2's bid" % bid})
        accepted = self.auction_json("accept", bid, 3)
        self.assertEqual((accepted["Price"], accepted["NumBids"], accepted["NextBidAmount"]),
                         (60, 3, 61))
        again = self.auction("accept", bid, 3)
        self.assertIn("already accepted", again.stdout)
        self.assertIn("with 3 accepted bids, next bid", again.stdout)
        settled = self.auction_json("settle", 1)
        self.assertEqual([(w["BidID"], w["ContactID"], w["Amount"]) for w in settled["Winners"]],
                         [(bid, 3, 60)])
        text = self.auction("settle", 1).stdout
        self.assertRegex(text, r"1 winning bid\n\n.*\n.*\n\s*%d\s+3\s+\$60\.00 .* yes\n" % bid)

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
        # One accepted bid is counted in the singular.
        bid = self.auction_json("bid", created["ItemID"], 1, 250)["BidID"]
        self.assertIn("with 1 accepted bid, next bid", self.auction("accept", bid, 1).stdout)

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

    def test_service_errors_show_number_source_and_description(self):
        as_json = run_auction("register", 1, 99, "Lamp", 10, db=self.dsn, json_output=True)
        self.assertEqual(as_json.stdout, "")
        self.assertEqual(json.loads(as_json.stderr),
                         {"error": {"number": 10002, "source": "Vendaro.Catalog",
                                    "description": "The AuctionType that was specified is "
                                                   "inValid.", "exit": 4}})

    def test_names_cannot_reach_the_terminal_raw(self):
        name = "Lamp\x1b[2J\x1b]0;owned\x07\u009b31m\n日本の灯"
        item_id = self.auction_json("register", 2, 7, name, 10,
                                    "--description", "two\nlines\x1b[0m")["ItemID"]
        self.assertEqual(self.auction_json("item", item_id)["Name"], name)  # JSON keeps it
        for args in (["items"], ["item", item_id], ["register", 2, 7, name, 10]):
            with self.subTest(args=args):
                out = self.auction(*args).stdout
                self.assertFalse(re.search(r"[\x00-\x08\x0b-\x1f\x7f-\x9f]", out), out)
        shown = self.auction("item", item_id).stdout
        self.assertIn("Lamp\\x1b[2J\\x1b]0;owned\\x07\\u009b31m\\n日本の灯", shown)
        self.assertIn("two\\nlines\\x1b[0m", shown)

        def width(text):
            return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)
        lines = self.auction("items").stdout.splitlines()
        # Every row's "Next bid" column ends in the same terminal column.
        ends = {width(line[:line.index("$", line.index("$") + 1)]) + len(
            re.match(r"\$[\d,.]+", line[line.index("$", line.index("$") + 1):])[0])
            for line in lines[2:]}
        self.assertEqual(len(ends), 1, "\n".join(lines))


@both_engines
class InitTest(EngineCase):
    SAMPLE = False

    def test_init_and_seed_twice_say_so_and_keep_the_database(self):
        result = self.auction("init")
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr, r"^auction: the .* is already initialised: ")
        self.assertEqual(self.auction_json("types"), [])
        self.assertEqual(self.auction("seed").returncode, 0)
        result = self.auction("seed")
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr, r"^auction: the .* is already seeded: ")
        self.assertEqual(len(self.auction_json("items")), 5)

    def test_a_database_without_the_tables_says_to_run_init(self):
        empty = AuctionDatabase(self.ENGINE)
        self.addCleanup(empty.close)
        if self.ENGINE == "SQLite":
            sqlite3.connect(os.path.join(empty.dir.name, "auction.db")).close()
        for command in ("items", "seed", "types"):
            with self.subTest(command=command):
                result = run_auction(command, db=empty.dsn)
                self.assertEqual(result.returncode, 1)
                self.assertIn("run 'auction init'", result.stderr)
                self.assertNotIn("SELECT", result.stderr)

    def test_the_demo_needs_an_empty_database(self):
        result = run_auction("demo", db=self.dsn)
        self.assertEqual(result.returncode, 1)
        self.assertIn("the demo needs a database without the auction tables", result.stderr)


class LibpqKeywordFormTest(EngineCase):
    ENGINE = "PostgreSQL"

    def test_libpq_keywords_name_a_postgresql_database(self):
        for args in (["--db", self.database.keyword_dsn], []):
            with self.subTest(args=args):
                env = {} if args else {"AUCTION_DB": self.database.keyword_dsn}
                result = run_auction(*args, "--json", "items", env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(len(json.loads(result.stdout)), 5)


@both_engines
class DemoTest(unittest.TestCase):
    ENGINE = "SQLite"

    def test_demo_narrates_a_whole_auction(self):
        database = AuctionDatabase(self.ENGINE)
        self.addCleanup(database.close)
        result = run_auction("demo", db=database.dsn)
        self.assertEqual(result.returncode, 0, result.stderr)
        hint = re.search(r"Explore it further: \S+ --db (.+) item (\d+)$", result.stdout, re.M)
        self.assertIsNotNone(hint, result.stdout)
        self.assertEqual(subprocess.run(hint[0].split(": ", 1)[1], shell=True,
                                        capture_output=True).returncode, 0)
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
        cases = [(["frobnicate"], "unknown command frobnicate"),
                 (["bid", 1, 2], "bid needs AMOUNT (usage: auction [--db TEXT] [--json] bid "
                                 "ITEM CONTACT AMOUNT)"),
                 (["register", 1], "register needs TYPE NAME PRICE"),
                 (["item", 1, 2], "item takes 1 argument, not 2"),
                 (["bid", "one", 2, 3], "ITEM must be a whole number"),
                 (["item", "1.5"], "ITEM must be a whole number"),
                 (["items", "--all-descendants"], "--all-descendants needs --type"),
                 (["items", "--colour", "red"], "unknown option --colour for items"),
                 (["items", "--json=yes"], "--json takes no value"),
                 ([], "no command given"), (["--db"], "--db needs a value"),
                 (["--db=", "items"], "--db needs a value")]
        for args, message in cases:
            with self.subTest(args=args):
                result = run_auction(*args)
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertIn(message, result.stderr)
                as_json = run_auction("--json", *args)
                self.assertEqual(json.loads(as_json.stderr)["error"]["exit"], 2)

    def test_version_and_options_with_equals(self):
        version = run_auction("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^auction \d+\.\d+\.\d+\n$")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "eq.db")
            self.assertEqual(run_auction("--db=" + path, "init").returncode, 0)
            self.assertEqual(run_auction("seed", "--db=" + path).returncode, 0)
            items = json.loads(run_auction("--db=" + path, "--json", "items", "--type=7").stdout)
            self.assertEqual(sorted(i["ItemID"] for i in items), [1, 5])

    def test_the_data_source_comes_from_AUCTION_DB_unless_db_is_given(self):
        with tempfile.TemporaryDirectory() as folder:
            env_db, flag_db = (os.path.join(folder, name) for name in ("env.db", "flag.db"))
            env = {"AUCTION_DB": "Provider=SQLite;Data Source=" + env_db}
            for args in (["init"], ["seed"]):
                self.assertEqual(run_auction(*args, cwd=folder, env=env).returncode, 0)
            self.assertTrue(os.path.exists(env_db))
            self.assertFalse(os.path.exists(os.path.join(folder, "auction.db")))
            self.assertEqual(len(json.loads(run_auction("items", json_output=True, cwd=folder,
                                                        env=env).stdout)), 5)
            self.assertEqual(run_auction("init", db=flag_db, env=env).returncode, 0)
            self.assertEqual(json.loads(run_auction("items", db=flag_db, json_output=True,
                                                    env=env).stdout), [])

    def test_a_password_on_the_command_line_draws_a_warning(self):
        nowhere = "/nonexistent-auction-socket"
        cases = [
            ("Provider=PostgreSQL;Host=%s;User ID=ann;Password=s3cret" % nowhere, True),
            ("Provider=PostgreSQL;Host=%s;uid=ann; PWD = s3cret" % nowhere, True),
            ("postgresql://ann:s3cret@localhost/auction?host=%s" % nowhere, True),
            ("host=%s user=ann password=s3cret dbname=auction" % nowhere, True),
            ("postgresql://ann@localhost/auction?host=%s" % nowhere, False),
            ("host=%s user=ann dbname=auction passfile=/tmp/pgpass" % nowhere, False),
            ("Provider=PostgreSQL;Host=%s;User ID=password" % nowhere, False),
        ]
        for text, warned in cases:
            with self.subTest(text=text):
                result = run_auction("types", db=text)
                self.assertNotEqual(result.returncode, 0)
                warning = [line for line in result.stderr.splitlines() if "warning" in line]
                self.assertEqual(len(warning), 1 if warned else 0, result.stderr)
                if warned:
                    self.assertIn("AUCTION_DB", warning[0])
                    self.assertIn("passfile", warning[0])
                    self.assertNotIn("s3cret", result.stderr)
        quiet = run_auction("types", env={"AUCTION_DB": cases[0][0]})
        self.assertNotIn("warning", quiet.stderr)

    def test_bash_completes_commands_and_options(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "completion",
                              "auction.bash")
        cases = [(["re"], {"register"}), (["bid", "--"], {"--db", "--json", "--help", "--version"}),
                 (["items", "--t"], {"--type"}), (["--json", "it"], {"item", "items"}),
                 (["help", "se"], {"seed", "settle"}), (["item", "1"], set())]
        for words, expected in cases:
            with self.subTest(words=words):
                line = " ".join([AUCTION] + words)
                program = ('source "%s"; COMP_WORDS=(%s); COMP_CWORD=%d; _auction; '
                           'printf "%%s\\n" "${COMPREPLY[@]}"' % (script, line, len(words)))
                result = subprocess.run(["bash", "-c", program], capture_output=True, text=True)
                self.assertEqual(set(result.stdout.split()), expected, result.stderr)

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
                    self.assertTrue(result.stdout.startswith("Usage: auction [--db TEXT] "
                                                             "[--json] " + command))

    def test_an_sqlite_file_is_whole_after_every_command(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "w.db")
            for args in (["init"], ["seed"], ["register", 2, 7, "Lamp", 10], ["items"]):
                result = run_auction(*args, db=path)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertFalse(os.path.exists(path + "-wal"), args)
            shutil.copy(path, os.path.join(folder, "copy.db"))
            copy = sqlite3.connect(os.path.join(folder, "copy.db"))
            self.assertEqual(copy.execute("SELECT MAX(ItemID), COUNT(*) FROM AuctionItems")
                             .fetchone(), (6, 6))
            copy.close()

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
