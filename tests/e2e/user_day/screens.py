"""The search screen as the browsing rules lay it out, computed from the
independent model of the code table (model.CodeTable), and waits that
compare the real screen with it and print both on a mismatch.

Interior columns 1 to 78 of rows 1 to 23 are what the screen shows inside
its frame: the detail area on rows 2 to 5 (code at column 4, description
lines at column 11), the list on rows 7 to 22 (marker ">>>" at columns 1 to
3, code at column 4, description at column 11), the end-of-table line at
column 27 of the first row after the last listed code.
"""

import time

END_LINE = "** END OF ICD-9 TABLE **"
NO_MATCH = "**** NO MATCH FOUND FOR SEARCH ARGUMENT! ****"
SEARCHING = "** SEARCHING **"
HINT = "< (T) = Transfer selected code to ORSAMI ICD-9 table. >"
LEGEND_DESC = "< pgup  \u2190\u2191  \u2193\u2192  pgdn  (N)=next  <ESC>=Exit >"
LEGEND_CODE = "< pgup  \u2190\u2191  \u2193\u2192  pgdn  <ESC>=Exit >"
LIST_ROWS = 16


def centred_col(text):
    """Column 40 minus half the length, the fraction dropped."""
    return (80 - len(text)) // 2


def next_page_start(table, start):
    """The record the page after the one starting at `start` begins with
    (the first line of the first code not shown), or None when that page
    reached the end of the table."""
    page, ended = table.page(start)
    if ended:
        return None
    i = table.pos[page[-1][0]] + 1
    while table.rec(table.order[i])[1] != "1":
        i += 1
    return table.order[i]


def prev_page_start(table, start):
    """PgUp from a page whose first row is `start`: step back record by
    record in code order counting first lines of codes; stop on the 16th,
    or at the first record of the table."""
    i, heads = table.pos[start], 0
    while i > 0:
        i -= 1
        if table.rec(table.order[i])[1] == "1":
            heads += 1
            if heads == LIST_ROWS:
                break
    return table.order[i]


def _interior(text_at):
    row = [" "] * 78
    for col, text in text_at:
        for k, ch in enumerate(text):
            if 1 <= col + k <= 78:
                row[col + k - 1] = ch
    return "".join(row)


def expected_rows(table, start, selected=0, message=None):
    """{row: interior text (columns 1-78)} of rows 2-5 and 7-23 for a page
    that starts at record `start` (None: an empty page, as after a failed
    search) with list row `selected` (0-15) under the marker; `message` is
    the detail area's text when the page is empty."""
    rows = {}
    page, ended = table.page(start) if start is not None else ([], True)
    for i in range(LIST_ROWS + 1):
        r = 7 + i
        if i < len(page):
            _, code, desc = page[i]
            rows[r] = _interior([(1, ">>>" if i == selected else "   "), (4, code), (11, desc)])
        elif i == len(page) and ended:
            rows[r] = _interior([(27, END_LINE)])
        else:
            rows[r] = _interior([])
    detail = [_interior([]) for _ in range(4)]
    if page:
        recno = page[selected][0]
        code, _, desc = table.rec(recno)
        detail[0] = _interior([(4, code), (11, desc)])
        i = table.pos[recno] + 1
        for k in (1, 2, 3):
            if i < len(table.order) and table.rec(table.order[i])[0] == code:
                detail[k] = _interior([(11, table.rec(table.order[i])[2])])
                i += 1
    elif message:
        detail[0] = _interior([(centred_col(message), message)])
    for k in range(4):
        rows[2 + k] = detail[k]
    return rows


def wait_rows(t, rows, what, timeout=30.0):
    """Waits until every row of `rows` ({row: interior text}) is on screen
    between the frame bars; on a timeout fails with each differing row,
    expected and shown, and the whole screen."""
    deadline = time.monotonic() + timeout
    while True:
        screen = t.screen()
        bad = [r for r, text in sorted(rows.items()) if screen[r][1:79] != text]
        if not bad:
            return screen
        if time.monotonic() >= deadline or t.is_dead():
            lines = ["%s: %d rows differ" % (what, len(bad))]
            for r in bad:
                lines.append("row %02d expected |%s|" % (r, rows[r]))
                lines.append("row %02d shown    |%s|" % (r, screen[r][1:79]))
            raise AssertionError("\n".join(lines) + "\n" + t.dump())
        time.sleep(0.02)


def wait_page(t, table, start, what, selected=0, message=None, timeout=30.0):
    """wait_rows for the page starting at `start` (see expected_rows)."""
    return wait_rows(t, expected_rows(table, start, selected, message), what, timeout)
