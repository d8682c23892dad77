"""Runs a Python test's cases one by one and writes what each gave as a JUnit report, one testcase
a case (a failure child for a failed one), where tools/test.sh looks for a ctest test's cases:
build/PRESET/gtest-reports/NAME.xml, named by --junit.

    cases = Cases()
    cases.add("Suite", "Name", function)     # function raises AssertionError (or any error) to fail
    sys.exit(cases.run())                    # prints each failure, writes --junit FILE if given

`check` is a TestCase whose assertions (assertEqual and the rest) show both sides when they differ.
"""
import argparse
import os
import sys
import traceback
import unittest
import xml.etree.ElementTree as tree

check = unittest.TestCase()
check.maxDiff = None


class Cases:
    def __init__(self):
        self.cases = []

    def add(self, suite, name, function):
        self.cases.append((suite, name, function))

    def run(self, argv=None):
        parser = argparse.ArgumentParser()
        parser.add_argument("--junit", help="the JUnit report to write")
        options = parser.parse_args(argv)
        suites = {}
        failed = 0
        for suite, name, function in self.cases:
            case = tree.Element("testcase", {"classname": suite, "name": name})
            try:
                function()
            except Exception:  # noqa: BLE001 - a case that raises anything has failed
                failed += 1
                text = traceback.format_exc()
                print(f"FAILED {suite}.{name}\n{text}", file=sys.stderr)
                tree.SubElement(case, "failure", {"message": text.strip().splitlines()[-1]}).text = text
            suites.setdefault(suite, []).append(case)
        print(f"{len(self.cases) - failed} cases passed, {failed} failed")
        if options.junit:
            os.makedirs(os.path.dirname(os.path.abspath(options.junit)), exist_ok=True)
            root = tree.Element("testsuites")
            for suite, cases in suites.items():
                element = tree.SubElement(root, "testsuite", {
                    "name": suite, "tests": str(len(cases)),
                    "failures": str(sum(1 for c in cases if c.find("failure") is not None))})
                element.extend(cases)
            tree.ElementTree(root).write(options.junit, encoding="utf-8", xml_declaration=True)
        return 1 if failed else 0
