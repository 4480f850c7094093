"""A script run against an installed copy: the module, the registry and every
library it loads must be the prefix's.

    check_installed.py PREFIX
"""
import os
import sys

import automation

OURS = ("libautomation.", "libdata.", "libvendaro.", "libkestrum.")


def inside(path, prefix):
    return os.path.realpath(path).startswith(os.path.realpath(prefix) + os.sep)


def main(prefix):
    problems = []
    for path in (automation.__file__, automation.registry_path()):
        if not inside(path, prefix):
            problems.append("outside the prefix: " + path)
    words = automation.CreateObject("Kestrum.Utils").English(1234.56)
    version = automation.CreateObject("Vendaro.Auction").Version
    print(words)
    print(version)
    if words != "one thousand two hundred thirty-four and 56/100" or version != "1.1.9":
        problems.append("unexpected results")
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line[line.find("/"):].strip() if "/" in line else ""
            if os.path.basename(path).startswith(OURS) and not inside(path, prefix):
                problems.append("loaded from outside the prefix: " + path)
    for problem in sorted(set(problems)):
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
