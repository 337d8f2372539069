"""The load of the distribution files end to end: the built program under
tmux, (U)tilities on the MASTER MENU, (L)oad, drive A (the directory of the
real distribution files), every suggested file accepted, "N" at "Load another
disk (Y/N):", the index rebuild, back to the MASTER MENU, and then a
description search that finds a loaded code. The table on disk is compared
with model.py's reading of the same files.

The working directory holds ORSMVBLS.MEM (no practice form) and ICDMVBLS.MEM
(single user, no first-run set-up) and an empty ICD9.DBF, so the program
starts on an empty code table and builds its two indexes at start-up.
"""

import os
import shutil
import tempfile
import unittest

from model import CodeTable, ASC_FILES, load_distribution
from tmux_driver import Tmux, build_dir, run_tests, shared_data
from test_search_flow import open_load_screen, read_dbf, write_installation

KORVALEX = os.path.join(build_dir(), "korvalex")


class MaintenanceLoad(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        rows = load_distribution(shared_data())
        cls.rows = rows
        cls.model = CodeTable(rows)

    def setUp(self):
        if not os.path.exists(KORVALEX):
            self.skipTest("korvalex is not built")
        self.dir = tempfile.mkdtemp(prefix="kx_maint_load_")
        write_installation(self.dir, [])

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_load_four_files_then_find_a_code(self):
        with Tmux(80, 25) as t:
            t.start([KORVALEX], cwd=self.dir,
                    env={"KORVALEX_DRIVE_C": self.dir, "KORVALEX_DRIVE_A": shared_data()})
            t.wait_for("IS DATE CORRECT (Y/N).", timeout=30)
            t.send("Enter")
            t.wait_for("MASTER MENU", timeout=60)
            open_load_screen(t)
            for i, name in enumerate(ASC_FILES):
                t.wait_for(name, row=19, timeout=60)
                self.assertEqual(t.screen()[13 + i][26:37], name)
                self.assertEqual(t.screen()[13 + i][39:44], "<<*>>")
                t.send("Enter")
                t.wait_for("Continue (Y/N):", row=20)
                t.send("Enter")
            t.wait_for("Load another disk (Y/N):", row=20, timeout=120)
            t.type("n")
            t.send("Enter")
            t.wait_for("UTILITIES", timeout=120)  # both indexes rebuilt
            t.send("Escape")
            t.wait_for("MASTER MENU", timeout=60)

            # A description search finds the loaded codes.
            matches = self.model.matches("CHOLERA")
            self.assertTrue(matches)
            t.send("s")
            t.wait_for("SEARCH ON")
            t.send("d")
            t.wait_for("key 3:")
            t.type("cholera")
            t.send("Enter", "Enter", "Enter")
            t.wait_until(lambda: t.screen()[7][1:4] == ">>>", 30, "the first page")
            code, _, desc = self.model.rec(matches[0])
            self.assertEqual(t.screen()[2][4:10], code)
            self.assertEqual(t.screen()[2][11:78], desc)
            t.send("Escape")
            t.wait_for("SEARCH ON")
            t.send("Escape")
            t.wait_for("MASTER MENU")
            t.send("Escape")
            t.wait_for("Exit System")
            t.send("y")
            self.assertEqual(t.wait_exit(30), 0)

        got = [(r["CODE"], r["R_NO"], r["DESC"]) for r in read_dbf(os.path.join(self.dir, "ICD9.DBF"))]
        want = [(c.strip(), r, d.rstrip()) for c, r, d in self.rows]
        self.assertEqual(len(got), 20804)
        self.assertEqual(got, want)
        for name in ("TEMP1.DBF", "TEMP.DBF"):
            self.assertFalse(os.path.exists(os.path.join(self.dir, name)))


if __name__ == "__main__":
    raise SystemExit(run_tests())
