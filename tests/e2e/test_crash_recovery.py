"""Crashes: the built program under tmux is killed with SIGKILL at seeded
random moments of a load of the four real distribution files (drive A) and
of a reorganization of the table they make, then started again.

After every kill, read from the files alone: ICD9.DBF is a readable table
(its record count fits the file, every record carries a valid deletion
flag) and no record that was there before is lost or altered (a load keeps
the earlier records and adds a prefix of the files' records, at most the
last one cut short; a reorganization leaves the old table or the packed
one, nothing in between). Then the program starts again, rebuilding what
it must, reaches its MASTER MENU and exits normally, and the full-text index
it leaves has one entry per record.

A clean run of each operation first measures how long it takes; the kill
moments are drawn from that span with a fixed seed.
"""

import os
import random
import shutil
import signal
import struct
import sys
import tempfile
import threading
import time
import unittest

from model import ASC_FILES, load_distribution
from tmux_driver import Tmux, build_dir, run_tests, shared_data
from test_search_flow import CODE_FIELDS, cp, open_load_screen, quit_from_utilities, write_config, write_dbf


def work_file_in(d, target):
    """True while a work file of `target` (".<tag>.TARGET.kxtmp") is in d."""
    end = "." + target + ".kxtmp"
    return any(n.startswith(".") and n.endswith(end) for n in os.listdir(d))

KORVALEX = os.path.join(build_dir(), "korvalex")
SEED = 20261220

# Records already in the table before the load.
OLD_ROWS = [("V70.0", "1", "Routine general medical examination at a health care facility"),
            ("401.9", "1", "Essential hypertension, unspecified"),
            ("250.00", "1", "Diabetes mellitus without mention of complication, type II"),
            ("250.00", "2", "or unspecified type, not stated as uncontrolled"),
            ("465.9", "1", "Acute upper respiratory infections of unspecified site")]


def raw_record(row, deleted=False):
    code, r_no, desc = row
    return (b"*" if deleted else b" ") + cp(code, 6) + cp(r_no, 1) + cp(desc, 67)


