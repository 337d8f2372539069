"""Reads and makes dBASE tables the way other programs do, for the user's
day test. Run with the system Python, which carries Debian's python3-dbf and
python3-dbfread (the test's own interpreter may not):

    dbf_tool.py make-practice DIR     CHGTABLE.DBF in DIR, empty, made by python3-dbf
    dbf_tool.py dbfread FILE          every record (deleted ones too) by dbfread
    dbf_tool.py dbf FILE              the live records as python3-dbf reads them

Output is one JSON document on standard output: for dbfread
{"count": header count, "fields": [[name, type, length], ...],
 "records": [{FIELD: text or "YYYY-MM-DD" or null}, ...] (live records in
 record-number order), "deleted": [...] (records marked deleted)}.
"""

import datetime
import json
import os
import sys


def _value(v):
    if isinstance(v, (datetime.date, datetime.datetime)):
        return v.isoformat()[:10]
    if isinstance(v, bytes):
        return v.decode("cp437")
    return v


def make_practice(directory):
    import dbf
    path = os.path.join(directory, "CHGTABLE.DBF")
    table = dbf.Table(path, "CHG_TABLE C(2); CHG_CODE C(8); CHG_DESC C(40); LUPDATE D", dbf_type="db3")
    table.close()
    return {"made": path}


def read_dbfread(path):
    import dbfread
    table = dbfread.DBF(path, encoding="cp437", char_decode_errors="strict", load=True)
    def rows(records):
        return [{k: _value(v) for k, v in r.items()} for r in records]
    return {"count": table.header.numrecords,
            "fields": [[f.name, f.type, f.length] for f in table.fields],
            "records": rows(table.records), "deleted": rows(table.deleted)}


def read_dbf(path):
    import dbf
    table = dbf.Table(path, codepage="cp437")
    table.open(dbf.READ_ONLY)
    try:
        names = table.field_names
        records = []
        for r in table:
            if dbf.is_deleted(r):
                continue
            records.append({n: _value(r[n].rstrip() if isinstance(r[n], str) else r[n]) for n in names})
        return {"fields": names, "records": records}
    finally:
        table.close()


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    cmd, arg = argv[1], argv[2]
    if cmd == "make-practice":
        out = make_practice(arg)
    elif cmd == "dbfread":
        out = read_dbfread(arg)
    elif cmd == "dbf":
        out = read_dbf(arg)
    else:
        sys.stderr.write("unknown command %r\n" % cmd)
        return 2
    json.dump(out, sys.stdout)
    return 0


if __name__ == "__main__":
    raise SystemExit(main(sys.argv))
