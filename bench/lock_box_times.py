#!/usr/bin/env python3
"""Lock waits of a network station, timed in real time with real processes.

The built program runs under tmux (tests/e2e/tmux_driver.py) on a network
installation (KORVALEX_NETWORK=1) over the first rows of the distribution
files and a practice table. This script, a process of its own, holds one of
the program's lock bytes through an OFD lock, as a station stopped in the
middle of a change would, and times for each byte:

  key -> box   from the key that starts the step needing the byte to the
               waiting box on the screen (the engine's moment of retries
               included, and what the step does before it asks for the byte)
  cpu in box   the program's processor time over three seconds in the box
  Esc -> back  from Esc in the box (the last box, where a step has two) to
               the screen the user is returned to

The bytes: the practice table's append byte and CHGTABLE.NTX's update byte
(a transfer, T and Enter on the list: its header step and its code step
each wait), ICD9.NTX's update byte (a code search from the search menu) and
ICD9.IA's header lock (the start-up: Esc there ends it, as Esc in the code
table's own open box does). Each row also says whether the files the step
would change are byte for byte as before.

Usage: python3 bench/lock_box_times.py [BUILD_DIR] [--runs N] [--escdelay MS]
(BUILD_DIR defaults to KX_BUILD_DIR or ./build). Times are the median of N
runs (default 3); the screen is polled every 20 ms, so each figure carries
about that much of the poll. Esc -> back includes the terminal's escape wait
(a lone Esc byte is known to be Esc only when no sequence follows it: 100 ms
unless ESCDELAY says otherwise; --escdelay sets it for the program).
"""

import fcntl
import os
import shutil
import statistics
import struct
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

from model import load_distribution  # noqa: E402
from test_search_flow import cp, write_dbf, write_mem  # noqa: E402
from tmux_driver import Tmux  # noqa: E402

ROWS = 3000
APPEND_BYTE = (1 << 38) + 1  # on a .DBF: held while a station appends
INDEX_UPDATE_BYTE = 1000000000  # on an .NTX: held while a station changes it
IA_HEADER = (0, 512)  # the full-text index's header lock


class Held:
    """An exclusive OFD lock on bytes of a file, through a description of
    this process's own."""

    def __init__(self, path, start, length=1):
        self.fd = os.open(path, os.O_RDWR)
        lock = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, start, length, 0)
        fcntl.fcntl(self.fd, fcntl.F_OFD_SETLK, lock)

    def release(self):
        os.close(self.fd)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def until(t, predicate, what, timeout=30):
    t.wait_until(predicate, timeout, what)
    return time.monotonic()


