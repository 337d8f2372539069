#!/usr/bin/env python3
"""The layer checker on small made-up source trees: what it accepts and
what it reports."""
import importlib.util
import os
import tempfile
import unittest

SOURCE_DIR = os.environ.get(
    "KX_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
_spec = importlib.util.spec_from_file_location(
    "check_layers", os.path.join(SOURCE_DIR, "scripts", "check-layers.py"))
check_layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layers)

# Headers every made-up tree has, one per folder the cases include.
HEADERS = [
    "platform/core/status.h", "platform/fs/file_system.h", "platform/console/console.h",
    "platform/dos/dos.h", "platform/xbase/engine.h", "platform/net/net.h", "ui/ui.h",
    "fulltext/cfts.h", "app/app.h", "data/code_table.h", "search/page.h",
    "maintenance/load.h", "shell/startup.h", "cli/cli.h",
]

# (file, its include, the words the report must hold; None: accepted)
CASES = [
    ("platform/fs/file.cpp", "platform/core/status.h", None),
    ("platform/fs/file.cpp", "platform/fs/file_system.h", None),
    ("platform/xbase/dbf.cpp", "platform/fs/file_system.h", None),
    ("platform/net/holders.cpp", "platform/xbase/engine.h", None),
    ("fulltext/search.cpp", "ui/ui.h", None),
    ("data/wait_box.cpp", "app/app.h", None),
    ("shell/title.cpp", "search/page.h", None),
    ("shell/title.cpp", "maintenance/load.h", None),
    ("cli/run.cpp", "shell/startup.h", None),
    ("main.cpp", "cli/cli.h", None),
    ("main.cpp", "platform/core/status.h", None),
    ("platform/core/value.cpp", "platform/fs/file_system.h", "higher layer platform/fs"),
    ("platform/fs/file.cpp", "platform/net/net.h", "higher layer platform/net"),
    ("platform/xbase/dbf.cpp", "ui/ui.h", "higher layer ui"),
    ("ui/say.cpp", "fulltext/cfts.h", "higher layer fulltext"),
    ("fulltext/search.cpp", "app/app.h", "higher layer app"),
    ("app/app.h", "data/code_table.h", "higher layer data"),
    ("data/network.cpp", "search/page.h", "higher layer search"),
    ("search/page.cpp", "maintenance/load.h", "sibling maintenance"),
    ("maintenance/load.cpp", "search/page.h", "sibling search"),
    ("maintenance/load.cpp", "shell/startup.h", "higher layer shell"),
    ("shell/title.cpp", "cli/cli.h", "higher layer cli"),
    ("misc/thing.cpp", "platform/core/status.h", "folder misc has no place"),
    ("platform/fs/file.cpp", "../core/status.h", "not a path from src/"),
    ("platform/fs/file.cpp", "status.h", "not a path from src/"),
]


def make_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class CheckLayersTest(unittest.TestCase):
    def test_each_include_is_judged_by_the_layer_of_both_ends(self):
        for rel, target, expected in CASES:
            with self.subTest(file=rel, include=target), tempfile.TemporaryDirectory() as root:
                files = {h: "#pragma once\n" for h in HEADERS}
                files[rel] = '#include <string>\n\n#include "%s"\n' % target
                make_tree(root, files)
                problems = check_layers.check(root)
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(expected, problems[0])
                    self.assertTrue(problems[0].startswith(rel + ":"), problems[0])

    def test_system_headers_and_commented_includes_are_not_judged(self):
        with tempfile.TemporaryDirectory() as root:
            files = {h: "#pragma once\n" for h in HEADERS}
            files["platform/core/value.cpp"] = (
                '#include <vector>\n// #include "ui/ui.h"\n#include "platform/core/status.h"\n')
            make_tree(root, files)
            self.assertEqual(check_layers.check(root), [])

    def test_the_command_fails_on_a_violation_and_passes_a_clean_tree(self):
        with tempfile.TemporaryDirectory() as root:
            files = {h: "#pragma once\n" for h in HEADERS}
            make_tree(root, files)
            self.assertEqual(check_layers.main(["check-layers", root]), 0)
            make_tree(root, {"platform/core/value.cpp": '#include "ui/ui.h"\n'})
            self.assertEqual(check_layers.main(["check-layers", root]), 1)
            self.assertEqual(check_layers.main(["check-layers", os.path.join(root, "none")]), 2)


if __name__ == "__main__":
    unittest.main()
