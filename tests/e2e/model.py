"""An independent model of the code table and its searches, written from the
rules of the distribution layout and the search screen, not from the
program's code. End-to-end tests compare what the program shows with it.

- load_asc(bytes) -> list of (code, r_no, desc) rows as the loader stores them
- CodeTable: records in record-number order, the code-index order, the
  description search (key 1 as a phrase in one line, keys 2 and 3 as plain
  substrings of that line or a later line of the same code) and the code
  search (soft seek on CODE+R_NO).
"""

import os

WIDTH = 67

# The four distribution files, in the order they are loaded.
ASC_FILES = ("ICD9A91.ASC", "ICD9B91.ASC", "ICD9C91.ASC", "ICD9D91.ASC")


def _line_no(n):
    # Lines 1-9 as digits, 10-35 as letters A-Z (sorting after "9"); every
    # later line keeps "Z" and stays in order by its record number.
    if n <= 9:
        return str(n)
    return chr(ord("A") + min(n, 35) - 10)


def load_asc(data: bytes):
    rows = []
    code = None  # no code line yet: continuation rows belong to nothing
    nxt = 2
    # A DOS end-of-file byte ends the text; lines end with LF, a CR before
    # it is not part of the line.
    data = data.split(b"\x1a", 1)[0]
    for raw in data.split(b"\n"):
        if raw.endswith(b"\r"):
            raw = raw[:-1]
        row = raw[:WIDTH].ljust(WIDTH, b" ")
        if len(row.rstrip(b" ")) <= 1:
            continue
        if row[:1] == b'"':
            end = row.find(b'"', 3)
            if end < 0:
                end = WIDTH
            code = row[1:end][:6].decode("cp437").ljust(6)
            desc = row[end + 3:] if end + 3 <= WIDTH else b""
            q = desc.find(b'"')
            if q >= 0:
                desc = desc[:q]
            rows.append((code, "1", desc.decode("cp437")[:WIDTH]))
            nxt = 2
        elif code is not None:
            q = row.find(b'"')
            text = row[:q] if q >= 0 else row.rstrip(b" ")
            rows.append((code, _line_no(nxt), text.decode("cp437")[:WIDTH]))
            nxt += 1
    return rows


def load_distribution(directory):
    """The rows of the four distribution files in `directory`, in order."""
    rows = []
    for name in ASC_FILES:
        with open(os.path.join(directory, name), "rb") as f:
            rows += load_asc(f.read())
    return rows


def normalise(text: str) -> str:
    """Fold a-z to upper case, then reduce every byte to seven bits, with
    control characters and DEL as blanks (the index's fold and filter)."""
    out = []
    for b in text.encode("cp437"):
        if 0x61 <= b <= 0x7A:
            b -= 0x20
        b &= 0x7F
        if b < 0x20 or b == 0x7F:
            b = 0x20
        out.append(chr(b))
    return "".join(out)


class CodeTable:
    def __init__(self, rows):
        # rows: (code, r_no, desc) in record order; record n is rows[n-1]
        self.rows = [(c.ljust(6)[:6], r, d.ljust(WIDTH)[:WIDTH]) for c, r, d in rows]
        self.order = sorted(range(1, len(self.rows) + 1),
                            key=lambda n: (self.key(n), n))
        self.pos = {n: i for i, n in enumerate(self.order)}

    def key(self, recno):
        c, r, _ = self.rows[recno - 1]
        return (c + r).encode("cp437")

    def rec(self, recno):
        return self.rows[recno - 1]

    def matches(self, key1, key2="", key3=""):
        """Accepted candidates in the order N visits them."""
        k1 = normalise(key1.rstrip())
        k2, k3 = key2.rstrip(), key3.rstrip()
        out = []
        for n in range(1, len(self.rows) + 1):
            if not k1 or k1 not in normalise(self.rows[n - 1][2]):
                continue
            if k2:
                if not self._scan(n, k2):
                    continue
                if k3 and not self._scan(n, k3):
                    continue
            out.append(n)
        return out

    def _scan(self, recno, key):
        code = self.rows[recno - 1][0]
        i = self.pos[recno]
        while i < len(self.order):
            c, _, d = self.rows[self.order[i] - 1]
            if c != code:
                return False
            if key in d.upper():
                return True
            i += 1
        return False

    def seek(self, key):
        """First record in index order whose key is >= the (prefix) key."""
        k = key.rstrip().encode("cp437")
        for n in self.order:
            if self.key(n)[:len(k)] >= k:
                return n
        return None

    def page(self, start):
        """The list rows of a page starting at record `start`: up to 16
        (code, desc) pairs, first row the start record, the rest the first
        lines of the following codes; and whether the table ended."""
        out = []
        i = self.pos[start]
        while len(out) < 16 and i < len(self.order):
            n = self.order[i]
            c, _, d = self.rows[n - 1]
            out.append((n, c, d))
            i += 1
            while i < len(self.order) and self.rows[self.order[i] - 1][1] != "1":
                i += 1
        return out, i >= len(self.order)
