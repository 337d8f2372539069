"""The terminal view under tmux: glyphs, colours and blink of a known cell
buffer, key decoding, the too-small message, and the terminal left as it was
after a normal exit, a fatal message, SIGTERM and a crash.

Runs tests/platform/tools/term_demo (its fixed cells are listed at its top).
"""

import os
import re
import signal
import unittest

from tmux_driver import Tmux, build_dir, run_tests

DEMO = os.path.join(build_dir(), "tests", "platform", "tools", "term_demo")
TITLE = "KORVALEX TERMINAL CHECK"
TERMS = ("tmux-256color", "xterm-256color")


def start_demo(t, term="tmux-256color", **kw):
    if not os.path.exists(DEMO):
        raise AssertionError("term_demo is not built: " + DEMO)
    t.start([DEMO], term=term, hold=True, **kw)
    t.wait_for(TITLE)


def demo_pid(t):
    rows = t.wait_for(r"^pid \d+", row=23, regex=True)
    return int(re.match(r"^pid (\d+)", rows[23]).group(1))


class TerminalView(unittest.TestCase):
    def assert_restored(self, t):
        """The program has left: main screen back, cursor shown, and the
        line discipline cooked with echo again (typed text shows)."""
        self.assertFalse(t.alternate_on(), t.dump())
        self.assertTrue(t.cursor()[2], "cursor hidden after exit\n" + t.dump())
        self.assertNotIn(TITLE, t.text())
        t.type("echo-check")
        t.wait_for("echo-check")

    def test_glyphs_colours_and_blink(self):
        for term in TERMS:
            with self.subTest(term=term), Tmux(80, 25) as t:
                start_demo(t, term)
                rows = t.screen()
                self.assertEqual(rows[2][:22], "╔════════╗  ┌────────┐")
                self.assertEqual(rows[3][:22], "║        ║  │        │")
                self.assertEqual(rows[4][:22], "╚════════╝  └────────┘")
                self.assertEqual(rows[6][:10], "☺↑↓→←░█ßé°")
                cells = t.cells()
                self.assertEqual(cells[0][0].pc_attr(), 0x1F)
                self.assertEqual(cells[2][0].pc_attr(), 0x1E)
                self.assertEqual(cells[3][5].pc_attr(), 0x1E)  # the fill
                self.assertEqual(cells[2][12].pc_attr(), 0x70)
                self.assertEqual(cells[7][10].pc_attr(), 0x4F)
                self.assertEqual(cells[0][79].pc_attr(), 0x07)  # blanks keep their colours
                self.assertEqual(cells[5][40].pc_attr(), 0x07)
                blink = cells[7][0]
                self.assertTrue(blink.blink, blink)
                self.assertEqual(blink.pc_attr(), 0x8E)
                for n in range(1, 16):  # "0123456789ABCDEF" in foreground n
                    self.assertEqual(cells[8][n].pc_attr(), n, (n, cells[8][n]))

                # Blink off: bit 7 becomes a bright (dark grey) background.
                t.send("b")
                t.wait_for("keys: 98", row=12)
                c = t.cell(7, 0)
                self.assertFalse(c.blink, c)
                self.assertEqual(c.bg, 8, c)
                self.assertEqual(c.pc_attr(blink_bit=False), 0x8E)
                t.send("q")
                self.assertEqual(t.wait_held_exit(), 0)
                self.assert_restored(t)

    def test_keys_decode_to_pc_codes(self):
        keys = ["Up", "Down", "PPage", "NPage", "Home", "End", "F1", "F10", "Escape", "Enter"]
        extra = ["Left", "Right", "C-e", "C-x", "BSpace", "DC", "IC", "Tab", "F2", "F12"]
        for term in TERMS:
            with self.subTest(term=term), Tmux(80, 25) as t:
                start_demo(t, term)
                t.send(*keys)
                t.wait_for("keys: 5 24 18 3 1 6 28 -9 27 13", row=12)
                t.send(*extra)
                t.type("aé")
                t.wait_for("keys: 5 24 18 3 1 6 28 -9 27 13 19 4 5 24 8 7 22 9 -1 -41 97 130", row=12)
                t.send("q")
                self.assertEqual(t.wait_held_exit(), 0)

    def test_sigterm_ends_cleanly_and_restores(self):
        with Tmux(80, 25) as t:
            start_demo(t)
            os.kill(demo_pid(t), signal.SIGTERM)
            self.assertEqual(t.wait_held_exit(), 128 + signal.SIGTERM)
            self.assert_restored(t)

    def test_crash_restores_the_terminal(self):
        with Tmux(80, 25) as t:
            start_demo(t)
            os.kill(demo_pid(t), signal.SIGSEGV)
            self.assertEqual(t.wait_held_exit(), 128 + signal.SIGSEGV)
            self.assert_restored(t)

    def test_fatal_message_after_restore(self):
        with Tmux(80, 25) as t:
            start_demo(t)
            t.send("x")
            self.assertEqual(t.wait_held_exit(), 3)
            t.wait_for("korvalex: demo fatal message")
            self.assert_restored(t)

    def test_too_small_then_resized(self):
        with Tmux(80, 25) as t:
            start_demo(t)
            t.resize(60, 20)
            t.wait_for("needs 80x25")
            t.wait_for("60x20")
            self.assertNotIn(TITLE, t.text())
            t.resize(100, 30)  # larger: the 80 x 25 screen at the top left
            t.wait_for(TITLE, row=0)
            rows = t.screen()
            self.assertEqual(rows[2][:22], "╔════════╗  ┌────────┐")
            self.assertEqual(rows[2][22:].strip(), "")
            self.assertEqual(t.cell(0, 0).pc_attr(), 0x1F)
            t.send("q")
            self.assertEqual(t.wait_held_exit(), 0)

    def test_cursor_shape_and_visibility(self):
        with Tmux(80, 25) as t:
            start_demo(t)
            self.assertFalse(t.cursor()[2])  # the demo starts with it hidden
            t.send("v")
            t.wait_for("keys: 118", row=12)
            t.wait_until(lambda: t.cursor()[2], what="cursor shown")
            self.assertEqual(t.cursor()[:2], (12, 0))
            t.send("q")
            self.assertEqual(t.wait_held_exit(), 0)

    def test_mono_under_no_color(self):
        with Tmux(80, 25) as t:
            start_demo(t, env={"NO_COLOR": "1"})
            cells = t.cells()
            title = cells[0][0]
            self.assertTrue(title.reverse and title.bold, title)  # bright on a light background
            self.assertIsNone(title.fg)
            self.assertTrue(cells[7][0].blink)
            self.assertFalse(cells[6][0].reverse)
            t.send("q")
            self.assertEqual(t.wait_held_exit(), 0)

    def test_line_drawing_without_a_utf8_locale(self):
        with Tmux(80, 25) as t:
            start_demo(t, lang="C")
            rows = t.glyphs()
            # The alternate character set has single lines only.
            self.assertEqual(rows[2][:22], "┌────────┐  ┌────────┐")
            self.assertEqual(rows[3][:22], "│        │  │        │")
            self.assertEqual(t.cell(0, 0).pc_attr(), 0x1F)
            t.send("q")
            self.assertEqual(t.wait_held_exit(), 0)


