#!/usr/bin/env python3
"""Checks a package folder laid out by tools/package.py: exactly the files of the layout written down
in tools/package.layout (which the packager follows), and the few facts a terminal needs whatever
that layout says; the text files identical to the sources, a SHA256SUMS that lists every other file
with its right hash, and the archive next to the folder holding the same bytes.

usage: package_check.py --package DIR --source REPO
A package folder without SHA256SUMS is reported as skipped (exit 77), unless KELPA_REQUIRE_PACKAGE=1
is set, as tools/test.sh does after tools/build.sh.
"""
import argparse
import hashlib
import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from package_mql import PROGRAM_FOLDERS, check_generated, check_programs  # noqa: E402
import deliverables  # noqa: E402
import editions  # noqa: E402
import package_layout  # noqa: E402  (the layout, not the packager: a packager that strays is found)
from if_package_built import SKIPPED, skipped_without_package  # noqa: E402

# The COFF machine of an edition's programs, by its processor (cmake/editions.table).
MACHINES = {"i686": 0x14C, "x86_64": 0x8664}


def built_files():
    """Package path -> the COFF machine each built program must have."""
    processor = {row["edition"]: row["processor"] for row in editions.editions()}
    return {path: MACHINES[processor[edition]] for path, edition in package_layout.built_files().items()}




def terminal_problems(present, names=None, rows=None):
    """What a terminal would miss in a package holding the paths `present`, whatever the layout says:
    each edition's DLLs in its own terminal's Libraries folder (a terminal loads DLLs from there
    alone, and only of its own kind), every library's header in its Include\\Kelpa folder (the
    samples include <Kelpa\\NAME.mqh>), each library's sample of the terminal's script suffix in its
    Scripts folder, where MetaEditor lists scripts; and no DLL, header or program anywhere else (a
    program in Scripts, Experts or Indicators, where MetaEditor lists each kind)."""
    names = deliverables.names() if names is None else names
    rows = editions.editions() if rows is None else rows
    problems = []
    terminals = {row["terminal"]: row for row in rows}
    for terminal, row in terminals.items():
        for name in names:
            for wanted in (f"{terminal}/Libraries/{name}.dll", f"{terminal}/Include/Kelpa/{name}.mqh"):
                if wanted not in present:
                    problems.append(f"a terminal of {terminal} misses {wanted}")
            samples = [path for path in present if path.startswith(f"{terminal}/Scripts/")
                       and os.path.basename(path).startswith(name + "_")
                       and path.endswith("." + row["script_suffix"])]
            if not samples:
                problems.append(f"MetaEditor of {terminal} lists no sample of {name} "
                                f"({terminal}/Scripts/.../*.{row['script_suffix']})")
    suffixes = {"." + row["script_suffix"] for row in rows}
    for path in sorted(present):
        top, _, rest = path.partition("/")
        ending = os.path.splitext(path)[1]
        if ending == ".dll" and not (top in terminals and rest.startswith("Libraries/") and rest.count("/") == 1):
            problems.append(f"{path}: a DLL outside a terminal's Libraries folder")
        elif ending == ".mqh" and not (top in terminals and rest.startswith("Include/Kelpa/")):
            problems.append(f"{path}: a header outside a terminal's Include/Kelpa folder")
        elif ending in suffixes and not (top in terminals and rest.split("/")[0] in PROGRAM_FOLDERS
                                         and ending == "." + terminals[top]["script_suffix"]):
            problems.append(f"{path}: a program outside its terminal's Scripts, Experts or Indicators folder")
    return problems


def machine_of(data):
    """The COFF machine of a Windows program's bytes, or None when they are not one."""
    if len(data) < 64 or data[:2] != b"MZ":
        return None
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    if len(data) < offset + 6 or data[offset:offset + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", data, offset + 4)[0]


def expected_files():
    """Package path -> source path (None for built files)."""
    files = {name: None for name in built_files()}
    files.update(package_layout.copied_files())
    return files


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--package", required=True)
    parser.add_argument("--source", required=True)
    options = parser.parse_args()
    dist, source = options.package, options.source
    problems = []

    if not os.path.exists(os.path.join(dist, "SHA256SUMS")):
        if skipped_without_package(False):
            return SKIPPED
        problems.append("SHA256SUMS is missing")

    present = set()
    for folder, _, names in os.walk(dist):
        for name in names:
            present.add(os.path.relpath(os.path.join(folder, name), dist).replace(os.sep, "/"))
    wanted = expected_files()
    generated = set(package_layout.written_files())
    for name in sorted((set(wanted) | generated) - present - {"SHA256SUMS"}):
        problems.append(f"missing: {name}")
    for name in sorted(present - set(wanted) - generated):
        problems.append(f"not part of the package: {name}")
    problems += terminal_problems(present)

    for name, origin in wanted.items():
        path = os.path.join(dist, name)
        if not os.path.exists(path):
            continue
        data = read(path)
        if origin is None and machine_of(data) != built_files()[name]:
            problems.append(f"{name} is not a Windows program of machine {built_files()[name]:#x}")
        if origin is not None and data != read(os.path.join(source, origin)):
            problems.append(f"{name} differs from {origin}")

    version = read(os.path.join(source, "VERSION")).decode().strip()
    problems += check_generated(dist, version)
    problems += check_programs(dist, version)

    sums_path = os.path.join(dist, "SHA256SUMS")
    if os.path.exists(sums_path):
        listed = {}
        for line in read(sums_path).decode("ascii").splitlines():
            digest, _, name = line.partition("  ")
            listed[name] = digest
        if set(listed) != present - {"SHA256SUMS"}:
            problems.append(f"SHA256SUMS lists {sorted(listed)}, the folder holds {sorted(present - {'SHA256SUMS'})}")
        for name, digest in listed.items():
            path = os.path.join(dist, name)
            if os.path.exists(path) and hashlib.sha256(read(path)).hexdigest() != digest:
                problems.append(f"SHA256SUMS: wrong hash for {name}")

    archive = os.path.join(os.path.dirname(os.path.abspath(dist)), f"kelpa-{version}.zip")
    if not os.path.exists(archive):
        problems.append(f"no archive {archive}")
    else:
        # The terminals' folders sit at the archive's top, to be copied into a data folder as they are.
        with zipfile.ZipFile(archive) as package:
            archived = {n: n for n in package.namelist()}
            if set(archived) != present:
                problems.append(f"{archive} holds {sorted(package.namelist())}")
            for name, member in archived.items():
                path = os.path.join(dist, name)
                if os.path.exists(path) and package.read(member) != read(path):
                    problems.append(f"{archive}: {name} differs from the folder")

    for problem in problems:
        print(problem)
    print(f"package {dist}: {'ok' if not problems else f'{len(problems)} problems'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
