#!/usr/bin/env python3
"""The include check on copies of the tree's layer folders: the tree as it is passes, and one
include added to one file is judged by the layer it reaches."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_layers  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


class IncludeLayers(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kelpa-layers-")
        for layer in include_layers.LAYERS:
            shutil.copytree(os.path.join(ROOT, layer), os.path.join(self.root, layer))

    def tearDown(self):
        shutil.rmtree(self.root)

    def add_include(self, path, line):
        with open(os.path.join(self.root, path), "a", encoding="utf-8") as source:
            source.write(f"\n{line}\n")

    def test_the_tree_as_it_is_passes(self):
        self.assertEqual(include_layers.check(self.root), [])

    def test_an_added_include_is_judged_by_the_layer_it_reaches(self):
        # (file, added line, the problem expected, or None when the arrow points down)
        cases = [
            ("frame/exports.h", '#include "response_reader.h"',
             "frame/exports.h (frame) includes web/response_reader.h (web), a layer above it"),
            ("frame/exports.h", '#include "../store/registry_text.h"',
             "frame/exports.h (frame) includes store/registry_text.h (store), a layer above it"),
            ("platform/unique_handle.h", '#include "exports.h"',
             "platform/unique_handle.h (platform) includes frame/exports.h (frame), a layer above it"),
            ("store/variable_exports.cpp", '#include "web_request.h"',
             "store/variable_exports.cpp (store) includes web/web_request.h (web), a layer above it"),
            ("web/web_request.cpp", '#include "download_hosts.h"',
             "web/web_request.cpp (web) includes downloads/download_hosts.h (downloads), a layer above it"),
            ("rules/lattice.cpp", '#include "call_arguments.h"',
             "rules/lattice.cpp (rules) includes tools/kelpa-call/call_arguments.h (tools/kelpa-call), "
             "a layer above it"),
            ("rules/lattice.cpp", '#include "nowhere.h"', 'rules/lattice.cpp: "nowhere.h" is in no layer folder'),
            ("rules/lattice.cpp", '#include "response_reader.h"', None),
            ("tools/kelpa-call/kelpa_call.cpp", '#include "riptide_rules.h"', None),
            ("web/web_request.cpp", '#include "win32_standin.h"', None),
        ]
        for path, line, expected in cases:
            with self.subTest(path=path, line=line):
                saved = open(os.path.join(self.root, path), encoding="utf-8").read()
                self.add_include(path, line)
                self.assertEqual(include_layers.check(self.root), [expected] if expected else [])
                with open(os.path.join(self.root, path), "w", encoding="utf-8") as source:
                    source.write(saved)

    def test_the_command_exits_non_zero_on_an_upward_include(self):
        self.add_include("frame/caller_sizes.h", '#include "currency_display.h"')
        self.assertEqual(include_layers.main(["include_layers.py", self.root]), 1)
        self.assertEqual(include_layers.main(["include_layers.py", ROOT]), 0)


if __name__ == "__main__":
    unittest.main()
