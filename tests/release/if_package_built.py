#!/usr/bin/env python3
"""Whether a test of the package runs: when the package has not been built, such a test says so
plainly and is reported as skipped (exit 77), unless KELPA_REQUIRE_PACKAGE=1 asks for the package
(tools/test.sh sets it after tools/build.sh): then it runs, and fails on what is missing.

The tests of the package in Python call skipped_without_package(); as a command it runs another
test program under the same rule:

usage: if_package_built.py PACKAGE -- COMMAND [ARGUMENTS...]
The package has been built when PACKAGE holds its SHA256SUMS, which the packager writes last.
"""
import os
import subprocess
import sys

SKIPPED = 77
# The build reads this line for the tests in C++ and for ctest's skip rule (tests/CMakeLists.txt).
NOT_BUILT = "the package has not been built (tools/build.sh): skipped"


def skipped_without_package(built):
    """True, after saying so, when the package is not `built` and the run does not require it: the
    caller then exits with SKIPPED."""
    if built or os.environ.get("KELPA_REQUIRE_PACKAGE") == "1":
        return False
    print(NOT_BUILT, flush=True)
    return True


def main(arguments):
    if len(arguments) < 3 or arguments[1] != "--":
        sys.exit(__doc__)
    package, command = arguments[0], arguments[2:]
    if skipped_without_package(os.path.isfile(os.path.join(package, "SHA256SUMS"))):
        return SKIPPED
    return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