def read_table(path):
    """(records as raw bytes, problem or None) read from the file alone."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 32 or data[0] not in (0x03, 0x83):
        return [], "not a table header"
    count, hlen, rlen = struct.unpack("<IHH", data[4:12])
    if rlen != 75 or hlen != 32 + 32 * 3 + 1:
        return [], "layout %d/%d" % (hlen, rlen)
    if len(data) < hlen + count * rlen:
        return [], "record count %d larger than the file" % count
    recs = [data[hlen + i * rlen: hlen + (i + 1) * rlen] for i in range(count)]
    for i, r in enumerate(recs):
        if r[:1] not in (b" ", b"*"):
            return recs, "record %d has flag %r" % (i + 1, r[:1])
    return recs, None


def ia_count(path):
    with open(path, "rb") as f:
        head = f.read(8)
    count, length = struct.unpack("<II", head)
    return count, length, os.path.getsize(path)


def wait_gone(t, text, timeout=120):
    """Waits until text leaves the screen; fails at once when the program
    has ended (a killed program's last screen stays in the pane)."""
    t.wait_until(lambda: t.is_dead() or text not in t.text(), timeout, "%r to disappear" % text)
    if t.is_dead():
        raise AssertionError("program ended while %r was shown" % text)


def table_count(path):
    """The record count in a table's header; -1 while it cannot be read."""
    try:
        with open(path, "rb") as f:
            head = f.read(8)
        return struct.unpack("<I", head[4:8])[0] if len(head) == 8 else -1
    except OSError:
        return -1


class Killer(threading.Thread):
    """Kills the program with SIGKILL once `when()` holds (polled every
    fraction of a millisecond), `extra` seconds later."""

    def __init__(self, pid, when, extra=0.0):
        super().__init__(daemon=True)
        self.pid, self.when, self.extra, self.fired = pid, when, extra, False
        self.cancelled = threading.Event()

    def run(self):
        while not self.cancelled.is_set():
            if self.when():
                time.sleep(self.extra)
                try:
                    os.kill(self.pid, signal.SIGKILL)
                    self.fired = True
                except ProcessLookupError:
                    pass
                return
            time.sleep(0.0002)


class CrashRecovery(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        rows = load_distribution(shared_data())
        cls.loaded = [raw_record(r) for r in rows]
        cls.rng = random.Random(SEED)

    def setUp(self):
        if not os.path.exists(KORVALEX):
            self.skipTest("korvalex is not built")
        self.dirs = []

    def tearDown(self):
        for d in self.dirs:
            shutil.rmtree(d, ignore_errors=True)

    # --- an installation ----------------------------------------------------
    def installation(self, records):
        d = tempfile.mkdtemp(prefix="kx_crash_")
        self.dirs.append(d)
        write_dbf(os.path.join(d, "ICD9.DBF"), CODE_FIELDS, [])
        with open(os.path.join(d, "ICD9.DBF"), "r+b") as f:  # records as given, flags included
            f.seek(4)
            f.write(struct.pack("<I", len(records)))
            f.seek(32 + 32 * 3 + 1)
            f.write(b"".join(records) + b"\x1a")
        write_config(d)
        return d

    def start(self, t, d):
        t.start([KORVALEX], cwd=d, env={"KORVALEX_DRIVE_C": d, "KORVALEX_DRIVE_A": shared_data(),
                                         "KORVALEX_DISKSPACE_C": "50000000"})
        t.wait_for("IS DATE CORRECT (Y/N).", timeout=30)
        t.send("Enter")
        t.wait_for("MASTER MENU", timeout=60)

    def restart_and_exit(self, d):
        """The next start reaches the MASTER MENU and ends normally."""
        with Tmux(80, 25) as t:
            self.start(t, d)
            t.send("Escape")
            t.wait_for("Exit System")
            t.send("y")
            self.assertEqual(t.wait_exit(30), 0)

    # --- the operations, driven to their end or to the kill ---------------
    def drive_load(self, t):
        open_load_screen(t)
        for name in ASC_FILES:
            t.wait_for(name, row=19, timeout=60)
            t.send("Enter")
            t.wait_for("Continue (Y/N):", row=20)
            t.send("Enter")
        t.wait_for("Load another disk (Y/N):", row=20, timeout=120)
        t.type("n")
        t.send("Enter")
        wait_gone(t, "Download ICD-9-CM Master files.")
        t.wait_for("UTILITIES", timeout=120)

    def drive_pack(self, t):
        t.send("u")
        t.wait_for("UTILITIES")
        t.send("d")
        t.wait_for("< CODE DELETIONS >")
        t.send("r")
        t.wait_for("Continue (Y/N):", row=24)
        t.type("y")
        t.send("Enter")
        # Done when the utilities menu is drawn again over the restored screen.
        wait_gone(t, "< CODE DELETIONS >")
        t.wait_for("UTILITIES", timeout=120)

    def run_operation(self, d, drive, when=None, extra=0.0):
        """Runs one operation from the MASTER MENU; with `when` (a predicate
        over the directory, or a delay in seconds) the program is killed
        once it holds. Returns the seconds the operation took, or None when
        it was killed."""
        with Tmux(80, 25) as t:
            self.start(t, d)
            began = time.monotonic()
            killer = None
            if when is not None:
                if not callable(when):
                    delay = when
                    when = lambda: time.monotonic() - began >= delay
                killer = Killer(t.pane_pid(), when, extra)
                killer.start()
            try:
                drive(t)
            except AssertionError:
                if not (killer and killer.fired):
                    raise
            if killer:
                killer.cancelled.set()
                killer.join()
                if killer.fired:
                    self.assertEqual(t.wait_exit(10), 128 + signal.SIGKILL)
                    return None
            took = time.monotonic() - began
            self.assertEqual(quit_from_utilities(t), 0)
            return took

    def kill_points(self, d_of, phases, took):
        """(name, predicate over directory d, extra delay): the named phases
        and one moment drawn from the clean run's span."""
        points = [(name, pred, self.rng.uniform(0, 0.004)) for name, pred in phases]
        delay = self.rng.uniform(0.1, took)
        points.append(("%.2fs in" % delay, delay, 0.0))
        return points

    def report(self, what, d, recs):
        extra = sorted(n for n in os.listdir(d) if n not in ("ICD9.DBF", "ORSMVBLS.MEM", "ICDMVBLS.MEM", "F_ERROR.LOG"))
        print("killed %s: %d records, files %s" % (what, len(recs), " ".join(extra)), file=sys.stderr)

    def check_after_restart(self, d, records):
        self.restart_and_exit(d)
        # The start held the drive alone: the killed run's work files are gone.
        left = [n for n in os.listdir(d) if n.startswith(".") and n.endswith(".kxtmp")]
        self.assertEqual(left, [], "work files of the killed run left behind")
        now, problem = read_table(os.path.join(d, "ICD9.DBF"))
        self.assertIsNone(problem)
        self.assertEqual(now, records, "the start changed the records")
        self.assertTrue(os.path.exists(os.path.join(d, "ICD9.NTX")))
        count, length, size = ia_count(os.path.join(d, "ICD9.IA"))
        self.assertEqual(count, len(records))
        self.assertEqual(size, 512 + count * length)

    # --- the tests ---------------------------------------------------------
    def test_kill_during_load(self):
        old = [raw_record(r) for r in OLD_ROWS]
        want = old + self.loaded
        d = self.installation(old)
        took = self.run_operation(d, self.drive_load)
        recs, problem = read_table(os.path.join(d, "ICD9.DBF"))
        self.assertIsNone(problem)
        self.assertEqual(recs, want)
        n_old = len(old)
        reading_at = self.rng.randint(1, 3000)
        converted_at = n_old + self.rng.randint(1, len(self.loaded) - 1)
        phases = [
            ("while reading a file into TEMP1.DBF", lambda d: table_count(os.path.join(d, "TEMP1.DBF")) >= reading_at
             and table_count(os.path.join(d, "ICD9.DBF")) == n_old),
            ("while appending", lambda d: table_count(os.path.join(d, "ICD9.DBF")) >= converted_at),
            ("while building ICD9.NTX", lambda d: work_file_in(d, "ICD9.NTX")),
            ("while building ICD9.IA", lambda d: work_file_in(d, "ICD9.IA")),
        ]
        hits = 0
        for name, pred, extra in self.kill_points(d, phases, took):
            with self.subTest(kill=name):
                d = self.installation(old)
                when = (lambda p=pred, dd=d: p(dd)) if callable(pred) else pred
                if self.run_operation(d, self.drive_load, when, extra) is not None:
                    print("load finished before the kill point %r" % name, file=sys.stderr)
                    continue
                hits += 1
                recs, problem = read_table(os.path.join(d, "ICD9.DBF"))
                self.report("a load " + name, d, recs)
                self.assertIsNone(problem, "table unreadable after the kill")
                self.assertGreaterEqual(len(recs), len(old))
                self.assertEqual(recs[:len(old)], old, "an earlier record was lost or altered")
                # Then the files' records in order; at most the last one cut
                # short (blank fields where it was not written yet).
                n = len(old)
                while n < len(recs) and n < len(want) and recs[n] == want[n]:
                    n += 1
                self.assertGreaterEqual(n + 1, len(recs), "record %d is not the next loaded record" % (n + 1))
                if n < len(recs):
                    last, full = recs[n], want[n]
                    for a, b in ((1, 7), (7, 8), (8, 75)):
                        self.assertIn(last[a:b], (full[a:b], b" " * (b - a)), "a damaged last record")
                self.check_after_restart(d, recs)
        self.assertGreaterEqual(hits, 3, "too few kills landed inside the load")

    def test_kill_during_reorganization(self):
        rows = [(b"*" + r[1:]) if i % 40 == 7 else r for i, r in enumerate(self.loaded)]
        live = [r for r in rows if r[:1] == b" "]
        packed = sorted(live, key=lambda r: r[1:8])  # stable: equal keys keep record order
        self.assertNotEqual(packed, live)  # the E codes follow the V codes in the files
        d = self.installation(rows)
        took = self.run_operation(d, self.drive_pack)
        recs, problem = read_table(os.path.join(d, "ICD9.DBF"))
        self.assertIsNone(problem)
        self.assertEqual(recs, packed)
        phases = [
            ("while copying to TEMPPACK.DBF", lambda d: work_file_in(d, "TEMPPACK.DBF")),
            ("while copying back over ICD9.DBF", lambda d: os.path.exists(os.path.join(d, "~ICD9.$$$"))),
            ("while building ICD9.NTX", lambda d: work_file_in(d, "ICD9.NTX")),
            ("while building ICD9.IA", lambda d: work_file_in(d, "ICD9.IA")),
        ]
        hits = 0
        for name, pred, extra in self.kill_points(d, phases, took):
            with self.subTest(kill=name):
                d = self.installation(rows)
                when = (lambda p=pred, dd=d: p(dd)) if callable(pred) else pred
                if self.run_operation(d, self.drive_pack, when, extra) is not None:
                    print("reorganization finished before the kill point %r" % name, file=sys.stderr)
                    continue
                hits += 1
                recs, problem = read_table(os.path.join(d, "ICD9.DBF"))
                self.report("a reorganization " + name, d, recs)
                self.assertIsNone(problem, "table unreadable after the kill")
                self.assertTrue(recs == rows or recs == packed,
                                "ICD9.DBF is neither the old table nor the packed one (%d records)" % len(recs))
                self.check_after_restart(d, recs)
        self.assertGreaterEqual(hits, 3, "too few kills landed inside the reorganization")


if __name__ == "__main__":
    raise SystemExit(run_tests())
