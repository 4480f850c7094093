#!/usr/bin/env python3
"""Runs the benchmark suites and writes, besides their own tables, the ratio
of each measured benchmark to its baseline: a text table (ratios.txt) and one
SVG chart per suite, each bar a ratio with the baseline (1.0) and the target
drawn beside it.

    bench/charts.py [--build build] [--out DIR] [--postgres] [--suite NAME]...
    bench/charts.py --from-json DIR [--out DIR]

--postgres starts a throwaway PostgreSQL server (data/testing/pg-test-server.sh)
so that the suites measure PostgreSQL too. --from-json draws from the JSON
files an earlier run left (SUITE.json) without running anything.

Each suite's pairs are listed in RATIOS below: a new suite adds its own.
"""
import argparse
import html
import json
import os
import re
import subprocess
import sys

# Per suite: (measured, baseline, target, what). `measured` is a regular
# expression over benchmark names (options such as /repeats:5 removed);
# `baseline` is the baseline's name with the groups of the match filled in;
# `target` is the highest acceptable ratio, or None where only the ratio is
# reported.
RATIOS = {
    "DataAccess_bench": [
        (r"Fetch/(\w+)/recordset/(1000)", r"Fetch/\1/raw/\2", 1.2,
         "fetch of 1,000 rows into a disconnected recordset / the engine's own API"),
        (r"Fetch/(\w+)/recordset/(?!1000$)(\d+)", r"Fetch/\1/raw/\2", None,
         "fetch into a disconnected recordset / the engine's own API"),
        (r"Read/(\w+)/(\w+)/(\d+)", r"Fetch/\1/raw/\3", None,
         "fetch and read every value (fields, GetRows) / the engine's own API"),
        (r"Insert/(\w+)/recordset", r"Insert/\1/raw", None,
         "insert through a recordset / a prepared INSERT"),
    ],
    "Bidding_bench": [
        (r"MakeBid/(\w+)/(\d+)", r"MakeBid/\1/\2/raw", 3.0,
         "MakeBid / the same reads and writes by hand"),
        (r"AcceptBid/(\w+)/(\d+)", r"AcceptBid/\1/\2/raw", None,
         "AcceptBid with its settlement / by hand"),
        (r"MakeBid/(\w+)/100000", r"MakeBid/\1/1000", 1.2,
         "MakeBid on 100,000 bids / on 1,000"),
        (r"AcceptBid/(\w+)/100000", r"AcceptBid/\1/1000", 1.2,
         "AcceptBid on 100,000 bids / on 1,000"),
    ],
    "Catalog_bench": [
        (r"Expansion/(\w+)", r"RecursiveQuery/\1", None,
         "category expansion / one recursive query"),
    ],
    "adoUtils_bench": [
        (r"Datashape", r"TwoQueriesJoinedByHand", 1.5, "Datashape / two queries joined by hand"),
        (r"Clone", r"CopyFieldByField", 1.5, "Clone / a field-by-field copy"),
    ],
    "TextReading_bench": [
        (r"BM_ParseNumber", r"BM_BaselineFromChars", None, "numeric text / std::from_chars"),
        (r"BM_(ParseDate\w*)", r"BM_BaselineIcuParse", None, "date text / ICU's parser"),
        (r"BM_FormatShortDateAndTime", r"BM_BaselineIcuFormat", None, "date form / ICU's"),
    ],
    "LateBinding_bench": [
        (r"BM_(Invoke\w+)", r"BM_BaselineEarlyBound", None, "Invoke / the early-bound call"),
    ],
    "Utils_bench": [
        # A helper linear in its input shows about 2.
        (r"(\w+)/32767", r"\1/16383", None, "32,767 characters / 16,383"),
    ],
}

# Suites that are scripts printing their own ratio table ("label  value
# <= target" lines); each runs with Debian's interpreter, whose packages
# (python3-jellyfish) they compare with.
SCRIPTS = {"python_calls_bench": ["/usr/bin/python3", "python_calls_bench.py"]}
SCRIPT_RATIO = re.compile(r"^(?P<measured>.+?) / (?P<baseline>.+?)\s+(?P<value>\d+\.\d+)"
                          r"\s+<=\s*(?P<target>\d+(\.\d+)?)\s*$")

