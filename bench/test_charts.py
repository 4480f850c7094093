"""The benchmark charts from made-up results: which runs pair with which
baseline, what the ratio is read from, and that each suite's chart is a
well-formed SVG with a bar per ratio. No benchmark is run and no time is
judged."""
import json
import os
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import charts


def run(name, real_time, unit="ns", aggregate=None):
    entry = {"name": name + ("_" + aggregate if aggregate else ""), "run_name": name,
             "run_type": "aggregate" if aggregate else "iteration", "real_time": real_time,
             "time_unit": unit}
    if aggregate:
        entry["aggregate_name"] = aggregate
    return entry


class ChartsTest(unittest.TestCase):

    def test_pairs_and_ratios(self):
        reports = {
            "Bidding_bench": {"benchmarks": [
                run("MakeBid/SQLite/1000", 60, "us"), run("MakeBid/SQLite/1000/raw", 20, "us"),
                run("MakeBid/SQLite/100000", 0.072, "ms"),
                run("MakeBid/SQLite/100000/raw", 21000),
                run("AcceptBid/SQLite/1000/iterations:600", 90, "us"),
                run("AcceptBid/SQLite/1000/raw/iterations:600", 45, "us"),
            ]},
            "adoUtils_bench": {"benchmarks": [
                # The median of repetitions, not their mean, and units converted.
                run("Datashape/repeats:5", 9.0, "ms", "mean"),
                run("Datashape/repeats:5", 8.0, "ms", "median"),
                run("TwoQueriesJoinedByHand/repeats:5", 4000, "us", "median"),
                run("Clone/repeats:5", 1.0, "ms", "median"),  # no baseline in the run
            ]},
        }
        got = {(suite, m, b): (round(r, 3), t)
               for suite, report in reports.items()
               for m, b, r, t, _ in charts.ratios(suite, report)}
        self.assertEqual(got, {
            ("Bidding_bench", "MakeBid/SQLite/1000", "MakeBid/SQLite/1000/raw"): (3.0, 3.0),
            ("Bidding_bench", "MakeBid/SQLite/100000", "MakeBid/SQLite/100000/raw"):
                (3.429, 3.0),
            ("Bidding_bench", "MakeBid/SQLite/100000", "MakeBid/SQLite/1000"): (1.2, 1.2),
            ("Bidding_bench", "AcceptBid/SQLite/1000", "AcceptBid/SQLite/1000/raw"): (2.0, None),
            ("adoUtils_bench", "Datashape", "TwoQueriesJoinedByHand"): (2.0, 1.5),
        })
        self.assertEqual([charts.verdict(r, t) for r, t in ((3.0, 3.0), (3.01, 3.0), (9, None))],
                         ["meets", "misses", "reported"])

    def test_a_script_suites_printed_ratios(self):
        output = ("case            ns/call\nu.SoundsLike(w)     427\n\n"
                  "ratio                          value    target\n"
                  "late-bound call / baseline      0.50    <= 1.2\n"
                  "CreateObject / late-bound call  3.45    <= 3.0\n")
        rows = charts.ratios("python_calls_bench", {"ratios": charts.script_ratios(output)})
        self.assertEqual([(m, b, r, t, charts.verdict(r, t)) for m, b, r, t, _ in rows], [
            ("late-bound call", "baseline", 0.5, 1.2, "meets"),
            ("CreateObject", "late-bound call", 3.45, 3.0, "misses"),
        ])

    def test_writes_a_table_and_one_svg_per_suite(self):
        report = {"benchmarks": [run("Fetch/SQLite/recordset/1000", 110),
                                 run("Fetch/SQLite/raw/1000", 100),
                                 run("Insert/SQLite/recordset", 30),
                                 run("Insert/SQLite/raw", 20),
                                 run("Fetch/SQLite/raw/1", 5)]}
        with tempfile.TemporaryDirectory() as results, tempfile.TemporaryDirectory() as out:
            with open(os.path.join(results, "DataAccess_bench.json"), "w") as f:
                json.dump(report, f)
            with open(os.path.join(results, "Unknown_bench.json"), "w") as f:
                json.dump(report, f)
            self.assertEqual(charts.main(["--from-json", results, "--out", out]), 0)
            self.assertEqual(sorted(os.listdir(out)), ["DataAccess_bench.svg", "ratios.txt"])
            svg = ElementTree.parse(os.path.join(out, "DataAccess_bench.svg")).getroot()
            bars = svg.findall("{http://www.w3.org/2000/svg}rect")[1:]  # after the background
            self.assertEqual([bar.get("fill") for bar in bars], ["#3a9a4b", "#6b7c93"])
            with open(os.path.join(out, "ratios.txt")) as f:
                lines = f.read().splitlines()
            self.assertRegex(lines[1], r"^DataAccess_bench\s+Fetch/SQLite/recordset/1000\s+"
                                       r"Fetch/SQLite/raw/1000\s+1\.10\s+1\.20\s+meets$")


if __name__ == "__main__":
    unittest.main()
