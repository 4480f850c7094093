"""The stubs under the type checkers a script author runs: a script that uses
the typed classes the way scripts do, with one mistyped member name, gets
exactly that one error from mypy (Debian's)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import automation
from auction_fixture import foreign_env

STUBS = os.path.dirname(os.path.dirname(automation.__file__))

SCRIPT = '''\
import automation
from automation import dbapi

rs = automation.CreateObject("Data.Recordset")
rs.Open("SELECT 1 AS Email", "Provider=SQLite;Data Source=x.db")
count: int = rs.Fields.Count
field_type: int = rs.Fields("Email").Type
name: str = rs("Email").Name
size: int = rs["Email"].DefinedSize
with rs:
    rs.MoveNext()
item = automation.CreateObject("Vendaro.Auction").Catalog.GetItemData(1)
type_name: str = item.AuctionTypeName(False)
plain: str = item.AuctionTypeName
rows = dbapi.connect("x").cursor().execute("SELECT ?", (1,)).fetchall()
rs.MoveNxt()
'''
TYPO_LINE = SCRIPT.splitlines().index("rs.MoveNxt()") + 1


class TypeCheckerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.script = os.path.join(self.dir, "script.py")
        with open(self.script, "w") as f:
            f.write(SCRIPT)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def errors(self, output):
        return [line for line in output.splitlines() if re.search(r"\berror\b", line)]

    def test_mypy_finds_only_the_typo(self):
        try:
            import mypy  # noqa: F401
        except ImportError:
            if os.environ.get("CI") == "true":
                self.fail("mypy is needed under CI (python3-mypy)")
            self.skipTest("mypy is not importable from this interpreter")
        env = foreign_env(MYPYPATH=STUBS)
        result = subprocess.run(
            [sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", os.devnull,
             "--no-error-summary", self.script],
            capture_output=True, text=True, env=env, cwd=self.dir, timeout=300)
        errors = self.errors(result.stdout)
        self.assertEqual(len(errors), 1, result.stdout + result.stderr)
        self.assertIn(f"script.py:{TYPO_LINE}:", errors[0])
        self.assertIn('"Recordset" has no attribute "MoveNxt"', errors[0])


if __name__ == "__main__":
    unittest.main()
