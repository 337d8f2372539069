"""Drive a real terminal program under tmux, for end-to-end tests.

Python 3 standard library only. Every session runs on its own private tmux
server (-L <unique name>) with a config that keeps a finished pane
(remain-on-exit), passes Esc at once (escape-time 0) and shows no status
line, so the pane is exactly the size asked for.

Typical use (see test_terminal_view.py):

    from tmux_driver import Tmux, build_dir, run_tests

    class FirstRun(unittest.TestCase):
        def test_menu(self):
            with Tmux(80, 25) as t:
                t.start([build_dir() + "/korvalex"], cwd=workdir,
                        env={"KORVALEX_DRIVE_C": workdir})
                t.wait_for("MASTER MENU")           # polls, never sleeps blindly
                t.send("Down", "Enter")             # tmux key names
                t.type("ICD9")                      # literal text
                t.wait_for("ICD9", row=5)
                self.assertEqual(t.cell(0, 0).pc_attr(), 0x1F)
                t.send("Escape")
                self.assertEqual(t.wait_exit(), 0)  # exit status of the program

    if __name__ == "__main__":
        raise SystemExit(run_tests())               # 77 (ctest skip) without tmux

Key names for send(): Up Down Left Right Home End PPage NPage (PgUp/PgDn)
F1..F12 Escape Enter Tab BTab BSpace DC (Del) IC (Ins) Space, C-x for Ctrl-X,
M-x for Alt-X. type() sends text literally.

Reading the screen:
  screen()       list of rows (str, padded to the width)
  text()         the rows joined by newlines
  row(r)         one row;  find(text) -> (row, col) or None
  cells()        rows of Cell(ch, fg, bg, bold, blink, reverse, ...) parsed
                 from `capture-pane -e`; fg/bg are ANSI colour numbers (0-255,
                 None = default); Cell.pc_attr() turns one back into a PC
                 attribute byte (16-colour terminals, blink bit = bit 7)
  cell(r, c)     one Cell
  glyphs()       rows as drawn (alternate-character-set lines as Unicode)
  cursor()       (row, col, visible)
  alternate_on() True while the program has the alternate screen

Waiting: wait_for(text, timeout, row=None, regex=False) polls the screen every
20 ms and, on timeout, fails with the screen and the pane's state in the
message; wait_until(predicate, timeout, what); wait_gone(text).

The program's end: with remain-on-exit the pane stays after the program ends;
is_dead(), exit_status(), exit_signal(), wait_exit(timeout) (the exit status,
or 128 + signal number when a signal killed it). tmux then writes "Pane is
dead" on the last row, scrolling the screen up one line: what the program
printed last (a fatal message on stderr) may be in the scrollback, so look
for it with wait_for(text, history=True) or history(). A dead pane no longer tells
the truth about the cursor (tmux hides it), so to check what the program left
the terminal like, start with hold=True: the program runs under a small shell
that prints "[exited N]" when it ends and then waits for a line, keeping the
pane alive; wait_held_exit() returns N, and cursor(), alternate_on() and an
echo test (type text, see it appear) then show the restored terminal.

Environment: the program gets TERM (default tmux-256color), LC_ALL (default
C.UTF-8), the variables passed in env= and loses those in unset=; everything
else comes from the test's own environment. Paths of the build: build_dir(),
source_dir(), shared_data() read KX_BUILD_DIR, KX_SOURCE_DIR, KX_SHARED_DATA
(set by tests/e2e/CMakeLists.txt).

The server is killed when the `with` block ends, whatever happened.
"""

import itertools
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
import unicodedata
import unittest

SKIP_RETURN_CODE = 77

_counter = itertools.count(1)

_CONFIG = """\
set -g remain-on-exit on
set -sg escape-time 0
set -g status off
set -g history-limit 2000
set -g default-terminal tmux-256color
set -g destroy-unattached off
set -g exit-empty on
"""


class TmuxMissing(RuntimeError):
    pass


def have_tmux():
    return shutil.which("tmux") is not None


def build_dir():
    return os.environ.get("KX_BUILD_DIR") or os.path.join(source_dir(), "build")