OPTION = re.compile(r"^(iterations|min_time|min_warmup_time|repeats|threads|real_time|"
                    r"process_time|manual_time)(:.*)?$")
TO_NANOSECONDS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def plain_name(run_name):
    """A benchmark's name without its run options ("Clone/repeats:5" is "Clone")."""
    return "/".join(part for part in run_name.split("/") if not OPTION.match(part))


def times(report):
    """{name: nanoseconds}: the median of repeated runs, else the single run."""
    singles, medians = {}, {}
    for b in report.get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        name = plain_name(b.get("run_name", b["name"]))
        value = b["real_time"] * TO_NANOSECONDS[b.get("time_unit", "ns")]
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = value
        else:
            singles.setdefault(name, value)
    singles.update(medians)
    return singles


def script_ratios(output):
    """The rows of a script suite's printed ratio table."""
    rows = []
    for line in output.splitlines():
        match = SCRIPT_RATIO.match(line.strip())
        if match:
            rows.append([match["measured"], match["baseline"], float(match["value"]),
                         float(match["target"]), line.strip()])
    return rows


def ratios(suite, report):
    """[(measured, baseline, ratio, target, what)] for the pairs the report holds."""
    if "ratios" in report:  # a script suite's own table
        return [tuple(row) for row in report["ratios"]]
    measured = times(report)
    rows = []
    for pattern, baseline_template, target, what in RATIOS.get(suite, []):
        for name in sorted(measured):
            match = re.fullmatch(pattern, name)
            if not match:
                continue
            baseline = match.expand(baseline_template)
            if baseline in measured and measured[baseline] > 0:
                rows.append((name, baseline, measured[name] / measured[baseline], target, what))
    return rows


def verdict(ratio, target):
    if target is None:
        return "reported"
    return "meets" if ratio <= target else "misses"


def svg_chart(suite, rows):
    """A horizontal bar per ratio; a dashed line at the baseline (1.0); a
    marker at each target."""
    left, right, row_height, top = 330, 90, 34, 46
    width = 900
    plot = width - left - right
    top_value = max([1.0] + [r[2] for r in rows] + [r[3] for r in rows if r[3]]) * 1.15
    height = top + row_height * len(rows) + 40

    def x(value):
        return left + plot * value / top_value

    colour = {"meets": "#3a9a4b", "misses": "#c8413b", "reported": "#6b7c93"}
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="12">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="10" y="22" font-size="15" font-weight="bold">%s: time over baseline</text>'
           % html.escape(suite)]
    for i, (name, baseline, ratio, target, what) in enumerate(rows):
        y = top + i * row_height
        out.append('<text x="%d" y="%d" text-anchor="end">%s</text>'
                   % (left - 8, y + 13, html.escape(name)))
        out.append('<text x="%d" y="%d" text-anchor="end" fill="#666" font-size="10">/ %s</text>'
                   % (left - 8, y + 25, html.escape(baseline)))
        out.append('<rect x="%d" y="%d" width="%.1f" height="18" fill="%s"><title>%s: %.2f</title>'
                   '</rect>' % (left, y + 4, x(ratio) - left, colour[verdict(ratio, target)],
                                html.escape(what), ratio))
        # Beside the bar, unless the target's marker stands just after it.
        label_x = x(ratio) + 4
        if target is not None and 0 <= x(target) - x(ratio) < 40:
            label_x = x(target) + 6
        out.append('<text x="%.1f" y="%d">%.2f</text>' % (label_x, y + 17, ratio))
        if target is not None:
            out.append('<line x1="%.1f" x2="%.1f" y1="%d" y2="%d" stroke="black" '
                       'stroke-width="2"/>' % (x(target), x(target), y, y + 26))
            out.append('<text x="%.1f" y="%d" font-size="10">target %.2g</text>'
                       % (x(target) + 3, y + 30, target))
    bottom = top + row_height * len(rows)
    out.append('<line x1="%.1f" x2="%.1f" y1="%d" y2="%d" stroke="#333" stroke-dasharray="4 3"/>'
               % (x(1.0), x(1.0), top - 6, bottom))
    out.append('<text x="%.1f" y="%d" text-anchor="middle" fill="#333">baseline 1.0</text>'
               % (x(1.0), bottom + 16))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def table(all_rows):
    lines = ["%-20s %-34s %-34s %7s %7s  %s" % ("suite", "measured", "baseline", "ratio",
                                                "target", "")]
    for suite, rows in all_rows:
        for name, baseline, ratio, target, _ in rows:
            lines.append("%-20s %-34s %-34s %7.2f %7s  %s" % (
                suite, name, baseline, ratio, "-" if target is None else "%.2f" % target,
                verdict(ratio, target)))
    return "\n".join(lines) + "\n"


