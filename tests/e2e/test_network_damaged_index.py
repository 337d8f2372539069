"""A network start with a damaged ICD9.IA, under tmux.

Alone, the station takes the code table for itself, builds the full-text
index again and reaches its MASTER MENU. With a second station in the
program, the starting station says which file is damaged and waits in the
open box naming the other station; when that station leaves, it builds the
index again and reaches its MASTER MENU. Neither start ends with an error.
"""

import os
import shutil
import struct
import tempfile
import unittest

from model import load_distribution
from tmux_driver import Tmux, build_dir, run_tests, shared_data
from test_search_flow import write_installation

KORVALEX = os.path.join(build_dir(), "korvalex")
ROWS = 3000  # enough lines for a real index, few enough for a quick build


def ia_is_whole(path, records):
    with open(path, "rb") as f:
        head = f.read(8)
    count, length = struct.unpack("<II", head)
    return count == records and os.path.getsize(path) == 512 + count * length


class NetworkDamagedIndex(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(KORVALEX):
            self.skipTest("korvalex is not built")
        self.dir = tempfile.mkdtemp(prefix="kx_net_damaged_")
        rows = load_distribution(shared_data())[:ROWS]
        write_installation(self.dir, rows, users="?")
        self.ia = os.path.join(self.dir, "ICD9.IA")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def env(self, station):
        return {"KORVALEX_DRIVE_C": self.dir, "KORVALEX_NETWORK": "1", "KORVALEX_STATION": station}

    def start(self, t, station):
        t.start([KORVALEX], cwd=self.dir, env=self.env(station))
        t.wait_for("IS DATE CORRECT (Y/N).", timeout=30)
        t.send("Enter")

    def leave(self, t):
        t.send("Escape")
        t.wait_for("Exit System")
        t.send("y")
        self.assertEqual(t.wait_exit(30), 0)

    def damage(self):
        with open(self.ia, "r+b") as f:
            f.truncate(300)

    def test_damaged_full_text_index_alone_and_with_a_second_station(self):
        with Tmux(80, 25) as t:  # the first start builds both indexes
            self.start(t, "FRONT1")
            t.wait_for("MASTER MENU", timeout=120)
            self.leave(t)
        self.assertTrue(ia_is_whole(self.ia, ROWS))

        # Alone: built again at once.
        self.damage()
        with Tmux(80, 25) as t:
            self.start(t, "FRONT1")
            t.wait_for("MASTER MENU", timeout=120)
            self.leave(t)
        self.assertTrue(ia_is_whole(self.ia, ROWS))
        with open(os.path.join(self.dir, "F_ERROR.LOG"), "rb") as f:
            self.assertIn(b"ICD9.IA is damaged", f.read())

        # With FRONT2 in the program: the box names it until it leaves.
        with Tmux(80, 25) as other, Tmux(80, 25) as t:
            self.start(other, "FRONT2")
            other.wait_for("MASTER MENU", timeout=120)
            self.damage()
            self.start(t, "FRONT1")
            t.wait_for("ICD9.IA is damaged", row=0, timeout=60)
            t.wait_for("Unable to open C:ICD9 at this time.", timeout=30)
            t.wait_for("This file is in use by:  FRONT2", timeout=10)
            self.leave(other)
            t.wait_for("MASTER MENU", timeout=120)
            self.leave(t)
        self.assertTrue(ia_is_whole(self.ia, ROWS))


if __name__ == "__main__":
    run_tests()
