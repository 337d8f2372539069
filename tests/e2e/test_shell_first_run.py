"""The first run end to end, the way `make run` starts it: the demo script
makes a fresh working directory (the sample code table ICD9TEMP.DBF and the
sample distribution file on drive A), and the built program then goes
through the practice information form, the initial build, the installation
type, the title screen and date question, and the MASTER MENU with its exact
texts at their positions. A description search proves the sample codes were
built into a searchable table; a confirmed exit ends with status 0 and the
terminal restored. A second start of the same directory goes straight to the
title: the configuration was kept.
"""

import os
import shutil
import struct
import tempfile
import unittest

from tmux_driver import Tmux, build_dir, run_tests, source_dir

KORVALEX = os.path.join(build_dir(), "korvalex")
DEMO = os.path.join(source_dir(), "scripts", "run-demo.sh")

ENV = {"KORVALEX_STATION": "FRONT1", "KORVALEX_NETWORK": "0"}


def read_mem(path):
    """name -> value of a .MEM file, from its byte layout."""
    with open(path, "rb") as f:
        data = f.read()
    out, pos = {}, 0
    while pos + 32 <= len(data):
        h = data[pos:pos + 32]
        name = h[:11].split(b"\0")[0].decode()
        kind, length = h[11], h[16] | (h[17] << 8)
        pos += 32
        if kind == 0xC3:
            out[name] = data[pos:pos + length - 1].decode("cp437")
            pos += length
        elif kind in (0xCE, 0xC4):
            out[name] = struct.unpack("<d", data[pos:pos + 8])[0]
            pos += 8
        elif kind == 0xCC:
            out[name] = data[pos] != 0
            pos += 1
        else:
            raise AssertionError("bad type byte %#x in %s" % (kind, path))
    assert data[pos:] == b"\x1a", "the file must end with one 0x1A"
    return out


