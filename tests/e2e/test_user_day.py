"""A new user's day with the built program, end to end under tmux (80 x 25,
TERM=tmux-256color), in a fresh working directory whose data drive D is a
directory of its own and whose drive A is the directory of the real
distribution files:

1. the first run: practice information form (answered N once, then Y), the
   initial build, SINGLE USER, the title and date question, the MASTER MENU;
2. Utilities, Load: drive A, each of the four files in turn (names and
   sizes against the directory), the index rebuild; the table and both
   indexes on disk against the model of the distribution layout;
3. description searches (three keys with keys 2 and 3 on later lines; a
   rare key matched on second lines; N through and past the last match;
   PgDn, PgUp, the arrows) and code searches (exact, prefix, between two
   codes, near the end, past the end) against model.CodeTable;
4. the practice table CHGTABLE.DBF made by python3-dbf while the program
   runs, three transfers (a corrected description, a plain one, the same
   code again) and a cancelled one, read back by dbfread and python3-dbf,
   both practice indexes listed by Perl's XBase::Index;
5. Utilities, Deletions: the reorganization (R), then range 4 (V codes and
   E800-E999); the table, its indexes and searches after each;
6. the personalization update, with KORVALEX.MEM read back from its bytes;
7. Esc, "Exit System", Yes: status 0 and the terminal given back.

Every screen is compared with what the rules lay out, computed here and in
model.py and user_day/screens.py, never with the program's own code. Waits
poll the screen and print it, with the rows that differ, when they fail.
"""

import datetime
import os
import shutil
import tempfile
import time
import unittest

from model import CodeTable, load_asc
from tmux_driver import Tmux, build_dir, run_tests, shared_data
from user_day import files, screens
from user_day.screens import wait_page

KORVALEX = os.path.join(build_dir(), "korvalex")
FREE_BYTES = 987654321  # what the data drive reports as free


def cp(*codes):
    """Code page 437 bytes as the terminal shows them."""
    return bytes(codes).decode("cp437")


DTL, DH, DTR, DV, DBR, DBL = cp(0xC9), cp(0xCD), cp(0xBB), cp(0xBA), cp(0xBC), cp(0xC8)
JL, JR, SH = cp(0xC7), cp(0xB6), cp(0xC4)

PRACTICE = {"MMDPNAME": ("Riverside Family Practice", 32), "MMDPADD1": ("12 Main Street", 32),
            "MMDPADD2": ("Suite 4", 32), "MMDPCITY": ("Ottawa", 20), "MMDPST": ("ON", 12),
            "MMDPZIP": ("k1a 0b1", 10)}
FORM_FIELDS = (("MMDPNAME", 9, 31), ("MMDPADD1", 10, 31), ("MMDPADD2", 11, 31), ("MMDPCITY", 12, 31),
               ("MMDPST", 13, 31), ("MMDPZIP", 13, 51))


