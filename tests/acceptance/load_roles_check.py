#!/usr/bin/env python3
"""The load test makes each export's call at compile time from the roles of its row in the export
table: a row whose roles the load has arguments for compiles, and a row with a role it has none for
stops the build at LoadArguments::For (library_load.h), whose message says what to teach. Each case
compiles load_roles_fixture.cpp, an export of one parameter, syntax only (nothing is written), with
the parameter's declared type and role.

usage: load_roles_check.py COMPILER [FLAGS...]   (the flags the acceptance suite is compiled with)
"""
import os
import subprocess
import sys
import unittest

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "load_roles_fixture.cpp")
# What the build says when a row has a role the load has no argument for.
NO_ARGUMENT = "the load test has no argument for a parameter role of an export"

# (the parameter's declared type, its role, a part of the compiler's message when the build must
# stop, or None when it must compile)
CASES = [
    ("int", "kInteger", None),
    ("const char*", "kText", None),
    ("int*", "kIntegerOut", None),
    ("double", "kSpare", None),
    ("int", "kNewRole", NO_ARGUMENT),
    ("const char*", "kNewRole", NO_ARGUMENT),
]

COMMAND = []


class LoadRoles(unittest.TestCase):
    def test_a_row_compiles_exactly_when_the_load_has_an_argument_for_its_role(self):
        for parameter, role, message in CASES:
            with self.subTest(parameter=parameter, role=role):
                done = subprocess.run(COMMAND + ["-fsyntax-only", f"-DKELPA_FIXTURE_PARAMETER={parameter}",
                                                 f"-DKELPA_FIXTURE_ROLE={role}", FIXTURE],
                                      capture_output=True, text=True)
                if message is None:
                    self.assertEqual(done.returncode, 0, done.stderr)
                else:
                    self.assertNotEqual(done.returncode, 0, "the build went on")
                    self.assertIn(message, done.stderr)
                    # The role is the only fault: nothing else stops the build.
                    self.assertEqual(done.stderr.count("error:"), 1, done.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    COMMAND = sys.argv[1:]
    unittest.main(argv=sys.argv[:1])
