"""The code search end to end: the built program under tmux over a code table
holding the four real distribution files. Start, (S)earch, (D)escription,
three keys, the list and the detail area as the search screen lays them out
(checked against model.py), N, PgDn, T into the practice table, Esc back to
the MASTER MENU, and a confirmed exit.

The working directory is prepared the way an installation beside the
companion product looks: ORSMVBLS.MEM (so no practice form is asked and the
transfer hint shows), ICDMVBLS.MEM (single user, so no first-run set-up),
ICD9.DBF with every record of the distribution files (its two indexes are
built by the program at start-up) and a practice table CHGTABLE.DBF with one
record of another table (its indexes are built at start-up too).
"""

import datetime
import os
import shutil
import struct
import tempfile
import unittest

from model import CodeTable, ASC_FILES, load_distribution
from tmux_driver import Tmux, build_dir, run_tests, shared_data

KORVALEX = os.path.join(build_dir(), "korvalex")


def write_dbf(path, fields, records):
    """A dBASE III table: fields [(name, type, length)], records lists of
    already encoded byte strings (one per field)."""
    reclen = 1 + sum(f[2] for f in fields)
    today = datetime.date.today()
    head = struct.pack("<BBBBIHH20x", 0x03, today.year - 1900, today.month, today.day, len(records),
                       32 + 32 * len(fields) + 1, reclen)
    desc = b""
    for name, kind, length in fields:
        desc += struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), length, 0)
    body = b"".join(b" " + b"".join(r) for r in records)
    with open(path, "wb") as f:
        f.write(head + desc + b"\r" + body + b"\x1a")


def read_dbf(path):
    """Records of a dBASE III table as dicts of stripped text, with _deleted."""
    with open(path, "rb") as f:
        data = f.read()
    count, hlen, rlen = struct.unpack("<IHH", data[4:12])
    fields, off = [], 32
    while data[off] != 0x0D:
        name = data[off:off + 11].split(b"\0")[0].decode()
        fields.append((name, data[off + 16]))
        off += 32
    out = []
    for i in range(count):
        rec = data[hlen + i * rlen: hlen + (i + 1) * rlen]
        r, pos = {"_deleted": rec[:1] == b"*"}, 1
        for name, length in fields:
            r[name] = rec[pos:pos + length].decode("cp437").rstrip()
            pos += length
        out.append(r)
    return out


def mem_char(name, text):
    value = text.encode("cp437") + b"\0"
    return struct.pack("<11sB4xH14x", name.encode(), 0xC3, len(value)) + value


def write_mem(path, variables):
    with open(path, "wb") as f:
        f.write(b"".join(mem_char(n, v) for n, v in variables) + b"\x1a")


def cp(s, width):
    return s.ljust(width)[:width].encode("cp437")


CODE_FIELDS = [("CODE", "C", 6), ("R_NO", "C", 1), ("DESC", "C", 67)]


def write_config(d, users="1"):
    """The practice file and the installation file of an installed directory
    (users "1" a single-user installation, "?" a networked one)."""
    write_mem(os.path.join(d, "ORSMVBLS.MEM"), [("MMDPNAME", "FRONT DESK CLINIC"), ("MMDPZIP", "12345"),
                                                ("MMDDSK", "C"), ("MMDMONO", "N")])
    write_mem(os.path.join(d, "ICDMVBLS.MEM"), [("ICD_USERS", users), ("ICD_VER", "1.03")])


def open_load_screen(t):
    """From the MASTER MENU to the load screen listing the files on drive A."""
    t.send("u")
    t.wait_for("UTILITIES")
    t.send("l")
    t.wait_for("Floppy disk input drive:")
    t.send("Enter")
    t.wait_for("(name)   Directory    (size)")


def quit_from_utilities(t):
    """From the UTILITIES menu out of the program; its exit status."""
    t.send("Escape")
    t.wait_for("MASTER MENU", timeout=60)
    t.send("Escape")
    t.wait_for("Exit System")
    t.send("y")
    return t.wait_exit(30)


def write_installation(d, rows, users="1"):
    """An installed directory: ICD9.DBF holding `rows` (code, line, text) and
    the two configuration files."""
    write_dbf(os.path.join(d, "ICD9.DBF"), CODE_FIELDS, [[cp(c, 6), cp(r, 1), cp(t, 67)] for c, r, t in rows])
    write_config(d, users)


