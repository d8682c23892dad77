#!/usr/bin/env python3
"""The package check's MQL part on made-up packages: the build information and the build headers it
must agree with, each row a package a build could leave and the problems the check must report."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from package_mql import build_header, check_generated, check_programs, generated_files, mql_files  # noqa: E402
import editions  # noqa: E402  (package_mql puts tools/ on the path)

SOURCE = os.path.dirname(os.path.dirname(HERE))
# The terminals' folders of the two editions, in the edition table's order.
FIRST_TERMINAL, SECOND_TERMINAL = (row["terminal"] for row in editions.editions())

PLACEHOLDER_INFO = (
    "version: 1.0.0\n"
    "grid settings host: grid.kelpa.example (plain HTTP; a placeholder that never resolves: grabWeb of this"
    " build reaches no server)\n"
    "member area host: members.kelpa.example (plain HTTP; a placeholder that never resolves: COURIER1 of this"
    " build reaches no server)\n"
    "compiler (win32): i686-w64-mingw32-g++ (GCC) 12-win32\n")
NAMED_INFO = ("version: 1.0.0\ngrid settings host: grid.example.net (plain HTTP)\n"
              "member area host: members.example.net (plain HTTP)\n"
              "compiler (win32): i686-w64-mingw32-g++ (GCC) 12-win32\n")
HTTPS_INFO = NAMED_INFO.replace("grid.example.net (plain HTTP)", "https://grid.example.net (HTTPS)")
PLACEHOLDER_HEADER = build_header("1.0.0", "grid.kelpa.example", "members.kelpa.example")
NAMED_HEADER = build_header("1.0.0", "grid.example.net", "members.example.net")
HTTPS_HEADER = build_header("1.0.0", "https://grid.example.net", "members.example.net")

# name, BUILD-INFO.txt, the first edition's build header, the second's, the problems reported
CASES = [
    ("placeholder hosts", PLACEHOLDER_INFO, PLACEHOLDER_HEADER, PLACEHOLDER_HEADER, []),
    ("named hosts", NAMED_INFO, NAMED_HEADER, NAMED_HEADER, []),
    ("an https host", HTTPS_INFO, HTTPS_HEADER, HTTPS_HEADER, []),
    ("https not said", HTTPS_INFO.replace("(HTTPS)", "(plain HTTP)"), HTTPS_HEADER, HTTPS_HEADER,
     ["BUILD-INFO.txt: https://grid.example.net is not said to be reached by HTTPS"]),
    ("scheme not said", NAMED_INFO.replace("members.example.net (plain HTTP)", "members.example.net"),
     NAMED_HEADER, NAMED_HEADER, ["BUILD-INFO.txt: members.example.net is not said to be reached by plain HTTP"]),
    ("header of another build", NAMED_INFO, NAMED_HEADER, PLACEHOLDER_HEADER,
     [f"{SECOND_TERMINAL}/Include/Kelpa/KelpaBuild.mqh does not match BUILD-INFO.txt"]),
    ("placeholder not said", PLACEHOLDER_INFO.replace("COURIER1 of this build reaches no server", "unused"),
     PLACEHOLDER_HEADER, PLACEHOLDER_HEADER,
     ["BUILD-INFO.txt: members.kelpa.example is not called a placeholder"]),
    ("other version", PLACEHOLDER_INFO.replace("1.0.0", "0.9.0"), PLACEHOLDER_HEADER, PLACEHOLDER_HEADER,
     ["BUILD-INFO.txt names version 0.9.0, not 1.0.0"]),
    ("no compiler", NAMED_INFO.replace("compiler (win32)", "built by"), NAMED_HEADER, NAMED_HEADER,
     ["BUILD-INFO.txt names no compiler"]),
    ("no build information", None, NAMED_HEADER, NAMED_HEADER, ["BUILD-INFO.txt is missing"]),
]


class CheckGenerated(unittest.TestCase):
    def test_cases(self):
        for name, info, mql4, mql5, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as dist:
                if info is not None:
                    with open(os.path.join(dist, "BUILD-INFO.txt"), "w", encoding="utf-8") as f:
                        f.write(info)
                for terminal, header in ((FIRST_TERMINAL, mql4), (SECOND_TERMINAL, mql5)):
                    folder = os.path.join(dist, terminal, "Include", "Kelpa")
                    os.makedirs(folder)
                    with open(os.path.join(folder, "KelpaBuild.mqh"), "w", encoding="utf-8") as f:
                        f.write(header)
                self.assertEqual(check_generated(dist, "1.0.0"), expected)

    def test_header_marks_each_placeholder_host(self):
        header = build_header("1.0.0", "grid.example.net", "members.kelpa.example")
        self.assertNotIn("#define KELPA_GRID_SETTINGS_HOST_IS_PLACEHOLDER\n", header)
        self.assertIn("#define KELPA_MEMBER_AREA_HOST_IS_PLACEHOLDER\n", header)
        self.assertIn('#define KELPA_BUILD_MEMBER_AREA_HOST "members.kelpa.example"\n', header)


# name, the second terminal's script, the headers of its Include/Kelpa folder, the problems reported
PROGRAM_CASES = [
    ("reads whole", "#include <Kelpa\\A.mqh>\nvoid OnStart() {}\n",
     {"A.mqh": "#include <Kelpa\\KelpaBuild.mqh>\n", "KelpaBuild.mqh": NAMED_HEADER}, []),
    ("a header missing", "#include <Kelpa\\A.mqh>\nvoid OnStart() {}\n", {"KelpaBuild.mqh": NAMED_HEADER},
     [f"{SECOND_TERMINAL}/Scripts/Kelpa/S.SUFFIX:1: no include file Kelpa\\A.mqh"]),
    ("an old build header", "#include <Kelpa\\KelpaBuild.mqh>\n",
     {"KelpaBuild.mqh": build_header("0.9.0", "grid.example.net", "members.example.net")},
     [f'{SECOND_TERMINAL}/Scripts/Kelpa/S.SUFFIX sees KELPA_BUILD_VERSION "0.9.0", not "1.0.0"']),
    ("no build header", "void OnStart() {}\n", {},
     [f'{SECOND_TERMINAL}/Scripts/Kelpa/S.SUFFIX sees KELPA_BUILD_VERSION undefined, not "1.0.0"']),
]


class CheckPrograms(unittest.TestCase):
    def test_cases(self):
        suffix = editions.editions()[1]["script_suffix"]
        for name, script, headers, expected in PROGRAM_CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as dist:
                include = os.path.join(dist, SECOND_TERMINAL, "Include", "Kelpa")
                scripts = os.path.join(dist, SECOND_TERMINAL, "Scripts", "Kelpa")
                os.makedirs(include)
                os.makedirs(scripts)
                for file, text in headers.items():
                    with open(os.path.join(include, file), "w", encoding="utf-8") as f:
                        f.write(text)
                with open(os.path.join(scripts, f"S.{suffix}"), "w", encoding="utf-8") as f:
                    f.write(script)
                self.assertEqual(check_programs(dist, "1.0.0"), [p.replace("SUFFIX", suffix) for p in expected])


class SignatureLine(unittest.TestCase):
    def test_says_whether_the_signatures_are_time_stamped(self):
        sys.path.insert(0, os.path.join(SOURCE, "tools"))
        from package import signature_text  # noqa: E402
        # signed by, time-stamp server, the build information's words
        cases = [
            ("", "", "none"),
            ("", "http://127.0.0.1:8080/", "none"),
            ("CN = Signer", "", "Authenticode (SHA-256) by CN = Signer, not time-stamped (it stops verifying"
                                " when the certificate expires)"),
            ("CN = Signer", "http://127.0.0.1:8080/",
             "Authenticode (SHA-256) by CN = Signer, time-stamped by http://127.0.0.1:8080/"),
        ]
        for signed_by, url, expected in cases:
            with self.subTest(signed_by=signed_by, url=url):
                self.assertEqual(signature_text(signed_by, url), expected)


class PackageMqlScript(unittest.TestCase):
    """tools/package.py --mql-only against a made-up build folder: the hosts and compiler it records."""

    def package(self, dist, grid_host, member_host):
        build = os.path.join(dist, "..", "build-win32")
        os.makedirs(os.path.join(build, "CMakeFiles", "3.25.1"))
        with open(os.path.join(build, "CMakeCache.txt"), "w", encoding="utf-8") as f:
            f.write(f"KELPA_GRID_SETTINGS_HOST:STRING={grid_host}\nKELPA_MEMBER_AREA_HOST:STRING={member_host}\n")
        compiler = os.path.join(build, "fake-g++")
        with open(compiler, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\necho 'fake-g++ (GCC) 1.2.3'\n")
        os.chmod(compiler, 0o755)
        with open(os.path.join(build, "CMakeFiles", "3.25.1", "CMakeCXXCompiler.cmake"), "w", encoding="utf-8") as f:
            f.write(f'set(CMAKE_CXX_COMPILER "{compiler}")\n')
        return subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "package.py"), "--mql-only",
                               "--build-dir", build, dist],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=True).stdout.decode()

    def test_hosts_and_compiler_recorded(self):
        with open(os.path.join(SOURCE, "VERSION"), encoding="utf-8") as f:
            version = f.read().strip()
        # grid host, member host, the lines the script must print
        rows = [
            ("grid.kelpa.example", "members.kelpa.example",
             "package: this build uses placeholder download hosts (grid.kelpa.example, members.kelpa.example):"
             " grabWeb and COURIER1 reach no server (see BUILD-INFO.txt)\n"),
            ("grid.example.net", "members.example.net", ""),
        ]
        for grid_host, member_host, output in rows:
            with self.subTest(grid_host), tempfile.TemporaryDirectory() as top:
                dist = os.path.join(top, "dist")
                os.makedirs(dist)
                self.assertEqual(self.package(dist, grid_host, member_host), output)
                self.assertEqual(check_generated(dist, version), [])
                self.assertEqual(check_programs(dist, version), [])
                with open(os.path.join(dist, "BUILD-INFO.txt"), encoding="utf-8") as f:
                    self.assertIn("\ncompiler (build-win32): fake-g++ (GCC) 1.2.3\n", f.read())
                present = set()
                for folder, _, names in os.walk(dist):
                    present.update(os.path.relpath(os.path.join(folder, n), dist) for n in names)
                self.assertEqual(present, set(mql_files()) | set(generated_files()))


if __name__ == "__main__":
    unittest.main()
