#!/usr/bin/env python3
"""The layering check on a small made-up tree: what it lets through and what it reports."""
import importlib.util
import os
import tempfile
import unittest

_spec = importlib.util.spec_from_file_location(
    "check_layering", os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-layering.py"))
check_layering = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layering)


class LayeringTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        # base <- mid <- top; mid's test links the test library of mid/testing.
        self.write("base/base.hpp", "#pragma once\n#include <string>\n")
        self.write("base/base.cpp", '#include "base/base.hpp"\n')
        self.write("mid/mid.hpp", '#pragma once\n#include "base/base.hpp"\n')
        self.write("mid/mid.cpp", '#include "mid/mid.hpp"\n')
        self.write("mid/testing/fixture.hpp", '#pragma once\n#include "mid/mid.hpp"\n')
        self.write("mid/testing/fixture.cpp", '#include "mid/testing/fixture.hpp"\n')
        self.write("mid/mid_test.cpp", '#include "mid/testing/fixture.hpp"\n#include "base/base.hpp"\n')
        self.write("top/top.cpp", '#include "mid/mid.hpp"\n#include "base/base.hpp"\n')
        self.targets = {
            "base": self.target("base", ["base/base.cpp"], []),
            "mid": self.target("mid", ["mid/mid.cpp"], ["base", "Threads::Threads"]),
            "mid_testing": self.target("mid", ["mid/testing/fixture.cpp"], ["mid"]),
            "mid_test": self.target("mid", ["mid/mid_test.cpp"], ["mid_testing", "GTest::gtest"]),
            "top": self.target("top", ["top/top.cpp"], ["mid"]),
        }

    def tearDown(self):
        self.dir.cleanup()

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def target(self, module, sources, links):
        return {"module": module, "sources": [os.path.join(self.root, s) for s in sources], "links": links}

    def found(self):
        graph = {"source_dir": self.root, "modules": ["base", "mid", "top"], "targets": self.targets}
        return [key for key, _ in check_layering.violations(graph)]

    def test_includes_through_the_declared_closure_pass(self):
        self.assertEqual(self.found(), [])

    def test_reports_each_undeclared_crossing_with_the_file_that_makes_it(self):
        cases = [
            # (file, text, expected crossings)
            ("base/base.cpp", '#include "mid/mid.hpp"\n', ["base/base.cpp -> mid/mid.hpp"]),
            # A header pulled in from a declared module that itself reaches up a layer.
            ("base/base.hpp", '#pragma once\n#include "top/top.hpp"\n', ["base/base.hpp -> top/top.hpp"]),
            # A library including its own folder's test support, which only the test links.
            ("mid/mid.cpp", '#include "mid/testing/fixture.hpp"\n',
             ["mid/mid.cpp -> mid/testing/fixture.hpp"]),
        ]
        for rel, text, expected in cases:
            with self.subTest(file=rel):
                self.dir.cleanup()
                self.setUp()
                self.write("top/top.hpp", "#pragma once\n")
                self.write(rel, text)
                self.assertEqual(self.found(), expected)

    def test_report_skips_listed_crossings_and_names_stale_ones(self):
        self.write("base/base.cpp", '#include "mid/mid.hpp"\n')
        graph = {"source_dir": self.root, "modules": ["base", "mid", "top"], "targets": self.targets}
        problems = check_layering.violations(graph)
        self.assertEqual(check_layering.report(problems, {"base/base.cpp -> mid/mid.hpp"}), [])
        stale = check_layering.report(problems, {"base/base.cpp -> mid/mid.hpp", "top/top.cpp -> base/base.hpp"})
        self.assertEqual(len(stale), 1)
        self.assertIn("top/top.cpp -> base/base.hpp", stale[0])
        self.assertIn("no longer occurs", stale[0])
        unlisted = check_layering.report(problems, set())
        self.assertEqual(len(unlisted), 1)
        self.assertIn("which target base (base/) does not link", unlisted[0])


if __name__ == "__main__":
    unittest.main()