class SearchFlow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        rows = load_distribution(shared_data())
        cls.rows = rows
        cls.model = CodeTable(rows)

    def setUp(self):
        if not os.path.exists(KORVALEX):
            self.skipTest("korvalex is not built")
        self.dir = tempfile.mkdtemp(prefix="kx_search_flow_")
        write_installation(self.dir, self.rows)
        write_dbf(os.path.join(self.dir, "CHGTABLE.DBF"),
                  [("CHG_TABLE", "C", 2), ("CHG_CODE", "C", 8), ("CHG_DESC", "C", 32), ("LUPDATE", "D", 8)],
                  [[b"01", cp("99213", 8), cp("OFFICE VISIT", 32), b"20240105"]])

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def expect_list(self, t, start):
        """Rows 7.. show the page that starts at record `start`; the detail
        area shows that record and the following lines of its code."""
        page, _ = self.model.page(start)
        screen = t.screen()
        for i, (_, code, desc) in enumerate(page):
            row = screen[7 + i]
            self.assertEqual(row[4:10], code, "row %d" % (7 + i))
            self.assertEqual(row[11:78], desc, "row %d" % (7 + i))
        self.assertEqual(screen[7][1:4], ">>>")
        code, _, desc = self.model.rec(start)
        self.assertEqual(screen[2][4:10], code)
        self.assertEqual(screen[2][11:78], desc)
        i = self.model.pos[start] + 1
        for r in (3, 4, 5):
            if i < len(self.model.order) and self.model.rec(self.model.order[i])[0] == code:
                self.assertEqual(screen[r][11:78], self.model.rec(self.model.order[i])[2], "detail row %d" % r)
                i += 1
            else:
                self.assertEqual(screen[r][11:78].strip(), "", "detail row %d" % r)
        return page

    def test_description_search_browse_and_transfer(self):
        keys = ("FRACTURE", "FEMUR", "OPEN")
        matches = self.model.matches(*keys)
        self.assertGreater(len(matches), 2)
        with Tmux(80, 25) as t:
            t.start([KORVALEX], cwd=self.dir, env={"KORVALEX_DRIVE_C": self.dir})
            t.wait_for("IS DATE CORRECT (Y/N).", timeout=30)
            t.send("Enter")
            t.wait_for("MASTER MENU", timeout=120)  # both tables' indexes are built first
            t.send("s")
            t.wait_for("SEARCH ON")
            t.send("d")
            t.wait_for("key 3:")
            for k in keys:
                t.type(k.lower())
                t.send("Enter")
            t.wait_for("<ESC>=Exit >", row=24, timeout=30)
            t.wait_until(lambda: t.screen()[7][1:4] == ">>>", 30, "the first page")

            screen = t.screen()
            self.assertEqual(screen[6][13:68], "< (T) = Transfer selected code to ORSAMI ICD-9 table. >")
            self.assertEqual(screen[24][18:62], "< pgup  \u2190\u2191  \u2193\u2192  pgdn  (N)=next  <ESC>=Exit >")
            self.expect_list(t, matches[0])

            # N: the next match heads the list.
            t.send("n")
            t.wait_until(lambda: t.screen()[2][4:10] == self.model.rec(matches[1])[0]
                         and t.screen()[7][11:78] == self.model.rec(matches[1])[2], 30, "the next match")
            page = self.expect_list(t, matches[1])

            # PgDn: the page after it, from the first line of the next code.
            i = self.model.pos[page[-1][0]] + 1
            while self.model.rec(self.model.order[i])[1] != "1":
                i += 1
            nxt = self.model.order[i]
            t.send("NPage")
            t.wait_until(lambda: t.screen()[7][4:10] == self.model.rec(nxt)[0], 30, "the next page")
            self.expect_list(t, nxt)

            # T: the transfer box; Enter confirms the pre-set Y.
            t.send("t")
            t.wait_for("< ORSAMI ICD-9-CM UPDATE >", row=7)
            self.assertIn("Correct (Y/N):", t.screen()[10])
            t.send("Enter")
            t.wait_gone("< ORSAMI ICD-9-CM UPDATE >")
            t.send("Escape")
            t.wait_for("SEARCH ON")
            t.send("Escape")
            t.wait_for("MASTER MENU")
            t.send("Escape")
            t.wait_for("Exit System")
            t.send("y")
            self.assertEqual(t.wait_exit(30), 0)

        recs = [r for r in read_dbf(os.path.join(self.dir, "CHGTABLE.DBF")) if r["CHG_TABLE"] == "99"]
        code, _, desc = self.model.rec(nxt)
        self.assertEqual([(r["CHG_CODE"], r["CHG_DESC"]) for r in recs],
                         [("", "ICD-9-CM DIAGNOSTIC CODES"), (code.strip(), desc[:32].rstrip())])


if __name__ == "__main__":
    raise SystemExit(run_tests())
