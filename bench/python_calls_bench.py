"""The cost of a late-bound call from Python, against a direct C-extension call.

Runs with Debian's own interpreter, where python3-jellyfish is importable:

    /usr/bin/python3 bench/python_calls_bench.py --build build [--allocations]

The baseline is jellyfish.soundex(w) on the same words. Measured, each as the
best of several rounds: u.SoundsLike(w) on a Kestrum.Utils object (attribute
look-up included), the same through a bound method kept in a variable, a
property get (a.Version on a Vendaro.Auction) and CreateObject("Kestrum.Utils")
with its library already loaded. The ratios are printed with their targets.

--allocations reruns the script with build/lib/libmalloc_count.so preloaded
and prints the heap allocations (malloc, calloc, realloc) per call.

--callgrind counts instructions per call under callgrind for the late-bound
call and the baseline, and the baseline's cost of building its deprecation
warning (everything under PyErr_WarnFormat, which jellyfish's 'u' argument
format calls on every call): the late-bound call is then also compared with
a warning-free C-extension call, the baseline less that cost.

For instruction counts, run one case under callgrind at two call counts and
divide the difference in instructions by the difference in calls:

    valgrind --tool=callgrind --callgrind-out-file=/dev/null \\
        /usr/bin/python3 bench/python_calls_bench.py --build build --case late --calls 20000
"""

import argparse
import ctypes
import os
import re
import subprocess
import sys
import time
import warnings

WORDS = ["Robert", "Rupert", "Ashcraft", "Tymczak", "Pfister", "Gutierrez", "Honeyman", "Lee"]
PRELOADED = "AUTOMATION_BENCH_PRELOADED"


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the build folder (default: build)")
    parser.add_argument("--rounds", type=int, default=7, help="rounds per case; the best counts")
    parser.add_argument("--calls", type=int, default=200000, help="calls per round")
    parser.add_argument("--allocations", action="store_true",
                        help="count heap allocations per call (preloads a counting malloc)")
    parser.add_argument("--case", help="only run this case, --calls times (for callgrind)")
    parser.add_argument("--callgrind", action="store_true",
                        help="also count instructions per call under callgrind")
    return parser.parse_args()


def cases(automation, jellyfish):
    utils = automation.CreateObject("Kestrum.Utils")
    auction = automation.CreateObject("Vendaro.Auction")
    sounds_like = utils.SoundsLike
    soundex = jellyfish.soundex
    create = automation.CreateObject
    # Each runs `rounds` passes over the words; the loops are the same shape,
    # so their own cost is the same in every case.
    def baseline(rounds):
        for _ in range(rounds):
            for w in WORDS:
                soundex(w)

    def late(rounds):
        for _ in range(rounds):
            for w in WORDS:
                utils.SoundsLike(w)

    def bound(rounds):
        for _ in range(rounds):
            for w in WORDS:
                sounds_like(w)

    def prop(rounds):
        for _ in range(rounds):
            for w in WORDS:
                auction.Version

    def create_object(rounds):
        for _ in range(rounds):
            for w in WORDS:
                create("Kestrum.Utils")

    return {"baseline": baseline, "late": late, "bound": bound, "property": prop,
            "create": create_object}


def time_per_call(run, calls):
    passes = max(1, calls // len(WORDS))
    run(max(1, passes // 10))  # warm up: caches, attribute look-ups
    start = time.perf_counter_ns()
    run(passes)
    return (time.perf_counter_ns() - start) / (passes * len(WORDS))


def allocations_per_call(run, calls):
    count = ctypes.CDLL(None).malloc_count
    count.restype = ctypes.c_long
    passes = max(1, calls // len(WORDS))
    run(1)
    before = count()
    run(passes)
    return (count() - before) / (passes * len(WORDS))


def instructions_per_call(args, case, only=None):
    """Instructions per call of `case` under callgrind: the difference between
    two call counts, so that start-up cancels out; `only` counts just what
    runs inside that function."""
    counts = []
    for calls in (20000, 60000):
        command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]
        if only:
            command.append("--toggle-collect=" + only)
        command += [sys.executable, os.path.abspath(__file__), "--build", args.build,
                    "--case", case, "--calls", str(calls)]
        result = subprocess.run(command, capture_output=True, text=True, check=True)
        counts.append(int(re.search(r"Collected : (\d+)", result.stderr).group(1)))
    return (counts[1] - counts[0]) / 40000


def main():
    args = arguments()
    build = os.path.abspath(args.build)
    counter = os.path.join(build, "lib", "libmalloc_count.so")
    if args.allocations and os.environ.get(PRELOADED) != "1":
        if not os.path.exists(counter):
            sys.exit(f"{counter} is missing; build the target malloc_count first")
        env = dict(os.environ, LD_PRELOAD=counter, **{PRELOADED: "1"})
        os.execve(sys.executable, [sys.executable] + sys.argv, env)

    sys.path.insert(0, os.path.join(build, "python"))
    # jellyfish parses its argument with a deprecated format and warns about
    # it; the warning is filtered, as a script author would.
    warnings.simplefilter("ignore", DeprecationWarning)
    import automation
    import jellyfish

    runs = cases(automation, jellyfish)
    if args.case:
        runs[args.case](max(1, args.calls // len(WORDS)))
        return

    # Rounds alternate between the cases, so that a busy spell of the machine
    # hits them alike.
    best = {name: None for name in runs}
    for _ in range(args.rounds):
        for name, run in runs.items():
            t = time_per_call(run, args.calls // (10 if name == "create" else 1))
            best[name] = t if best[name] is None else min(best[name], t)

    print(f"{'case':<44}{'ns/call':>10}")
    labels = {
        "baseline": "jellyfish.soundex(w)  [baseline]",
        "late": "u.SoundsLike(w)",
        "bound": "f(w), f = u.SoundsLike",
        "property": "a.Version",
        "create": 'CreateObject("Kestrum.Utils")',
    }
    for name, label in labels.items():
        print(f"{label:<44}{best[name]:>10.0f}")
    print()
    print(f"{'ratio':<44}{'value':>10}{'target':>10}")
    ratios = [
        ("late-bound call / baseline", best["late"] / best["baseline"], "<= 1.2"),
        ("kept bound method / baseline", best["bound"] / best["baseline"], "<= 1.0"),
        ("property get / baseline", best["property"] / best["baseline"], "<= 0.8"),
        ("CreateObject / late-bound call", best["create"] / best["late"], "<= 3.0"),
    ]
    for label, value, target in ratios:
        print(f"{label:<44}{value:>10.2f}{target:>10}")

    if args.callgrind:
        late = instructions_per_call(args, "late")
        baseline = instructions_per_call(args, "baseline")
        warning = instructions_per_call(args, "baseline", only="PyErr_WarnFormat")
        print()
        print(f"{'instructions per call':<44}{'count':>10}")
        print(f"{'u.SoundsLike(w)':<44}{late:>10.0f}")
        print(f"{'jellyfish.soundex(w)':<44}{baseline:>10.0f}")
        print(f"{'  of which its deprecation warning':<44}{warning:>10.0f}")
        print(f"{'late-bound call / warning-free baseline':<44}"
              f"{late / (baseline - warning):>10.2f}{'<= 1.2':>10}")

    if os.environ.get(PRELOADED) == "1":
        print()
        print(f"{'heap allocations per call':<44}{'count':>10}")
        for name, label in labels.items():
            calls = args.calls // (10 if name == "create" else 1)
            print(f"{label:<44}{allocations_per_call(runs[name], calls):>10.2f}")


if __name__ == "__main__":
    main()
