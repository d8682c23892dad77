"""The MQL part of the package check (package_check.py imports it): the headers and sample scripts
of every terminal, the guide, and the build information that tools/package.py writes. The programs
are read with the one reader of MQL source (tests/mql/mql_reader.py), as the terminal's compiler
would read them from the package's folders."""
import os
import re
import sys

# The layout is tools/package.layout's (the packager's mql_files and generated_files read it); the
# build header's text comes from the packager itself, and the build information's lines are checked
# by their properties.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from package import BUILD_HEADER, BUILD_INFO, build_header, generated_files, is_placeholder, mql_files  # noqa: E402,F401
import editions  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mql"))
import mql_reader  # noqa: E402

# The folders of a terminal where MetaEditor lists programs: scripts, expert programs, indicators.
PROGRAM_FOLDERS = ("Scripts", "Experts", "Indicators")


def check_generated(dist, version):
    """Problems of the build information and of the build headers, which must agree with it."""
    problems = []
    path = os.path.join(dist, BUILD_INFO)
    if not os.path.exists(path):
        return [f"{BUILD_INFO} is missing"]
    with open(path, encoding="utf-8") as f:
        info = f.read()
    fields = dict(re.findall(r"^([a-z ]+(?: \([^)]*\))?): (\S+)", info, re.MULTILINE))
    if fields.get("version") != version:
        problems.append(f"{BUILD_INFO} names version {fields.get('version')}, not {version}")
    grid_host = fields.get("grid settings host")
    member_host = fields.get("member area host")
    if not grid_host or not member_host:
        return problems + [f"{BUILD_INFO} does not name both download hosts"]
    if not re.search(r"^compiler \([^)]*\): \S", info, re.MULTILINE):
        problems.append(f"{BUILD_INFO} names no compiler")
    # Each host line says how the host is reached: HTTPS for a host that begins with "https://".
    for label, host in (("grid settings host", grid_host), ("member area host", member_host)):
        scheme = "HTTPS" if host.lower().startswith("https://") else "plain HTTP"
        if not re.search(rf"^{label}: \S+ \({scheme}[;)]", info, re.MULTILINE):
            problems.append(f"{BUILD_INFO}: {host} is not said to be reached by {scheme}")
    for host, export in ((grid_host, "grabWeb"), (member_host, "COURIER1")):
        said = f"{export} of this build reaches no server" in info
        if is_placeholder(host) != said:
            problems.append(f"{BUILD_INFO}: {host} is{'' if said else ' not'} called a placeholder")
    expected = build_header(version, grid_host, member_host).encode()
    for terminal in (row["terminal"] for row in editions.editions()):
        header = os.path.join(dist, terminal, "Include", "Kelpa", BUILD_HEADER)
        if os.path.exists(header):
            with open(header, "rb") as f:
                if f.read() != expected:
                    problems.append(f"{terminal}/Include/Kelpa/{BUILD_HEADER} does not match {BUILD_INFO}")
    return problems


def check_programs(dist, version):
    """Problems of the programs of every terminal's folders as its compiler reads them from the
    package: each include found in the terminal's own Include folder, and the build header they see
    naming this version."""
    problems = []
    for row in editions.editions():
        terminal = row["terminal"]
        loader = mql_reader.folder_loader(os.path.join(dist, terminal, "Include"))
        for folder in PROGRAM_FOLDERS:
            top = os.path.join(dist, terminal, folder)
            for directory, _, names in sorted(os.walk(top)):
                for name in sorted(n for n in names if n.endswith("." + row["script_suffix"])):
                    path = os.path.join(directory, name)
                    shown = os.path.relpath(path, dist).replace(os.sep, "/")
                    with open(path, encoding="utf-8") as f:
                        program = mql_reader.read_program(f.read(), loader, [f"__{terminal}__"], shown, path)
                    problems += program.problems
                    seen = mql_reader.joined(program.macros.get("KELPA_BUILD_VERSION", []))
                    if not program.problems and seen != f'"{version}"':
                        problems.append(f"{shown} sees KELPA_BUILD_VERSION {seen or 'undefined'}, not \"{version}\"")
    return problems