class UserDay(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(KORVALEX):
            self.skipTest("korvalex is not built")
        why = files.missing_tools()
        if why:
            self.skipTest(why)
        self.root = tempfile.mkdtemp(prefix="kx_user_day_")
        self.work = os.path.join(self.root, "work")
        self.data = os.path.join(self.root, "data")
        os.mkdir(self.work)
        os.mkdir(self.data)
        self.drive_a = shared_data()
        self.asc = {n: os.path.getsize(os.path.join(self.drive_a, n))
                    for n in os.listdir(self.drive_a) if n.upper().endswith(".ASC")}
        self.assertEqual(len(self.asc), 4, "the distribution directory holds the four files")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    # --- waiting and reading the screen -----------------------------------
    def wait(self, text, row=None, col=None, timeout=30.0):
        """Waits for text anywhere, on a row, or at row and column; fails
        with the screen when it does not come or the program ends."""
        t = self.t

        def seen():
            screen = t.screen()
            if any(line.startswith("[exited ") for line in screen):
                raise AssertionError("the program ended while waiting for %r\n%s" % (text, t.dump()))
            if row is None:
                return screen if any(text in line for line in screen) else None
            if col is None:
                return screen if text in screen[row] else None
            return screen if screen[row][col:col + len(text)] == text else None

        where = "" if row is None else " at %s,%s" % (row, col)
        return t.wait_until(seen, timeout, "%r%s" % (text, where))

    def wait_check(self, predicate, what, timeout=30.0):
        def check():
            screen = self.t.screen()
            if any(line.startswith("[exited ") for line in screen):
                raise AssertionError("the program ended while waiting for %s\n%s" % (what, self.t.dump()))
            return screen if predicate(screen) else None
        return self.t.wait_until(check, timeout, what)

    def wait_cursor(self, row, col, what, timeout=30.0):
        return self.wait_check(lambda s: self.t.cursor()[:2] == (row, col), "the cursor at %d,%d (%s)"
                               % (row, col, what), timeout)

    # A text or colour in the wrong place is noted and the day goes on, so
    # that one run reports every such difference; the test fails at the end.
    # A screen caught while it was being drawn is read again for a moment.
    def _settles(self, read, want):
        deadline = time.monotonic() + 3.0
        got = read()
        while got != want and time.monotonic() < deadline:
            time.sleep(0.05)
            got = read()
        return got

    def at(self, screen, row, col, text):
        shown = screen[row][col:col + len(text)]
        if shown != text:
            shown = self._settles(lambda: self.t.screen()[row][col:col + len(text)], text)
        if shown != text:
            self.problems.append("at %d,%d expected |%s|\n%s shown |%s|\n%s" % (
                row, col, text, " " * len("%d,%d" % (row, col)), shown, self.t.dump()))

    def attr(self, row, col, want):
        got = self._settles(lambda: self.t.cell(row, col).pc_attr(), want)
        if got != want:
            self.problems.append("attribute at %d,%d is %#04x, not %#04x\n%s" % (row, col, got, want,
                                                                                 self.t.dump()))

    # --- the day ----------------------------------------------------------
    def test_a_new_users_day(self):
        env = {"KORVALEX_DRIVE_D": self.data, "KORVALEX_DRIVE_A": self.drive_a, "KORVALEX_NETWORK": "0",
               "KORVALEX_STATION": "FRONT1", "KORVALEX_DISKSPACE_D": str(FREE_BYTES)}
        self.problems = []
        self.run_program(env, self.first_run, self.load, self.description_searches, self.code_searches,
                         self.transfers, self.reorganize_and_delete, self.personalization_update,
                         self.exit_program, self.files_after_exit)
        # The next morning the program starts on what the day left.
        self.run_program(env, self.next_morning, self.exit_program)
        self.assertFalse(os.path.exists(os.path.join(self.work, "F_ERROR.LOG")),
                         "no run-time error was logged during the day")
        if self.problems:
            self.fail("%d texts or colours differ from the layout:\n\n%s"
                      % (len(self.problems), "\n\n".join(self.problems)))

    def run_program(self, env, *steps):
        with Tmux(80, 25) as t:
            self.t = t
            t.start([KORVALEX], cwd=self.work, env=env, hold=True)
            try:
                for step in steps:
                    step()
            except AssertionError as e:
                if not self.problems:
                    raise
                raise AssertionError("%s\n\nnoted before:\n%s" % (e, "\n\n".join(self.problems))) from None

    # 1. First run ----------------------------------------------------------
    def first_run(self):
        t = self.t
        screen = self.wait("< PRACTICE INFORMATION >", 7, 28)
        bar = DV + " " * 51 + DV
        form = {7: DTL + DH * 14 + "< PRACTICE INFORMATION >" + DH * 13 + DTR, 8: bar,
                9: DV + "  Practice name:" + " " * 35 + DV, 10: DV + "      Address..:" + " " * 35 + DV,
                11: DV + "      Address..:" + " " * 35 + DV, 12: DV + "      City.....:" + " " * 35 + DV,
                13: DV + "      State....:               Zip.:               " + DV, 14: bar, 15: bar,
                16: DV + "        Disk drive to hold ICD-9-CM file: C        " + DV, 17: bar,
                18: DBL + DH * 9 + "< Information correct (Y/N):   >" + DH * 10 + DBR}
        for r, text in form.items():
            self.at(screen, r, 13, text)
        self.wait_cursor(9, 31, "the practice name")

        # The practice name may not be left empty: Enter keeps the cursor
        # there, so the first letter typed lands in the name field.
        t.send("Enter")
        for name, row, col in FORM_FIELDS:
            t.type(PRACTICE[name][0])
            self.wait(PRACTICE[name][0].upper() if name == "MMDPZIP" else PRACTICE[name][0], row, col)
            t.send("Enter")
        t.type("d")  # the drive letter is forced to upper case
        self.wait("D", 16, 56)
        t.send("Enter")
        self.wait("< Information correct (Y/N): N >", 18, 23)
        self.wait_cursor(18, 52, "the answer")

        # "N" goes back to the fields with the values as typed.
        t.send("Enter")
        self.wait_cursor(9, 31, "the practice name again")
        for _ in range(7):
            t.send("Enter")
        self.wait_cursor(18, 52, "the answer again")
        screen = self.wait("< Information correct (Y/N): N >", 18, 23)
        for name, row, col in FORM_FIELDS:
            value = PRACTICE[name][0].upper() if name == "MMDPZIP" else PRACTICE[name][0]
            self.at(screen, row, col, value.ljust(PRACTICE[name][1]))
        self.at(screen, 16, 56, "D")
        t.type("y")
        self.wait("Y", 18, 52)
        t.send("Enter")

        # The initial build (no ICD9.DBF yet, so no question), then the
        # installation type, single user highlighted as no network is there.
        screen = self.wait("System installed for:", 11, 30, timeout=60)
        box = {10: DTL + DH * 26 + DTR, 11: DV + "   System installed for:  " + DV, 12: JL + SH * 26 + JR,
               13: DV + "        SINGLE USER       " + DV, 14: DV + "    MULTI-USER 'NETBIOS'  " + DV,
               15: DBL + DH * 26 + DBR}
        for r, text in box.items():
            self.at(screen, r, 26, text)
        self.attr(13, 27, 0x57)  # COLOR_M: W/RB
        self.attr(14, 27, 0x17)  # COLOR_N: W/B
        self.assertTrue(os.path.exists(os.path.join(self.work, "KORVALEX.MEM")))
        t.send("Enter")

        screen = self.wait("IS DATE CORRECT (Y/N).", 15, 28, timeout=60)
        self.at(screen, 1, 0, DTL + DH * 78 + DTR)
        self.at(screen, 14, 0, cp(0xCC) + DH * 78 + cp(0xB9))
        self.at(screen, 17, 0, DBL + DH * 78 + DBR)
        self.at(screen, 15, 0, DV + " " * 27 + "IS DATE CORRECT (Y/N). ")
        self.at(screen, 11, 18, "AMA ICD-9-CM, 9th Revision - Search Utility")
        version = "KORVALEX - Version 1.03"
        self.at(screen, 21, screens.centred_col(version), version)
        self.at(screen, 16, 36, datetime.date.today().strftime("%m/%d/%y"))
        self.at(screen, 15, 51, "Y")
        t.send("Enter")

        screen = self.wait_master_menu(timeout=60)
        menu = {1: DTL + DH * 32 + DTR, 2: DV + "          MASTER MENU           " + DV, 3: JL + SH * 32 + JR,
                4: DV + " (S)earch AMA master files.     " + DV, 5: DV + " (U)tilities.                   " + DV,
                6: DV + " <ESC>=Quit to DOS              " + DV, 7: DBL + DH * 32 + DBR}
        for r, text in menu.items():
            self.at(screen, r, 0, text)
        self.attr(4, 1, 0x57)
        self.attr(5, 1, 0x17)

        # Configuration in the working directory, data files on drive D.
        self.assertEqual(sorted(n for n in os.listdir(self.work) if not n.startswith("~")),
                         ["ICDMVBLS.MEM", "KORVALEX.MEM"])
        for name in ("ICD9.DBF", "ICD9.NTX", "ICD9.IA"):
            self.assertTrue(os.path.exists(os.path.join(self.data, name)), name)
        table = files.dbfread_table(os.path.join(self.data, "ICD9.DBF"))
        self.assertEqual(table["fields"], [["CODE", "C", 6], ["R_NO", "C", 1], ["DESC", "C", 67]])
        self.assertEqual((table["count"], table["records"]), (0, []))
        self.assertEqual(files.ntx_expression(os.path.join(self.data, "ICD9.NTX")), "CODE+R_NO")
        self.assertEqual(files.ia_header(os.path.join(self.data, "ICD9.IA")), (0, 16, 4, 1, 1, 512))

        mmd = files.read_mem(os.path.join(self.work, "KORVALEX.MEM"))
        self.assertTrue(all(n.startswith("MMD") for n in mmd), sorted(mmd))
        for name, (value, width) in PRACTICE.items():
            value = value.upper() if name == "MMDPZIP" else value
            self.assertEqual(mmd[name], ("C", value.ljust(width)), name)
        self.assertEqual(mmd["MMDDSK"], ("C", "D"))
        self.assertEqual(mmd["MMDDATE"], ("N", 1.0))
        self.assertEqual(mmd["MMDMONO"], ("C", "N"))
        self.assertEqual(mmd["MMDNCLR"], ("C", "W/B,N/BG,N+,,BG+/N"))
        self.assertEqual(mmd["MMDINITDT"], ("D", float(files.julian_day(datetime.date.today()))))
        icd = files.read_mem(os.path.join(self.work, "ICDMVBLS.MEM"))
        self.assertEqual(sorted(icd), ["ICD_HNDL", "ICD_USERS", "ICD_VER"])
        self.assertEqual((icd["ICD_USERS"], icd["ICD_VER"], icd["ICD_HNDL"]),
                         (("C", "1"), ("C", "1.03"), ("N", 0.0)))
        self.first_mmd = mmd

    def wait_master_menu(self, timeout=30.0):
        return self.wait_check(lambda s: s[2][:34] == DV + "          MASTER MENU           " + DV
                               and "UTILITIES" not in "".join(s) and "SEARCH ON" not in "".join(s),
                               "the MASTER MENU alone", timeout)

    def wait_utilities(self, timeout=60.0):
        """The UTILITIES menu over the restored MASTER MENU, nothing else."""
        def alone(s):
            return (s[7][31:40] == "UTILITIES" and s[9][19:56] == DV + " (R)e-index ICD-9-CM data file     " + DV
                    and all(not line.strip() for line in s[17:25]) and "Download" not in "".join(s))
        return self.wait_check(alone, "the UTILITIES menu alone", timeout)

    # 2. Load ---------------------------------------------------------------
    def load(self):
        t = self.t
        t.send("u")
        screen = self.wait_utilities()
        box = {6: DTL + DH * 35 + DTR, 7: DV + " " * 11 + "UTILITIES" + " " * 15 + DV, 8: JL + SH * 35 + JR,
               9: DV + " (R)e-index ICD-9-CM data file     " + DV, 10: DV + " (L)oad AMA ICD-9-CM codes to disk " + DV,
               11: DV + " (D)elete ICD-9-CM codes from disk " + DV, 12: DV + " (U)pdate personalization info.    " + DV,
               13: DV + " " * 35 + DV, 14: DV + " " * 35 + DV, 15: DV + "          <ESC>=Exit               " + DV,
               16: DBL + DH * 35 + DBR}
        for r, text in box.items():
            self.at(screen, r, 19, text)
        self.attr(9, 20, 0x57)

        t.send("l")
        screen = self.wait("Floppy disk input drive:", 10, 27)
        self.at(screen, 7, 18, DTL + DH * 41 + DTR)
        self.at(screen, 8, 24, "Download ICD-9-CM Master files.")
        self.at(screen, 9, 18, JL + SH * 41 + JR)
        self.at(screen, 11, 38, "Disk")
        self.at(screen, 12, 26, "(name)   Directory    (size)")
        self.at(screen, 10, 52, "A")
        t.send("Enter")

        screen = self.wait(SH * 41, 18, 19)
        listed = [screen[13 + i][26:26 + 12].strip() for i in range(len(self.asc))]
        self.assertEqual(sorted(listed), sorted(self.asc), "the .ASC files of drive A\n" + t.dump())
        for i, name in enumerate(listed):
            self.at(screen, 13 + i, 45, format(self.asc[name], ",").rjust(9))
        self.at(screen, 13 + len(listed), 19, " " * 41)

        rows = []
        for i, name in enumerate(listed):
            # The suggestion: its name in the field, the marker on its row only.
            screen = self.wait_check(lambda s: s[19][46:46 + len(name)] == name
                                     and [s[13 + k][39:44] for k in range(len(listed))]
                                     == ["<<*>>" if k == i else "     " for k in range(len(listed))],
                                     "file %s suggested" % name, timeout=60)
            self.at(screen, 19, 21, "Download file name.....:")
            self.at(screen, 21, 22, "(Available disk space.")
            self.at(screen, 21, 45, format(FREE_BYTES, ",").rjust(11) + ")")
            # Esc at the name keeps the suggestion and goes on to the question.
            t.send("Escape" if i == 1 else "Enter")
            self.wait("Continue (Y/N): Y", 20, 31)
            t.send("Enter")
            with open(os.path.join(self.drive_a, name), "rb") as f:
                rows += load_asc(f.read())
        screen = self.wait("Load another disk (Y/N): Y", 20, 26, timeout=120)
        t.type("n")
        self.wait("N", 20, 51)
        t.send("Enter")
        self.wait_utilities(timeout=120)
        self.attr(9, 20, 0x57)  # back with option 1 highlighted

        self.model = CodeTable(rows)
        self.check_code_table(self.model, "after the load")
        self.assertFalse(os.path.exists(os.path.join(self.data, "TEMP1.DBF")))
        self.assertFalse(os.path.exists(os.path.join(self.work, "TEMP.DBF")))
        t.send("Escape")
        self.wait_master_menu()

    def check_code_table(self, model, when):
        """ICD9.DBF holds the model's records in its record order, ICD9.NTX
        lists them in code order, ICD9.IA has one entry per record."""
        dbf = os.path.join(self.data, "ICD9.DBF")
        table = files.dbfread_table(dbf)
        want = [{"CODE": c.rstrip(), "R_NO": r, "DESC": d.rstrip()} for c, r, d in model.rows]
        self.assertEqual(table["deleted"], [], when)
        self.assertEqual(table["count"], len(want), when)
        self.assertTrue(table["records"] == want, "%s: ICD9.DBF differs from the model at record %s" % (
            when, next((i + 1 for i, (a, b) in enumerate(zip(table["records"], want)) if a != b), len(want))))
        ntx = os.path.join(self.data, "ICD9.NTX")
        self.assertEqual(files.ntx_expression(ntx), "CODE+R_NO", when)
        entries = files.ntx_entries(ntx)
        expect = [((model.rec(n)[0] + model.rec(n)[1]), n) for n in model.order]
        self.assertTrue(entries == expect, "%s: ICD9.NTX differs from code order at entry %s" % (
            when, next((i for i, (a, b) in enumerate(zip(entries, expect)) if a != b), len(expect))))
        n = len(model.rows)
        self.assertEqual(files.ia_header(os.path.join(self.data, "ICD9.IA")), (n, 16, 4, 1, 1, 512 + 16 * n), when)

    # 3. Searches -----------------------------------------------------------
    def open_search(self, mode, keys):
        """From the MASTER MENU: (S)earch, the mode's letter, the keys typed
        in lower case and shown in upper case, the entry ended."""
        t = self.t
        t.send("s")
        screen = self.wait("    SEARCH ON     ", 9, 31)
        box = {8: DTL + DH * 18 + DTR, 9: DV + "    SEARCH ON     " + DV, 10: JL + SH * 18 + JR,
               11: DV + "  (D)escription   " + DV, 12: DV + "  (C)ode          " + DV, 13: DBL + DH * 18 + DBR}
        for r, text in box.items():
            self.at(screen, r, 30, text)
        self.attr(11, 32, 0x57)
        t.send(mode)
        if mode == "d":
            screen = self.wait(DBL + DH * 18 + DBR, 17, 30)
            for i, label in enumerate((" key 1:", " key 2:", " key 3:")):
                self.at(screen, 14 + i, 30, DV + label + " " * 11 + DV)
            for i in range(3):
                if i < len(keys):
                    t.type(keys[i].lower())
                    self.wait(keys[i].upper().ljust(9), 14 + i, 39)
                t.send("Enter")
        else:
            screen = self.wait(DBL + DH * 18 + DBR, 15, 30)
            self.at(screen, 14, 30, DV + "  code:           " + DV)
            t.type(keys[0].lower())
            self.wait(keys[0].upper().ljust(6), 14, 39)
            t.send("Enter")
        # An empty key 1 browses as a code search does, with its legend.
        by_words = mode == "d" and keys and keys[0].strip()
        legend, col = (screens.LEGEND_DESC, 18) if by_words else (screens.LEGEND_CODE, 23)
        screen = self.wait(legend, 24, col)
        self.at(screen, 1, 0, DTL + DH * 78 + DTR)
        self.at(screen, 6, 0, cp(0xCC) + DH * 78 + cp(0xB9))  # no hint: ORSMVBLS.MEM is absent
        self.at(screen, 24, 0, DBL + DH * (col - 1))

    def leave_search(self):
        self.t.send("Escape")
        self.wait("    SEARCH ON     ", 9, 31)
        self.t.send("Escape")
        self.wait_master_menu()

    def description_searches(self):
        t, m = self.t, self.model
        # Three keys: FRACTURE through the full-text index, FEMUR and NECK as
        # substrings of the matched line or a later line of the same code.
        keys = ("FRACTURE", "FEMUR", "NECK")
        matches = m.matches(*keys)
        self.assertGreaterEqual(len(matches), 4)
        self.assertNotIn("FEMUR", m.rec(matches[1])[2].upper(), "key 2 of the second match is on a later line")
        self.assertNotIn("NECK", m.rec(matches[2])[2].upper(), "key 3 of the third match is on a later line")
        self.open_search("d", keys)
        wait_page(t, m, matches[0], "first match of FRACTURE/FEMUR/NECK")
        self.attr(2, 4, 0x5E)   # detail area: COLOR_M1
        self.attr(7, 1, 0x47)   # marker: COLOR_S
        self.attr(7, 4, 0x0B)   # list rows: inactive fields of COLOR_N
        for i in (1, 2, 3):
            t.send("n")
            wait_page(t, m, matches[i], "match %d after N" % (i + 1))
        start = matches[3]
        nxt = screens.next_page_start(m, start)
        t.send("NPage")
        wait_page(t, m, nxt, "PgDn")
        t.send("PPage")
        back = screens.prev_page_start(m, nxt)
        wait_page(t, m, back, "PgUp")
        t.send("Down")
        wait_page(t, m, back, "Down to row 8", selected=1)
        t.send("Up")
        wait_page(t, m, back, "Up to row 7", selected=0)
        t.send("Up")  # above row 7: the page before, first row selected
        back2 = screens.prev_page_start(m, back)
        wait_page(t, m, back2, "Up on row 7")
        for i in range(1, 16):
            t.send("Down")
        wait_page(t, m, back2, "Down to row 22", selected=15)
        t.send("Down")  # past the last row: the next page
        wait_page(t, m, screens.next_page_start(m, back2), "Down on row 22")
        self.leave_search()

        # A rare key found only on second lines: the list starts on that
        # line and the detail area with it; N after the last match shows an
        # empty list and no message, N again the first match.
        rare = m.matches("EARDRUM")
        self.assertEqual(len(rare), 2)
        self.assertEqual([m.rec(n)[1] for n in rare], ["2", "2"])
        self.open_search("d", ("eardrum",))
        wait_page(t, m, rare[0], "EARDRUM on a second line")
        t.send("n")
        wait_page(t, m, rare[1], "second EARDRUM match")
        t.send("n")
        wait_page(t, m, None, "N after the last match")
        t.send("n")
        wait_page(t, m, rare[0], "N again: the first match")
        self.leave_search()

        # Key 1 left blank: the table from its first code; N is no key here.
        self.open_search("d", ("", "FEMUR"))
        wait_page(t, m, m.order[0], "blank key 1")
        t.send("n", "Down")
        wait_page(t, m, m.order[0], "N ignored, then Down", selected=1)
        self.leave_search()

    def code_searches(self):
        t, m = self.t, self.model
        exact = m.seek("733.14")
        self.assertEqual(m.rec(exact)[0], "733.14")
        prefix = m.seek("250")
        self.assertTrue(m.rec(prefix)[0].startswith("250") and m.rec(prefix)[1] == "1")
        between = m.seek("001.5")
        self.assertGreater(m.rec(between)[0], "001.5 ")
        self.assertFalse(m.rec(between)[0].startswith("001.5"))
        heads = [n for n in m.order if m.rec(n)[1] == "1"]
        near_end = heads[-5]
        page, ended = m.page(near_end)
        self.assertTrue(ended and len(page) == 5)
        self.assertIsNone(m.seek("W"))

        cases = [("733.14", exact, "an exact code"), ("250", prefix, "a prefix"),
                 ("001.5", between, "a key between two codes"),
                 (m.rec(near_end)[0].rstrip(), near_end, "five codes before the end")]
        for key, start, what in cases:
            self.open_search("c", (key,))
            wait_page(t, m, start, "code search for %s (%s)" % (key, what))
            if start == near_end:
                # The page that reached the end: Down on its last row lists
                # the table from its first code.
                for _ in range(len(page) - 1):
                    t.send("Down")
                wait_page(t, m, near_end, "last row selected", selected=len(page) - 1)
                t.send("Down")
                wait_page(t, m, m.order[0], "Down past the end")
            elif start == exact:
                # No practice table yet: T does nothing, and the next key
                # is read by the list.
                t.send("t", "Down")
                wait_page(t, m, exact, "T without CHGTABLE.DBF, then Down", selected=1)
            self.leave_search()

        self.open_search("c", ("w",))
        wait_page(t, m, None, "code search past the last code", message=screens.NO_MATCH)
        self.attr(2, screens.centred_col(screens.NO_MATCH), 0xDE)  # COLOR_E1: blinking GR+/RB
        t.send("NPage")
        wait_page(t, m, m.order[0], "PgDn after no match")
        self.leave_search()

    # 4. Transfer -----------------------------------------------------------
    def transfer_box(self, recno):
        """T on the selected row: the box with the row's code and the first
        32 characters of its line."""
        t = self.t
        code, _, desc = self.model.rec(recno)
        t.send("t")
        # The box is up once its question shows; the description field is
        # shown as the first 32 characters of the line (its picture may show
        # them in capitals).
        screen = self.wait_check(lambda s: s[7][27:53] == "< ORSAMI ICD-9-CM UPDATE >"
                                 and s[9][28:60].upper() == desc[:32].upper() and s[10][32:48] == "Correct (Y/N): Y",
                                 "the transfer box for %s" % code.rstrip())
        self.at(screen, 7, 16, DTL + DH * 10)
        self.at(screen, 7, 53, DH * 9 + DTR)
        self.at(screen, 8, 16, DV + "  Code     Description" + " " * 23 + DV)
        self.at(screen, 11, 16, DBL + DH * 45 + DBR)
        self.at(screen, 9, 20, code)
        return code, desc[:32]

    def transfers(self):
        t, m = self.t, self.model
        files.make_practice_table(self.data)  # the practice product makes its table meanwhile
        first = m.seek("820.01")
        second = m.page(first)[0][1][0]
        self.open_search("c", ("820.01",))
        wait_page(t, m, first, "code search for 820.01")

        # "N": the description opens for correction (upper case forced).
        code1, plain1 = self.transfer_box(first)
        corrected = "fx neck of femur, closed".ljust(32)
        t.type("n")
        t.send("Enter")
        t.type(corrected)
        self.wait(corrected.upper(), 9, 28)
        t.send("Enter")
        self.wait("Correct (Y/N): Y", 10, 32)
        t.send("Enter")
        wait_page(t, m, first, "the list after the first transfer")
        path = os.path.join(self.data, "CHGTABLE.DBF")
        today = files.today_iso()
        header = {"CHG_TABLE": "99", "CHG_CODE": "", "CHG_DESC": "ICD-9-CM DIAGNOSTIC CODES", "LUPDATE": today}
        self.assertEqual(files.dbfread_table(path)["records"], [
            header, {"CHG_TABLE": "99", "CHG_CODE": code1.rstrip(), "CHG_DESC": corrected.upper().rstrip(),
                     "LUPDATE": today}], "the header and the corrected code")

        t.send("Down")
        wait_page(t, m, first, "second row", selected=1)
        code2, plain2 = self.transfer_box(second)
        t.send("Enter")
        wait_page(t, m, first, "the list after the second transfer", selected=1)

        t.send("Down")
        wait_page(t, m, first, "third row", selected=2)
        self.transfer_box(m.page(first)[0][2][0])
        t.send("Escape")  # cancelled: nothing written
        wait_page(t, m, first, "the list after Esc", selected=2)

        t.send("Up", "Up")
        wait_page(t, m, first, "first row again", selected=0)
        self.transfer_box(first)
        t.send("Enter")  # the same code again: its description is replaced
        wait_page(t, m, first, "the list after the third transfer")

        want = [header,
                {"CHG_TABLE": "99", "CHG_CODE": code1.rstrip(), "CHG_DESC": plain1.rstrip(), "LUPDATE": today},
                {"CHG_TABLE": "99", "CHG_CODE": code2.rstrip(), "CHG_DESC": plain2.rstrip(), "LUPDATE": today}]
        table = files.dbfread_table(path)
        self.assertEqual((table["records"], table["deleted"]), (want, []))
        self.assertEqual(table["fields"], [["CHG_TABLE", "C", 2], ["CHG_CODE", "C", 8], ["CHG_DESC", "C", 40],
                                           ["LUPDATE", "D", 8]])
        self.assertEqual(files.dbf_records(path), [{k.lower(): v for k, v in r.items()} for r in want])
        self.check_practice_indexes(want)  # the replaced description left CHGTABL2.NTX
        self.practice = want
        self.leave_search()

    def check_practice_indexes(self, records):
        by_code = sorted(((r["CHG_TABLE"].ljust(2) + r["CHG_CODE"].ljust(8), n)
                          for n, r in enumerate(records, 1)))
        by_desc = sorted(((r["CHG_TABLE"].ljust(2) + r["CHG_DESC"].upper().ljust(40), n)
                          for n, r in enumerate(records, 1)))
        ntx1, ntx2 = os.path.join(self.data, "CHGTABLE.NTX"), os.path.join(self.data, "CHGTABL2.NTX")
        self.assertEqual(files.ntx_expression(ntx1), "CHG_TABLE+CHG_CODE")
        self.assertEqual(files.ntx_expression(ntx2), "CHG_TABLE+UPPER(CHG_DESC)")
        self.assertEqual(files.ntx_entries(ntx1), by_code)
        self.assertEqual(files.ntx_entries(ntx2), by_desc)

    # 5. Reorganization and deletion ----------------------------------------
    def deletion_menu(self, key):
        t = self.t
        t.send("u")
        self.wait_utilities()
        t.send("d")
        screen = self.wait("< CODE DELETIONS >", 8, 30)
        entries = {9: " (D)elete 'ALL' codes on file.        ", 10: " (1) codes 001-389.9 File ICD9A91.ASC ",
                   11: " (2) codes 390-799.9 File ICD9B91.ASC ", 12: " (3) codes 800-999.9 File ICD9C91.ASC ",
                   13: " (4) codes V01-V82.9 File ICD9D91.ASC", 15: " (R)eorganize file into code order.   ",
                   16: "             <ESC>=Exit               "}
        for r, text in entries.items():
            self.at(screen, r, 19, text)
        self.at(screen, 14, 28, "& E800-E999")
        self.at(screen, 17, 18, DBL + DH * 38 + DBR)
        count, hlen, rlen = files.dbf_header(os.path.join(self.data, "ICD9.DBF"))
        t.send(key)
        screen = self.wait("Continue (Y/N): N", 24, 31)
        self.at(screen, 20, 29, "FILE: D:ICD9.DBF")
        self.at(screen, 21, 23, "CURRENT FILE SIZE...: " + format(rlen * count + hlen + 1, ",").rjust(11))
        self.at(screen, 22, 23, "AVAILABLE DISK SPACE: " + format(FREE_BYTES, ",").rjust(11))
        t.type("y")
        self.wait("Continue (Y/N): Y", 24, 31)
        t.send("Enter")
        self.wait_utilities(timeout=120)
        t.send("Escape")
        self.wait_master_menu()

    def reorganize_and_delete(self):
        t, m = self.t, self.model
        # The load left the V codes before the E codes (the order of the
        # last file); the reorganization writes the table in code order.
        self.assertNotEqual(m.order, list(range(1, len(m.rows) + 1)))
        self.deletion_menu("r")
        m = CodeTable([m.rec(n) for n in m.order])
        self.check_code_table(m, "after the reorganization")

        # Range 4: from the first code not less than V01 to the end, and the
        # codes whose first four characters lie between E800 and E999.
        self.deletion_menu("4")
        gone = set(m.order[m.pos[m.seek("V01")]:])
        i = m.pos[m.seek("E800")]
        while i < len(m.order) and m.rec(m.order[i])[0][:4] <= "E999":
            gone.add(m.order[i])
            i += 1
        kept = [m.rec(n) for n in m.order if n not in gone]
        self.assertTrue(any(c.startswith("E0") for c, _, _ in kept), "E codes below E800 stay")
        self.assertFalse(any(c.startswith("V") or c[:2] in ("E8", "E9") for c, _, _ in kept))
        self.assertEqual(len(kept) + len(gone), len(m.rows))
        m = CodeTable(kept)
        self.check_code_table(m, "after range 4")
        self.model = m

        # Searches see the smaller table: V and E800 codes are gone, the E
        # codes below E800 are found, a description search lists only
        # remaining codes (RABIES was also in V01.5 and V04.5).
        self.assertIsNone(m.seek("V01"))
        self.open_search("c", ("v01",))
        wait_page(t, m, None, "V01 after range 4", message=screens.NO_MATCH)
        self.leave_search()
        e_code = m.seek("E")
        self.assertTrue(m.rec(e_code)[0].startswith("E0"))
        self.open_search("c", ("e",))
        wait_page(t, m, e_code, "the first E code after range 4")
        self.leave_search()
        rabies = m.matches("RABIES")
        self.assertEqual([m.rec(n)[0].strip() for n in rabies], ["071", "979.1"])
        self.open_search("d", ("rabies",))
        wait_page(t, m, rabies[0], "RABIES after range 4")
        t.send("n")
        wait_page(t, m, rabies[1], "second RABIES match")
        t.send("n")
        wait_page(t, m, None, "no third RABIES match")
        self.leave_search()

    # 6. Personalization update ---------------------------------------------
    def personalization_update(self):
        t = self.t
        path = os.path.join(self.work, "KORVALEX.MEM")
        before = files.read_mem(path)
        t.send("u")
        self.wait_utilities()
        t.send("u")
        screen = self.wait("< PRACTICE INFORMATION >", 7, 28)
        self.at(screen, 7, 13, DTL + DH * 14)
        self.at(screen, 17, 13, DBL + DH * 51 + DBR)
        labels = {9: "   Practice name:", 10: "      Address..:", 11: "      Address..:", 12: "      City.....:",
                  13: "      State....:"}
        for r, text in labels.items():
            self.at(screen, r, 14, text)
        self.at(screen, 13, 45, "Zip.:")
        for name, row, col in FORM_FIELDS:
            self.at(screen, row, col, before[name][1])
        self.at(screen, 16, 14, " " * 51)  # no drive field here

        self.wait_cursor(9, 31, "the practice name")
        for _ in range(3):
            t.send("Enter")
        self.wait_cursor(12, 31, "the city")
        t.type("Kanata")
        self.wait("Kanata".ljust(20), 12, 31)
        for _ in range(3):
            t.send("Enter")
        self.wait("< Information correct (Y/N): N >", 17, 23)
        t.type("y")
        self.wait("Y", 17, 52)
        t.send("Enter")
        self.wait("System installed for:", 11, 30)
        t.send("Enter")
        self.wait_utilities()

        after = files.read_mem(path)
        self.assertEqual(after["MMDPCITY"], ("C", "Kanata".ljust(20)))
        self.assertEqual(after.get("MMD_MODULE"), ("C", "KORVALEX"))
        self.assertEqual(set(after) - set(before), {"MMD_MODULE"} - set(before))
        for name in before:
            if name != "MMDPCITY":
                self.assertEqual(after[name], before[name], name)
        self.assertEqual(after["MMDINITDT"], self.first_mmd["MMDINITDT"], "the date of the first writing stays")
        icd = files.read_mem(os.path.join(self.work, "ICDMVBLS.MEM"))
        self.assertEqual((icd["ICD_USERS"], icd["ICD_VER"]), (("C", "1"), ("C", "1.03")))
        t.send("Escape")
        self.wait_master_menu()

    # 7. Exit ---------------------------------------------------------------
    def exit_program(self):
        t = self.t
        t.send("Escape")
        screen = self.wait("Exit System", 11, 35)
        self.at(screen, 11, 30, "     Exit System      ")  # centred in 22 columns
        self.at(screen, 14, 31, " Yes ")
        self.at(screen, 14, 45, " No  ")
        self.attr(14, 32, 0x74)  # Yes selected: COLOR_S inverted
        self.attr(14, 46, 0x47)
        t.send("y")
        self.assertEqual(t.wait_held_exit(30), 0)
        self.assertFalse(t.alternate_on(), "the alternate screen is left")
        self.assertTrue(t.cursor()[2], "the cursor is shown again")
        t.type("typed-after-exit")  # echoed: the terminal is back in its normal mode
        t.wait_for("typed-after-exit")

    def files_after_exit(self):
        """Shut-down closed every file as it should be."""
        self.check_code_table(self.model, "after the exit")
        self.assertEqual(files.dbfread_table(os.path.join(self.data, "CHGTABLE.DBF"))["records"], self.practice)
        self.check_practice_indexes(self.practice)

    # The next morning ------------------------------------------------------
    def next_morning(self):
        t, m = self.t, self.model
        screen = self.wait("IS DATE CORRECT (Y/N).", 15, 28, timeout=60)
        self.assertNotIn("PRACTICE INFORMATION", "".join(screen))
        t.send("Enter")
        self.wait_master_menu(timeout=60)
        keys = ("FRACTURE", "FEMUR", "NECK")
        matches = m.matches(*keys)
        self.open_search("d", keys)
        wait_page(t, m, matches[0], "first match the next morning")
        t.send("n")
        wait_page(t, m, matches[1], "second match the next morning")
        self.leave_search()


if __name__ == "__main__":
    raise SystemExit(run_tests())
