"""The files a user's day leaves on disk, read from their published layouts
or by independent readers: memory-variable files (.MEM, parsed here byte by
byte), tables (through dbf_tool.py under the system Python, which carries
python3-dbf and python3-dbfread), index files (.NTX, listed by Perl's
XBase::Index; the key expression read from the header) and the header of the
full-text index (.IA).
"""

import datetime
import json
import os
import shutil
import struct
import subprocess

SYSTEM_PYTHON = "/usr/bin/python3"
DBF_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dbf_tool.py")

_NTX_LISTER = ('$i=XBase::Index->new($ARGV[0],type=>"char") or die XBase::Index->errstr;'
               '$i->prepare_select or die $i->errstr;'
               'while(($k,$r)=$i->fetch){print "$k\\t$r\\n"}')


def missing_tools():
    """Why the independent readers cannot run here, or None."""
    if not os.access(SYSTEM_PYTHON, os.X_OK):
        return "%s is missing" % SYSTEM_PYTHON
    r = subprocess.run([SYSTEM_PYTHON, "-c", "import dbf, dbfread"], capture_output=True)
    if r.returncode != 0:
        return "python3-dbf / python3-dbfread are not installed"
    if shutil.which("perl") is None:
        return "perl is missing"
    r = subprocess.run(["perl", "-MXBase::Index", "-e", "1"], capture_output=True)
    if r.returncode != 0:
        return "Perl XBase::Index (libdbd-xbase-perl) is not installed"
    return None


def julian_day(d):
    """Julian day number of a date (the value a .MEM date holds)."""
    return d.toordinal() + 1721425


# --- memory-variable files ---------------------------------------------------

_MEM_TYPES = {0xC3: "C", 0xCE: "N", 0xC4: "D", 0xCC: "L"}


def read_mem(path):
    """name -> (type letter, value) of a .MEM file, checked against its
    layout: 32-byte headers (name up to a NUL in bytes 0-10, type letter with
    bit 7 set in byte 11, length and decimals in bytes 16 and 17, every other
    byte zero as this system writes them), values after each header, and one
    end byte 0x1A after the last record."""
    with open(path, "rb") as f:
        data = f.read()
    out, pos = {}, 0
    while pos + 32 <= len(data):
        h = data[pos:pos + 32]
        where = "%s at offset %d" % (os.path.basename(path), pos)
        name, nul, rest = h[:11].partition(b"\0")
        assert nul, "%s: the name has no NUL within 11 bytes" % where
        assert rest.strip(b"\0") == b"", "%s: bytes after the name's NUL are not zero" % where
        name = name.decode("ascii")
        assert name == name.upper() and name, "%s: bad name %r" % (where, name)
        assert h[11] in _MEM_TYPES, "%s: bad type byte %#x" % (where, h[11])
        assert h[12:16] == bytes(4) and h[18:32] == bytes(14), "%s: reserved bytes not zero" % where
        kind, length, decimals = _MEM_TYPES[h[11]], h[16], h[17]
        pos += 32
        if kind == "C":
            size = length | (decimals << 8)
            value = data[pos:pos + size]
            assert len(value) == size and value.endswith(b"\0"), "%s: text not ended by NUL" % where
            out[name] = ("C", value[:-1].decode("cp437"))
            pos += size
        elif kind in "ND":
            if kind == "D":
                assert (length, decimals) == (1, 0), "%s: date length bytes %d,%d" % (where, length, decimals)
            out[name] = (kind, struct.unpack("<d", data[pos:pos + 8])[0])
            pos += 8
        else:
            assert (length, decimals) == (1, 0), "%s: logical length bytes %d,%d" % (where, length, decimals)
            assert data[pos] in (0, 1), "%s: logical byte %d" % (where, data[pos])
            out[name] = ("L", data[pos] == 1)
            pos += 1
    assert data[pos:] == b"\x1a", "%s must end with exactly one 0x1A after its last record, not %r" % (
        os.path.basename(path), data[pos:pos + 8])
    return out


# --- tables ------------------------------------------------------------------

def _dbf_tool(command, arg):
    r = subprocess.run([SYSTEM_PYTHON, DBF_TOOL, command, arg], capture_output=True, timeout=120)
    if r.returncode != 0:
        raise AssertionError("dbf_tool %s %s failed:\n%s" % (command, arg, r.stderr.decode(errors="replace")))
    return json.loads(r.stdout)


def make_practice_table(directory):
    """CHGTABLE.DBF as the practice product would make it, by python3-dbf."""
    _dbf_tool("make-practice", directory)


def dbfread_table(path):
    """{"count", "fields", "records" (live, record order), "deleted"} by dbfread."""
    return _dbf_tool("dbfread", path)


def dbf_records(path):
    """The live records as python3-dbf reads them (field names lower case)."""
    return _dbf_tool("dbf", path)["records"]


def dbf_header(path):
    """(record count, header length, record length) from the table's bytes."""
    with open(path, "rb") as f:
        head = f.read(12)
    return struct.unpack("<IHH", head[4:12])


# --- indexes -----------------------------------------------------------------

def ntx_entries(path):
    """[(key, record number)] of an .NTX in key order, by XBase::Index."""
    r = subprocess.run(["perl", "-MXBase::Index", "-e", _NTX_LISTER, path], capture_output=True, timeout=120)
    if r.returncode != 0:
        raise AssertionError("XBase::Index cannot read %s:\n%s" % (path, r.stderr.decode(errors="replace")))
    out = []
    for line in r.stdout.decode("cp437").split("\n"):
        if line:
            key, _, recno = line.rpartition("\t")
            out.append((key, int(recno)))
    return out


def ntx_expression(path):
    """The key expression stored in an .NTX header (offset 22, NUL-ended)."""
    with open(path, "rb") as f:
        head = f.read(22 + 256)
    return head[22:].split(b"\0")[0].decode("ascii")


def ia_header(path):
    """(record count, record length, length shift, fold flag, filter mode,
    file length) of a full-text index file."""
    with open(path, "rb") as f:
        head = f.read(512)
    count, length, shift = struct.unpack("<III", head[0:12])
    fold, filt = head[12], struct.unpack("<H", head[14:16])[0]
    return count, length, shift, fold, filt, os.path.getsize(path)


def today_iso():
    return datetime.date.today().isoformat()