class FirstRun(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(KORVALEX):
            self.skipTest("korvalex is not built")
        self.root = tempfile.mkdtemp(prefix="kx_first_run_")
        self.demo = os.path.join(self.root, "demo")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def pass_disk_warning(self, t):
        # Only on a nearly full disk; the warning never stops the program.
        if "CURRENT AVAILABLE DISK SPACE IS:" in t.text():
            t.send("Enter")

    def test_first_run_then_second_start(self):
        with Tmux(80, 25) as t:
            t.start([DEMO, KORVALEX, self.demo], env=ENV, hold=True)
            t.wait_for("< PRACTICE INFORMATION >", timeout=60)
            screen = t.screen()
            self.assertEqual(screen[7][13:66], "\u2554" + "\u2550" * 14 + "< PRACTICE INFORMATION >" +
                             "\u2550" * 13 + "\u2557")
            self.assertEqual(screen[9][13:31], "\u2551  Practice name: ")
            self.assertEqual(screen[16][13:55], "\u2551        Disk drive to hold ICD-9-CM file:")
            self.assertEqual(screen[18][23:55], "< Information correct (Y/N):   >")
            t.type("Riverside Family Practice")
            t.send("Enter")
            t.type("12 Main Street")
            t.send("Enter", "Enter")
            t.type("Springfield")
            t.send("Enter")
            t.type("IL")
            t.send("Enter")
            t.type("62701")
            t.send("Enter")
            t.type("c")
            t.send("Enter")
            t.wait_for("< Information correct (Y/N): N >")
            t.type("y")
            t.send("Enter")

            # The initial build appends the sample table; then the
            # installation type, single user without a network.
            t.wait_for("System installed for:", timeout=60)
            self.assertEqual(t.screen()[13][27:53], "        SINGLE USER       ")
            t.send("Enter")

            t.wait_until(lambda: "IS DATE CORRECT (Y/N)." in t.text() or
                         "CURRENT AVAILABLE DISK SPACE IS:" in t.text(), 30, "the title screen")
            self.pass_disk_warning(t)
            t.wait_for("IS DATE CORRECT (Y/N).", timeout=30)
            screen = t.screen()
            self.assertEqual(screen[15][28:50], "IS DATE CORRECT (Y/N).")
            self.assertEqual(screen[11][18:61], "AMA ICD-9-CM, 9th Revision - Search Utility")
            version = "KORVALEX - Version 1.03"
            self.assertEqual(screen[21][(80 - len(version)) // 2:][:len(version)], version)
            self.assertEqual(screen[15][51], "Y")
            t.send("Enter")

            # The code index and the full-text index are built at the first open.
            t.wait_for("MASTER MENU", row=2, timeout=120)
            screen = t.screen()
            self.assertEqual(screen[1][:34], "\u2554" + "\u2550" * 32 + "\u2557")
            self.assertEqual(screen[2][:34], "\u2551          MASTER MENU           \u2551")
            self.assertEqual(screen[3][:34], "\u255f" + "\u2500" * 32 + "\u2562")
            self.assertEqual(screen[4][:34], "\u2551 (S)earch AMA master files.     \u2551")
            self.assertEqual(screen[5][:34], "\u2551 (U)tilities.                   \u2551")
            self.assertEqual(screen[6][:34], "\u2551 <ESC>=Quit to DOS              \u2551")
            self.assertEqual(screen[7][:34], "\u255a" + "\u2550" * 32 + "\u255d")
            self.assertEqual(t.cell(4, 1).pc_attr(), 0x57)  # highlighted: COLOR_M
            self.assertEqual(t.cell(5, 1).pc_attr(), 0x17)  # COLOR_N

            # The sample codes can be found by description.
            t.send("s")
            t.wait_for("SEARCH ON")
            t.send("d")
            t.wait_for("key 3:")
            t.type("hypertens")  # the key field holds 9 characters
            t.send("Enter", "Enter", "Enter")
            t.wait_until(lambda: t.screen()[7][1:4] == ">>>", 30, "the first match")
            self.assertIn("hypertension", t.screen()[7].lower())
            self.assertEqual(t.screen()[7][4:10].strip()[:3], "401")
            t.send("Escape")
            t.wait_for("SEARCH ON")
            t.send("Escape")
            t.wait_for("MASTER MENU", row=2)

            t.send("Escape")
            t.wait_for("Exit System")
            t.send("y")
            self.assertEqual(t.wait_held_exit(30), 0)
            self.assertFalse(t.alternate_on())
            self.assertTrue(t.cursor()[2])

        mmd = read_mem(os.path.join(self.demo, "KORVALEX.MEM"))
        self.assertEqual(mmd["MMDPNAME"], "Riverside Family Practice".ljust(32))
        self.assertEqual(mmd["MMDDSK"], "C")
        icd = read_mem(os.path.join(self.demo, "ICDMVBLS.MEM"))
        self.assertEqual(icd["ICD_USERS"], "1")
        self.assertTrue(os.path.exists(os.path.join(self.demo, "A", "ICD9SAMP.ASC")))

        # Second start: the title comes at once; "N" at the date question
        # shows the wrong-date message and ends the program normally.
        with Tmux(80, 25) as t:
            t.start([DEMO, KORVALEX, self.demo], env=ENV)
            t.wait_until(lambda: "IS DATE CORRECT (Y/N)." in t.text() or
                         "CURRENT AVAILABLE DISK SPACE IS:" in t.text(), 30, "the title screen")
            self.pass_disk_warning(t)
            t.wait_for("IS DATE CORRECT (Y/N).", timeout=30)
            self.assertNotIn("PRACTICE INFORMATION", t.text())
            t.type("n")
            t.send("Enter")
            t.wait_for("--- SYSTEM DATE ---")
            self.assertEqual(t.screen()[16][24:56], "and then reload 'KORVALEX'.     ")
            t.send("Enter")
            self.assertEqual(t.wait_exit(30), 0)


if __name__ == "__main__":
    raise SystemExit(run_tests())
