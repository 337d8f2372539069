"""The program on the terminals a practice has: monochrome terminals show
the light bar and the Yes/No buttons, keys that are not Esc do not act as
Esc, pasted text under a single-byte locale keeps every character, every way
out leaves a cleared screen on a terminal without an alternate screen, a
window too small leaves on Esc with a non-zero status, and a terminal that
cannot address the cursor is refused at once.
"""

import os
import shutil
import tempfile
import time
import unittest

from tmux_driver import Tmux, build_dir, run_tests
from test_search_flow import write_installation

KORVALEX = os.path.join(build_dir(), "korvalex")

CODES = [("001.0", "1", "Cholera due to vibrio cholerae"),
         ("250.00", "1", "Diabetes mellitus without mention of complication"),
         ("V70.0", "1", "Routine general medical examination at a health care facility")]

MENU_ROWS = (4, 5, 6)  # (S)earch, (U)tilities, <ESC>=Quit


def look(cell):
    return (cell.reverse, cell.bold, cell.underline, cell.blink, cell.fg, cell.bg)


class TerminalKinds(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(KORVALEX):
            self.skipTest("korvalex is not built")
        self.dir = tempfile.mkdtemp(prefix="kx_terminal_kinds_")
        write_installation(self.dir, CODES)
        self.env = {"KORVALEX_DRIVE_C": self.dir, "KORVALEX_NETWORK": "0"}

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, t, term="tmux-256color", env=None, hold=False, lang="C.UTF-8"):
        e = dict(self.env)
        e.update(env or {})
        t.start([KORVALEX], cwd=self.dir, env=e, term=term, hold=hold, lang=lang)

    def to_menu(self, t):
        t.wait_for("IS DATE CORRECT (Y/N).", timeout=30)
        t.send("Enter")
        t.wait_for("MASTER MENU", timeout=60)

    def menu_looks(self, t):
        cells = t.cells()
        return [look(cells[r][3]) for r in MENU_ROWS]

    def assert_blank_but_exit_line(self, t, status):
        self.assertEqual(t.wait_held_exit(), status)
        rows = [r.rstrip() for r in t.screen()]
        left = [r for r in rows if r and not r.startswith("[exited")]
        self.assertEqual(left, [], "\n".join(rows))

    def test_monochrome_terminals_show_what_is_selected(self):
        for term, env in (("vt100", {}), ("vt220", {}), ("xterm-mono", {}), ("linux", {"NO_COLOR": "1"}),
                          ("tmux-256color", {"NO_COLOR": "1"})):
            with self.subTest(term=term, env=env), Tmux(80, 25) as t:
                self.start(t, term, env)
                self.to_menu(t)
                first = self.menu_looks(t)
                self.assertNotEqual(first[0], first[1], "the light bar looks like the other lines")
                self.assertEqual(first[1], first[2])
                t.send("Down")
                t.wait_until(lambda: self.menu_looks(t)[1] != first[1], 5, "the light bar moved")
                moved = self.menu_looks(t)
                self.assertEqual(moved[1], first[0])
                self.assertEqual(moved[0], first[2])
                t.send("Escape")
                t.wait_for("Exit System")
                yes, no = t.find(" Yes "), t.find(" No  ")
                self.assertIsNotNone(yes)
                self.assertIsNotNone(no)
                cells = t.cells()
                self.assertNotEqual(look(cells[yes[0]][yes[1] + 1]), look(cells[no[0]][no[1] + 1]),
                                    "the Yes and No buttons look the same")
                t.send("Right")
                t.wait_until(lambda: look(t.cells()[no[0]][no[1] + 1]) == look(cells[yes[0]][yes[1] + 1]), 5,
                             "No selected")
                t.send("y")
                self.assertEqual(t.wait_exit(30), 0)

    def test_alt_letters_and_unknown_keys_are_not_esc(self):
        with Tmux(80, 25) as t:
            self.start(t)
            t.wait_for("IS DATE CORRECT (Y/N).", timeout=30)
            t.send("M-a")  # at the date question Esc would end the program
            time.sleep(0.5)
            self.assertFalse(t.is_dead())
            t.send("Enter")
            t.wait_for("MASTER MENU", timeout=60)
            for key in ("M-y", "M-x", "KP5", "M-Up"):
                t.send(key)
            time.sleep(0.5)
            self.assertFalse(t.is_dead())
            self.assertNotIn("Exit System", t.text())
            t.send("Down")  # the menu still takes keys
            t.wait_until(lambda: self.menu_looks(t)[1] != self.menu_looks(t)[0], 5, "the light bar moved")
            t.send("Escape")  # a lone Esc is still Esc
            t.wait_for("Exit System")
            t.send("y")
            self.assertEqual(t.wait_exit(30), 0)

    def test_pasted_name_under_a_single_byte_locale_keeps_every_character(self):
        os.remove(os.path.join(self.dir, "ORSMVBLS.MEM"))  # the first-run practice form
        with Tmux(80, 25) as t:
            self.start(t, lang="C")
            t.wait_for("PRACTICE INFORMATION", timeout=30)
            t.type("M\u00fcller Clinic")
            t.wait_until(lambda: t.screen()[9][31:44].endswith("ller Clinic"), 5, "the whole name")
            row = t.screen()[9]
            self.assertEqual(row[31], "M")
            self.assertEqual(row[33:44], "ller Clinic")
            t.send("Escape")
            t.wait_for("Information correct")
            t.send("Escape")
            self.assertEqual(t.wait_exit(30), 0)

    def test_every_way_out_leaves_a_cleared_screen(self):
        for way in ("quit", "date N", "signal"):
            with self.subTest(way=way), Tmux(80, 25) as t:
                self.start(t, "linux", hold=True)
                if way == "date N":
                    t.wait_for("IS DATE CORRECT (Y/N).", timeout=30)
                    t.send("n", "Enter")
                    t.wait_for("--- SYSTEM DATE ---")
                    t.send("Enter")
                    self.assert_blank_but_exit_line(t, 0)
                    continue
                self.to_menu(t)
                if way == "quit":
                    t.send("Escape")
                    t.wait_for("Exit System")
                    t.send("y")
                    self.assert_blank_but_exit_line(t, 0)
                else:
                    pid = int(t._tmux("display", "-p", "-t", t.target, "#{pane_pid}").strip())
                    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                        child = f.read().split()  # the program, under the holding shell
                    os.kill(int(child[0]), 15)
                    self.assert_blank_but_exit_line(t, 143)

    def test_block_cursor_through_the_cursor_style(self):
        # The bytes the program writes, through script(1) inside the pane.
        for args, block in ((["/C"], True), ([], False)):
            with self.subTest(args=args), Tmux(80, 25) as t:
                log = os.path.join(self.dir, "out.log")
                e = dict(self.env)
                t.start(["script", "-q", "-f", "-c", " ".join([KORVALEX] + args), log], cwd=self.dir, env=e)
                self.to_menu(t)
                t.send("Escape")
                t.wait_for("Exit System")
                t.send("y")
                self.assertEqual(t.wait_exit(30), 0)
                with open(log, "rb") as f:
                    out = f.read()
                styles = out.count(b"\x1b[2 q")  # tmux-256color: Ss with 2 (block), and Se
                if block:
                    self.assertGreaterEqual(styles, 2, "a block through Ss, the user's cursor back through Se")
                    self.assertNotIn(b"\x1b[34l", out)  # not the very visible cursor instead
                else:
                    self.assertEqual(styles, 0, "the user's own cursor is left alone")

    def test_too_small_window_leaves_on_esc(self):
        for key in ("Escape", "C-c", "q"):
            with self.subTest(key=key), Tmux(80, 24) as t:
                self.start(t, hold=True)
                t.wait_for("needs 80x25", timeout=30)
                t.wait_for("Esc")
                self.assertIn("80x24", t.text())
                t.send(key)
                self.assertEqual(t.wait_held_exit(), 71)
                self.assertTrue(any("needs at least 80x25" in line for line in t.history()))

    def test_too_small_window_is_asked_to_grow(self):
        # An xterm-like terminal gets the window-size request for 80x25.
        with Tmux(80, 24) as t:
            log = os.path.join(self.dir, "out.log")
            t.start(["script", "-q", "-e", "-f", "-c", KORVALEX, log], cwd=self.dir, env=self.env, term="xterm-256color")
            t.wait_for("needs 80x25", timeout=30)
            t.send("Escape")
            self.assertEqual(t.wait_exit(30), 71)
            with open(log, "rb") as f:
                self.assertIn(b"\x1b[8;25;80t", f.read())

    def test_terminal_without_cursor_addressing_is_refused(self):
        for term, says in (("dumb", 'terminal type "dumb" cannot place the cursor'),
                           ("no-such-terminal", 'unknown terminal type "no-such-terminal"')):
            with self.subTest(term=term), Tmux(80, 25) as t:
                self.start(t, term, hold=True)
                self.assertEqual(t.wait_held_exit(), 71)
                self.assertTrue(any(says in line for line in t.history()), "\n".join(t.history()))


if __name__ == "__main__":
    raise SystemExit(run_tests())