class Bench:
    def __init__(self, build, escdelay=None):
        self.program = os.path.join(build, "korvalex")
        self.escdelay = escdelay
        self.dir = tempfile.mkdtemp(prefix="kx_lock_times_")
        rows = load_distribution(os.path.join(SOURCE, "..", "shared", "data", "icd9cm"))[:ROWS]
        write_dbf(self.path("ICD9.DBF"), [("CODE", "C", 6), ("R_NO", "C", 1), ("DESC", "C", 67)],
                  [[cp(c, 6), cp(r, 1), cp(d, 67)] for c, r, d in rows])
        write_dbf(self.path("CHGTABLE.DBF"),
                  [("CHG_TABLE", "C", 2), ("CHG_CODE", "C", 8), ("CHG_DESC", "C", 32), ("LUPDATE", "D", 8)],
                  [[b"01", cp("99213", 8), cp("OFFICE VISIT", 32), b"20240105"]])
        write_mem(self.path("ORSMVBLS.MEM"), [("MMDPNAME", "FRONT DESK CLINIC"), ("MMDPZIP", "12345"),
                                              ("MMDDSK", "C"), ("MMDMONO", "N")])
        write_mem(self.path("ICDMVBLS.MEM"), [("ICD_USERS", "?"), ("ICD_VER", "1.03")])
        self.code = next(c.strip() for c, r, _ in rows[100:] if r == "1")
        # The first start builds the indexes.
        with Tmux(80, 25) as t:
            self.start(t)
            t.send("Enter")
            t.wait_for("MASTER MENU", timeout=120)
            self.leave(t)

    def path(self, name):
        return os.path.join(self.dir, name)

    def snapshot(self, names):
        out = {}
        for n in names:
            with open(self.path(n), "rb") as f:
                out[n] = f.read()
        return out

    def start(self, t):
        env = {"KORVALEX_DRIVE_C": self.dir, "KORVALEX_NETWORK": "1", "KORVALEX_STATION": "FRONT1"}
        if self.escdelay is not None:
            env["ESCDELAY"] = str(self.escdelay)
        t.start([self.program], cwd=self.dir, env=env)
        t.wait_for("IS DATE CORRECT (Y/N).", timeout=30)

    def leave(self, t):
        t.send("Escape")
        t.wait_for("Exit System")
        t.send("y")
        if t.wait_exit(30) != 0:
            raise AssertionError("the program ended with an error\n" + t.dump())

    def to_code_prompt(self, t):
        t.send("Enter")
        t.wait_for("MASTER MENU", timeout=60)
        t.send("s")
        t.wait_for("SEARCH ON")
        t.send("c")
        t.wait_for("code:")
        t.type(self.code)

    def box_phase(self, t, held, headline, pid):
        """Waits for the box; the CPU over three seconds in it."""
        boxed = until(t, lambda: headline in t.text(), repr(headline))
        before = cpu_seconds(pid)
        time.sleep(3)
        if headline not in t.text():
            raise AssertionError("the box went away\n" + t.dump())
        return boxed, cpu_seconds(pid) - before

    def transfer(self, file, byte):
        headline = "Unable to add a record in CHGTABLE at this time."
        files = ["CHGTABLE.DBF", "CHGTABLE.NTX", "CHGTABL2.NTX"]
        with Tmux(80, 25) as t:
            self.start(t)
            pid = t.pane_pid()
            self.to_code_prompt(t)
            t.send("Enter")
            t.wait_until(lambda: t.screen()[7][1:4] == ">>>", 30, "the list")
            t.send("t")
            t.wait_for("< ORSAMI ICD-9-CM UPDATE >", row=7)
            before = self.snapshot(files)
            held = Held(self.path(file), byte)
            pressed = time.monotonic()
            t.send("Enter")
            boxed, cpu = self.box_phase(t, held, headline, pid)
            # The header step given up: the code step's box (the same box,
            # drawn again at once).
            t.send("Escape")
            time.sleep(0.5)
            if headline not in t.text():
                raise AssertionError("no box for the code step\n" + t.dump())
            t.send("Escape")
            esc = time.monotonic()
            back = until(t, lambda: headline not in t.text() and "ORSAMI ICD-9-CM UPDATE" not in t.text()
                         and t.screen()[7][1:4] == ">>>", "the list again")
            held.release()
            unchanged = self.snapshot(files) == before
            t.send("Escape")
            t.wait_for("SEARCH ON")
            t.send("Escape")
            t.wait_for("MASTER MENU")
            self.leave(t)
        return boxed - pressed, cpu, back - esc, unchanged

    def code_search(self):
        headline = "Unable to lock file at this time."
        with Tmux(80, 25) as t:
            self.start(t)
            pid = t.pane_pid()
            self.to_code_prompt(t)
            before = self.snapshot(["ICD9.DBF", "ICD9.NTX"])
            held = Held(self.path("ICD9.NTX"), INDEX_UPDATE_BYTE)
            pressed = time.monotonic()
            t.send("Enter")
            boxed, cpu = self.box_phase(t, held, headline, pid)
            t.send("Escape")
            esc = time.monotonic()
            back = until(t, lambda: "SEARCH ON" in t.text() and headline not in t.text(), "the search menu")
            held.release()
            unchanged = self.snapshot(["ICD9.DBF", "ICD9.NTX"]) == before
            t.send("Escape")
            t.wait_for("MASTER MENU")
            self.leave(t)
        return boxed - pressed, cpu, back - esc, unchanged

    def start_up(self):
        headline = "Unable to open ICD9.IA at this time."
        before = self.snapshot(["ICD9.DBF", "ICD9.NTX", "ICD9.IA"])
        held = Held(self.path("ICD9.IA"), *IA_HEADER)
        with Tmux(80, 25) as t:
            self.start(t)
            pid = t.pane_pid()
            pressed = time.monotonic()
            t.send("Enter")
            boxed, cpu = self.box_phase(t, held, headline, pid)
            t.send("Escape")
            esc = time.monotonic()
            back = until(t, t.is_dead, "the end of the start-up")
            status = t.exit_status()
        held.release()
        unchanged = self.snapshot(["ICD9.DBF", "ICD9.NTX", "ICD9.IA"]) == before
        if status != 1:
            raise AssertionError("the start-up ended with %s, not 1 (tables not opened)" % status)
        return boxed - pressed, cpu, back - esc, unchanged

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def main(argv):
    args = list(argv)

    def option(name, default):
        if name not in args:
            return default
        i = args.index(name)
        value = int(args[i + 1])
        del args[i:i + 2]
        return value

    runs = option("--runs", 3)
    escdelay = option("--escdelay", None)
    build = args[0] if args else os.environ.get("KX_BUILD_DIR", os.path.join(SOURCE, "build"))
    bench = Bench(os.path.abspath(build), escdelay)
    print("escape wait: %s" % ("100 ms (default)" if escdelay is None else "%d ms (ESCDELAY)" % escdelay))
    cases = [
        ("CHGTABLE.DBF append byte", lambda: bench.transfer("CHGTABLE.DBF", APPEND_BYTE),
         "transfer list"),
        ("CHGTABLE.NTX update byte", lambda: bench.transfer("CHGTABLE.NTX", INDEX_UPDATE_BYTE),
         "transfer list"),
        ("ICD9.NTX update byte", bench.code_search, "search menu"),
        ("ICD9.IA header lock", bench.start_up, "start-up ends (1)"),
    ]
    try:
        print("%-26s %12s %12s %12s  %-18s %s" % ("lock byte", "key->box ms", "cpu in box", "Esc->back ms",
                                                  "returned to", "files"))
        for name, run, back_to in cases:
            got = [run() for _ in range(runs)]
            to_box = statistics.median(g[0] for g in got) * 1000
            cpu = max(g[1] for g in got)
            to_back = statistics.median(g[2] for g in got) * 1000
            same = all(g[3] for g in got)
            print("%-26s %12.0f %10.2f s %12.0f  %-18s %s" % (name, to_box, cpu, to_back, back_to,
                                                               "unchanged" if same else "CHANGED"))
    finally:
        bench.close()
    return 0


if __name__ == "__main__":
    raise SystemExit(main(sys.argv[1:]))
