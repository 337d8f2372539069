#!/usr/bin/env python3
"""Checks the include graph of src/ against the layer order.

A file may include headers of its own folder and of folders in lower
layers, never of a folder in a higher layer or of a sibling on the same
layer. The layers, lowest first (folders under src/; "main" is
src/main.cpp):

  platform/core, platform/fs, platform/console, platform/dos,
  platform/xbase, platform/net; ui; fulltext; app; data;
  search | maintenance; shell; cli; main

Every folder of src/ must be placed in this table, so a new folder is a
decision rather than an accident. Includes are written from src/
("platform/xbase/engine.h"); a quoted include of any other form is
reported too, since it hides which folder it reaches.

Usage: check-layers.py [SRC_DIR]   (default: the src/ beside this script)
Prints one line per violation and exits 1 if there is any.
"""
import os
import re
import sys

# Each inner list is one layer; folders of one layer may not include each
# other.
LAYERS = [
    ["platform/core"],
    ["platform/fs"],
    ["platform/console"],
    ["platform/dos"],
    ["platform/xbase"],
    ["platform/net"],
    ["ui"],
    ["fulltext"],
    ["app"],
    ["data"],
    ["search", "maintenance"],
    ["shell"],
    ["cli"],
    ["main"],
]

RANK = {folder: rank for rank, layer in enumerate(LAYERS) for folder in layer}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")


def folder_of(rel_path):
    """The layer folder a path under src/ belongs to, or None."""
    if rel_path in ("main.cpp", "main.h"):
        return "main"
    parts = rel_path.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "platform":
        return "platform/" + parts[1] if len(parts) >= 3 else None
    return parts[0]


def check(src_dir):
    """Returns the violations found under src_dir, one text each."""
    problems = []
    for root, dirs, files in os.walk(src_dir):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src_dir).replace(os.sep, "/")
            own = folder_of(rel)
            if own not in RANK:
                problems.append(f"{rel}: folder {own or rel} has no place in the layer order")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for line_no, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    where = f"{rel}:{line_no}"
                    if target.startswith(".") or not os.path.isfile(os.path.join(src_dir, target)):
                        problems.append(f'{where}: "{target}" is not a path from src/')
                        continue
                    other = folder_of(target)
                    if other not in RANK:
                        problems.append(f'{where}: "{target}" lies in no layer')
                    elif other == own:
                        continue
                    elif RANK[other] > RANK[own]:
                        problems.append(f'{where}: {own} includes "{target}" of the higher layer {other}')
                    elif RANK[other] == RANK[own]:
                        problems.append(f'{where}: {own} includes "{target}" of its sibling {other}')
    return problems


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    src_dir = argv[1] if len(argv) > 1 else os.path.join(here, "..", "src")
    if not os.path.isdir(src_dir):
        print(f"check-layers: no such directory: {src_dir}", file=sys.stderr)
        return 2
    problems = check(src_dir)
    for p in problems:
        print(p)
    if problems:
        print(f"check-layers: {len(problems)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