def run_suite(build, suite, json_path):
    """Runs one suite, its own table on the terminal, its results into JSON."""
    if suite in SCRIPTS:
        interpreter, script = SCRIPTS[suite]
        here = os.path.dirname(os.path.abspath(__file__))
        output = subprocess.run([interpreter, os.path.join(here, script), "--build", build],
                                check=True, capture_output=True, text=True).stdout
        print(output, end="")
        with open(json_path, "w") as f:
            json.dump({"ratios": script_ratios(output)}, f, indent=1)
        return
    subprocess.run([os.path.join(build, "bin", suite), "--benchmark_out=" + json_path,
                    "--benchmark_out_format=json"], check=True)


def write(out_dir, reports):
    all_rows = []
    for suite in sorted(reports):
        rows = ratios(suite, reports[suite])
        if not rows:
            continue
        all_rows.append((suite, rows))
        with open(os.path.join(out_dir, suite + ".svg"), "w") as f:
            f.write(svg_chart(suite, rows))
    text = table(all_rows)
    with open(os.path.join(out_dir, "ratios.txt"), "w") as f:
        f.write(text)
    return text


def with_postgres(source_dir, build):
    """Starts the throwaway server where the test fixture keeps its connection
    info (some suites read that file, others DATA_BENCH_PG); returns the info
    and a stop function. Not while the tests run."""
    script = os.path.join(source_dir, "data", "testing", "pg-test-server.sh")
    info_file = os.path.join(build, "pgtest", "conninfo")
    subprocess.run([script, "start", info_file], check=True)
    with open(info_file) as f:
        info = f.readline().strip()
    return info, lambda: subprocess.run([script, "stop", info_file], check=False)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the build folder (default build)")
    parser.add_argument("--out", help="where to write (default BUILD/bench-charts)")
    parser.add_argument("--suite", action="append", help="run only this suite (repeatable)")
    parser.add_argument("--postgres", action="store_true", help="measure PostgreSQL too")
    parser.add_argument("--from-json", help="draw from SUITE.json files in this folder")
    args = parser.parse_args(argv)
    out_dir = args.out or os.path.join(args.build, "bench-charts")
    os.makedirs(out_dir, exist_ok=True)

    reports = {}
    if args.from_json:
        for name in sorted(os.listdir(args.from_json)):
            if name.endswith(".json"):
                with open(os.path.join(args.from_json, name)) as f:
                    reports[name[:-len(".json")]] = json.load(f)
    else:
        source_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        bin_dir = os.path.join(args.build, "bin")
        suites = args.suite or sorted(
            [n for n in os.listdir(bin_dir) if n.endswith("_bench")] + list(SCRIPTS))
        stop = None
        if args.postgres:
            os.environ["DATA_BENCH_PG"], stop = with_postgres(source_dir, args.build)
        try:
            for suite in suites:
                path = os.path.join(out_dir, suite + ".json")
                run_suite(args.build, suite, path)
                with open(path) as f:
                    reports[suite] = json.load(f)
        finally:
            if stop:
                stop()
    print(write(out_dir, reports), end="")
    print("Charts in " + out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
