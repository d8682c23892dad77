#!/usr/bin/env python3
"""Runs a test of the package when the package has been built, and says plainly that it is skipped
(exit 77) when it has not, unless KELPA_REQUIRE_PACKAGE=1 asks for the package (tools/test.sh sets
it after tools/build.sh): then the test runs, and fails on what is missing.

usage: if_package_built.py PACKAGE -- COMMAND [ARGUMENTS...]
The package has been built when PACKAGE holds its SHA256SUMS, which the packager writes last.
"""
import os
import subprocess
import sys

SKIPPED = 77
NOT_BUILT = "the package has not been built (tools/build.sh): skipped"


def main(arguments):
    if len(arguments) < 3 or arguments[1] != "--":
        sys.exit(__doc__)
    package, command = arguments[0], arguments[2:]
    if not os.path.isfile(os.path.join(package, "SHA256SUMS")) and os.environ.get("KELPA_REQUIRE_PACKAGE") != "1":
        print(NOT_BUILT, flush=True)
        return SKIPPED
    return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