class DriverBasics(unittest.TestCase):
    """What other end-to-end tests lean on: exit status and signal of a dead
    pane, literal text, early failure when the program ends."""

    def test_exit_status_signal_and_literal_text(self):
        with Tmux(40, 5) as t:
            t.start(["sh", "-c", 'read -r line; echo "got [$line]"; exit 5'])
            t.type("-n two words")
            t.send("Enter")
            t.wait_for("got [-n two words]")
            self.assertEqual(t.wait_exit(), 5)
        with Tmux(40, 5) as t:
            t.start(["sh", "-c", "echo ready; exec sleep 30"])
            t.wait_for("ready")
            os.kill(t.pane_pid(), signal.SIGKILL)
            self.assertEqual(t.wait_exit(), 128 + signal.SIGKILL)
            self.assertEqual(t.exit_signal(), signal.SIGKILL)

    def test_wait_for_fails_early_when_the_program_ends(self):
        with Tmux(40, 5) as t:
            t.start(["sh", "-c", "echo bye"])
            with self.assertRaises(AssertionError) as ctx:
                t.wait_for("never shown", timeout=30)
            self.assertIn("program ended (status 0)", str(ctx.exception))
            self.assertIn("bye", str(ctx.exception))  # scrolled up by the dead-pane line
            self.assertEqual(t.wait_for("bye", history=True)[0].strip(), "bye")


if __name__ == "__main__":
    raise SystemExit(run_tests())
