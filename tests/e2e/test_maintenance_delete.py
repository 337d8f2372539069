"""Code deletions end to end: the built program under tmux over a code table
holding the four real distribution files. (U)tilities, (D)elete, entry 4
(V codes and E800-E999) with its size display, "Y" at "Continue (Y/N):",
the pack and the index rebuild, back to the UTILITIES menu and out. The table
on disk is compared with model.py's rows: the records left (the E000-E030
activity codes among them) in code order, no work file left behind.
"""

import os
import shutil
import tempfile
import unittest

from model import ASC_FILES, load_distribution
from tmux_driver import Tmux, build_dir, run_tests, shared_data
from test_search_flow import quit_from_utilities, read_dbf, write_installation

KORVALEX = os.path.join(build_dir(), "korvalex")


def removed_by_4(code):
    c = code.strip()
    return c.startswith("V") or (c.startswith("E") and int(c[1:4]) >= 800)


class MaintenanceDelete(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(KORVALEX):
            self.skipTest("korvalex is not built")
        rows = load_distribution(shared_data())
        self.rows = rows
        self.dir = tempfile.mkdtemp(prefix="kx_maint_delete_")
        write_installation(self.dir, rows)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_range_four_through_the_menus(self):
        with Tmux(80, 25) as t:
            t.start([KORVALEX], cwd=self.dir, env={"KORVALEX_DRIVE_C": self.dir})
            t.wait_for("IS DATE CORRECT (Y/N).", timeout=30)
            t.send("Enter")
            t.wait_for("MASTER MENU", timeout=120)
            t.send("u")
            t.wait_for("UTILITIES")
            t.send("d")
            t.wait_for("< CODE DELETIONS >")
            self.assertEqual(t.screen()[14][28:39], "& E800-E999")
            t.send("4")
            t.wait_for("Continue (Y/N):", row=24)
            self.assertEqual(t.screen()[20][35:45], "C:ICD9.DBF")
            self.assertEqual(t.screen()[21][45:56], "  1,560,430")
            t.type("y")
            t.send("Enter")
            t.wait_for("UTILITIES", timeout=120)
            t.wait_gone("< CODE DELETIONS >", timeout=30)
            self.assertEqual(quit_from_utilities(t), 0)

        got = [(r["CODE"], r["R_NO"], r["DESC"]) for r in read_dbf(os.path.join(self.dir, "ICD9.DBF"))]
        live = [(i, c, r, d) for i, (c, r, d) in enumerate(self.rows) if not removed_by_4(c)]
        live.sort(key=lambda x: ((x[1].ljust(6) + x[2]).encode("cp437"), x[0]))
        want = [(c.strip(), r, d.rstrip()) for _, c, r, d in live]
        self.assertEqual(got, want)
        self.assertTrue(any(c.startswith("E0") for c, _, _ in got))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "TEMPPACK.DBF")))


if __name__ == "__main__":
    raise SystemExit(run_tests())