def source_dir():
    return os.environ.get("KX_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def shared_data():
    return os.environ.get("KX_SHARED_DATA") or os.path.join(source_dir(), "..", "shared", "data", "icd9cm")


def run_tests(argv=None):
    """Runs the unittest cases of __main__; 77 (ctest's skip code) without tmux."""
    if not have_tmux():
        print("tmux is not installed: skipping")
        return SKIP_RETURN_CODE
    prog = unittest.main(module="__main__", argv=argv, exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


# ANSI colour number <-> PC colour number (the map is its own inverse).
_ANSI_PC = [0, 4, 2, 6, 1, 5, 3, 7]


class Cell:
    __slots__ = ("ch", "fg", "bg", "bold", "dim", "italic", "underline", "blink", "reverse", "hidden")

    def __init__(self, ch=" ", **state):
        self.ch = ch
        for k in Cell.__slots__[1:]:
            setattr(self, k, state.get(k, None if k in ("fg", "bg") else False))

    def pc_attr(self, blink_bit=True):
        """The PC attribute byte this cell shows: foreground 0-15, background
        0-7 (0-15 with blink_bit False), bit 7 blink. Default colours count as
        light grey on black. Needs a 16-colour view."""
        fg = 7 if self.fg is None else self.fg
        bg = 0 if self.bg is None else self.bg
        if fg > 15 or bg > 15:
            raise ValueError("not a 16-colour cell: fg=%r bg=%r" % (fg, bg))
        pf = _ANSI_PC[fg & 7] + (8 if fg >= 8 else 0)
        pb = _ANSI_PC[bg & 7] + (8 if bg >= 8 else 0)
        if self.bold and pf < 8:
            pf += 8
        attr = pf | ((pb & 7) << 4)
        if self.blink or (not blink_bit and pb >= 8):
            attr |= 0x80
        return attr

    def __repr__(self):
        flags = "".join(n[0].upper() for n in ("bold", "blink", "reverse", "underline") if getattr(self, n))
        return "Cell(%r fg=%s bg=%s %s)" % (self.ch, self.fg, self.bg, flags)


def _char_width(ch):
    if unicodedata.combining(ch):
        return 0
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


def _apply_sgr(state, params):
    p = [int(x) if x.isdigit() else 0 for x in re.split("[;:]", params)] if params else [0]
    i = 0
    while i < len(p):
        n = p[i]
        if n == 0:
            for k in Cell.__slots__[1:]:
                state[k] = None if k in ("fg", "bg") else False
        elif n == 1:
            state["bold"] = True
        elif n == 2:
            state["dim"] = True
        elif n == 3:
            state["italic"] = True
        elif n == 4:
            state["underline"] = True
        elif n in (5, 6):
            state["blink"] = True
        elif n == 7:
            state["reverse"] = True
        elif n == 8:
            state["hidden"] = True
        elif n == 22:
            state["bold"] = state["dim"] = False
        elif n == 23:
            state["italic"] = False
        elif n == 24:
            state["underline"] = False
        elif n == 25:
            state["blink"] = False
        elif n == 27:
            state["reverse"] = False
        elif n == 28:
            state["hidden"] = False
        elif 30 <= n <= 37:
            state["fg"] = n - 30
        elif 40 <= n <= 47:
            state["bg"] = n - 40
        elif 90 <= n <= 97:
            state["fg"] = n - 90 + 8
        elif 100 <= n <= 107:
            state["bg"] = n - 100 + 8
        elif n == 39:
            state["fg"] = None
        elif n == 49:
            state["bg"] = None
        elif n in (38, 48) and i + 1 < len(p):
            key = "fg" if n == 38 else "bg"
            if p[i + 1] == 5 and i + 2 < len(p):
                state[key] = p[i + 2]
                i += 2
            elif p[i + 1] == 2 and i + 4 < len(p):
                state[key] = ("rgb", p[i + 2], p[i + 3], p[i + 4])
                i += 4
        i += 1


# DEC special graphics (what a program's alternate character set draws,
# between SO and SI in the capture) as Unicode.
_DEC_GRAPHICS = {
    "l": "┌", "k": "┐", "m": "└", "j": "┘", "q": "─", "x": "│", "t": "├", "u": "┤",
    "v": "┴", "w": "┬", "n": "┼", "a": "▒", "`": "◆", "f": "°", "g": "±", "~": "·",
    "0": "█", "y": "≤", "z": "≥", "{": "π", "}": "£", ",": "←", "+": "→", ".": "↓",
    "-": "↑", "h": "░", "o": "⎺", "s": "⎽", "p": "⎻", "r": "⎼", "|": "≠",
}

_ESC_RE = re.compile(r"\x1b\[([0-9;:?]*)([@-~])|\x1b[()][0-9A-Za-z]|\x1b[=>]")


def parse_attr_capture(text, width, height):
    """Rows of Cells from `capture-pane -p -e` output (SGR state carries
    across lines, as tmux writes it)."""
    state = {k: (None if k in ("fg", "bg") else False) for k in Cell.__slots__[1:]}
    rows = []
    acs = False
    for line in text.split("\n")[:height]:
        row = []
        pos = 0
        for m in itertools.chain(_ESC_RE.finditer(line), [None]):
            end = m.start() if m else len(line)
            for ch in line[pos:end]:
                if ch in "\x0e\x0f":  # SO / SI: alternate character set on / off
                    acs = ch == "\x0e"
                    continue
                if acs:
                    ch = _DEC_GRAPHICS.get(ch, ch)
                w = _char_width(ch)
                if w == 0 and row:
                    row[-1].ch += ch
                    continue
                row.append(Cell(ch, **state))
                if w == 2:
                    row.append(Cell("", **state))
            if m is None:
                break
            if m.group(2) == "m":
                _apply_sgr(state, m.group(1))
            pos = m.end()
        while len(row) < width:
            row.append(Cell(" "))
        rows.append(row[:width])
    while len(rows) < height:
        rows.append([Cell(" ") for _ in range(width)])
    return rows


class Tmux:
    """One private tmux server with one session of one pane."""

    def __init__(self, width=80, height=25, name=None):
        if not have_tmux():
            raise TmuxMissing("tmux is not installed")
        self.width = width
        self.height = height
        self.name = name or "kx-e2e-%d-%d-%d" % (os.getpid(), next(_counter), int(time.time() * 1000) % 100000)
        self._tmp = tempfile.TemporaryDirectory(prefix="kx-tmux-")
        self._conf = os.path.join(self._tmp.name, "tmux.conf")
        with open(self._conf, "w") as f:
            f.write(_CONFIG)
        self._started = False
        self._held = False
        self.target = "main"

    # --- lifetime ---------------------------------------------------------
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        if self._started:
            self._tmux("kill-server", check=False)
            self._started = False
        if self._tmp is not None:
            self._tmp.cleanup()
            self._tmp = None

    def _tmux(self, *args, check=True):
        env = dict(os.environ)
        env.pop("TMUX", None)
        r = subprocess.run(["tmux", "-L", self.name, "-f", self._conf] + list(args),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=30)
        if check and r.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (" ".join(args), r.stderr.decode(errors="replace").strip()))
        return r.stdout.decode("utf-8", errors="replace")

    # --- starting ---------------------------------------------------------
    def start(self, argv, cwd=None, env=None, unset=(), term="tmux-256color", lang="C.UTF-8", hold=False):
        """Starts argv (a list) in a new pane. hold=True keeps the pane alive
        after the program ends (see the module notes)."""
        if self._started:
            raise RuntimeError("this Tmux already runs a program; use another instance")
        settings = {"TERM": term}
        if lang is not None:
            settings["LC_ALL"] = lang
        settings.update(env or {})
        words = ["env"]
        for name in unset:
            words += ["-u", name]
        words += ["%s=%s" % (k, v) for k, v in settings.items()]
        words += [str(a) for a in argv]
        if hold:
            script = '"$@"; s=$?; printf "\\n[exited %d]\\n" "$s"; read -r _'
            command = "exec sh -c " + shlex.quote(script) + " sh " + shlex.join(words)
        else:
            command = "exec " + shlex.join(words)
        self._held = hold
        self._tmux("new-session", "-d", "-s", self.target, "-x", str(self.width), "-y", str(self.height),
                   "-c", cwd or os.getcwd(), command)
        self._started = True

    # --- input ------------------------------------------------------------
    def send(self, *keys):
        """Sends tmux key names (Enter, Escape, Up, F1, C-e, ...)."""
        for k in keys:
            self._tmux("send-keys", "-t", self.target, k)

    def type(self, text):
        """Sends text literally."""
        if text:
            self._tmux("send-keys", "-t", self.target, "-l", "--", text)

    # --- output -----------------------------------------------------------
    def screen(self):
        out = self._tmux("capture-pane", "-p", "-t", self.target)
        rows = out.split("\n")[: self.height]
        rows += [""] * (self.height - len(rows))
        return [r.ljust(self.width) for r in rows]

    def history(self):
        """Every line tmux still holds: the scrollback, then the screen."""
        out = self._tmux("capture-pane", "-p", "-S", "-", "-E", "-", "-t", self.target)
        lines = out.split("\n")
        while lines and not lines[-1].strip():
            lines.pop()
        return lines

    def text(self):
        return "\n".join(self.screen())

    def row(self, r):
        return self.screen()[r]

    def find(self, text):
        for r, line in enumerate(self.screen()):
            c = line.find(text)
            if c >= 0:
                return (r, c)
        return None

    def cells(self):
        # -N keeps trailing blanks, whose colours matter (a background).
        out = self._tmux("capture-pane", "-p", "-e", "-N", "-t", self.target)
        return parse_attr_capture(out, self.width, self.height)

    def cell(self, r, c):
        return self.cells()[r][c]

    def glyphs(self):
        """Rows as drawn: like screen(), but with the alternate character
        set's line drawing shown as the Unicode characters it stands for."""
        return ["".join(c.ch for c in row) for row in self.cells()]

    def display(self, fmt):
        return self._tmux("display-message", "-p", "-t", self.target, fmt).rstrip("\n")

    def cursor(self):
        x, y, flag = self.display("#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return (int(y), int(x), flag == "1")

    def alternate_on(self):
        return self.display("#{alternate_on}") == "1"

    def pane_pid(self):
        return int(self.display("#{pane_pid}"))

    def resize(self, width, height):
        self._tmux("resize-window", "-t", self.target, "-x", str(width), "-y", str(height))
        self.width, self.height = width, height

    def dump(self):
        """The screen, the scrollback above it and the pane's state, for
        failure messages."""
        try:
            screen = self.screen()
            above = self.history()[: -self.height] if self.is_dead() else []
            lines = ["  |%s" % r for r in above[-10:]]
            lines += ["%02d|%s|" % (i, r) for i, r in enumerate(screen)]
            state = self.display("dead=#{pane_dead} status=#{pane_dead_status} signal=#{pane_dead_signal} "
                                 "alt=#{alternate_on} cursor=#{cursor_x},#{cursor_y},#{cursor_flag}")
            return "\n".join(lines + [state])
        except Exception as e:  # the server may be gone
            return "(no screen: %s)" % e

    # --- waiting ----------------------------------------------------------
    def wait_until(self, predicate, timeout=10.0, what="condition"):
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() >= deadline:
                raise AssertionError("timed out after %.1fs waiting for %s\n%s" % (timeout, what, self.dump()))
            time.sleep(0.02)

    def wait_for(self, text, timeout=10.0, row=None, regex=False, history=False):
        """Waits until text (or a regex) shows, anywhere on the screen, on one
        row, or (history=True) also in the scrollback; returns the rows
        searched. Fails early when the program ended without showing it."""
        pattern = re.compile(text) if regex else None

        def found(lines):
            return any((pattern.search(line) if pattern else text in line) for line in lines)

        def seen():
            rows = self.history() if history else self.screen()
            if found([rows[row]] if row is not None else rows):
                return rows
            if not self._held and self.is_dead():
                rows = self.history() if history else self.screen()  # all output has arrived now
                if found([rows[row]] if row is not None else rows):
                    return rows
                raise AssertionError("program ended (status %s) before showing %r\n%s"
                                     % (self._status_for_report(), text, self.dump()))
            return None

        where = "" if row is None else " on row %d" % row
        return self.wait_until(seen, timeout, "%r%s" % (text, where))

    def wait_gone(self, text, timeout=10.0):
        return self.wait_until(lambda: text not in self.text(), timeout, "%r to disappear" % text)

    # --- the program's end -----------------------------------------------
    def is_dead(self):
        return self.display("#{pane_dead}") == "1"

    def _dead_state(self):
        """(status, signal) of a dead pane once tmux has collected them; a
        pane reads as dead (its terminal closed) a moment before that."""
        st, sig = self.display("#{pane_dead}|#{pane_dead_status}|#{pane_dead_signal}").split("|")[1:]
        status = int(st) if st.lstrip("-").isdigit() else None
        signo = int(sig) if sig.isdigit() and int(sig) > 0 else None
        return status, signo

    def exit_status(self):
        """Exit status of the dead pane's program; 128 + signal when a signal
        killed it; None while it runs (or before tmux has collected it)."""
        if not self.is_dead():
            return None
        status, signo = self._dead_state()
        return 128 + signo if signo is not None else status

    def exit_signal(self):
        """The signal that killed the program, or None."""
        return self._dead_state()[1] if self.is_dead() else None

    def wait_exit(self, timeout=10.0):
        """Waits for the program to end and returns exit_status()."""
        if self._held:
            return self.wait_held_exit(timeout)
        nudged = [time.monotonic()]

        def ended():
            status = self.exit_status()
            if status is None and self.is_dead() and time.monotonic() - nudged[0] > 0.3:
                # tmux 3.3 now and then misses the SIGCHLD of a pane's program
                # (it stays a zombie); another child of the server ending makes
                # it reap them all.
                self._tmux("run-shell", "true", check=False)
                nudged[0] = time.monotonic()
            return status is not None

        self.wait_until(ended, timeout, "the program to end")
        return self.exit_status()

    def _status_for_report(self):
        try:
            return self.wait_exit(3.0)
        except AssertionError:
            return None

    def wait_held_exit(self, timeout=10.0):
        """For hold=True: waits for "[exited N]" and returns N."""
        rows = self.wait_for(r"^\[exited (\d+)\]", timeout, regex=True)
        for line in rows:
            m = re.match(r"^\[exited (\d+)\]", line)
            if m:
                return int(m.group(1))
        raise AssertionError("no exit line\n" + self.dump())
