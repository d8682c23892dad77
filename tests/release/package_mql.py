"""The MQL part of the package check (package_check.py imports it): the headers and sample scripts
of both terminals, the guide, and the build information that tools/package-mql.sh writes."""
import os
import re

# The files of mql/Include/Kelpa: one header per library and the three that all of them share.
SHARED_HEADERS = ["KelpaCommon", "KelpaStore", "KelpaWeb"]
# Written by the packaging, not copied from the sources.
BUILD_HEADER = "KelpaBuild.mqh"
BUILD_INFO = "BUILD-INFO.txt"
# The default download hosts are names in the reserved .example domain, which never resolves.
PLACEHOLDER_SUFFIX = ".example"


def mql_files(deliverables):
    """Package path -> source path of every MQL file, the guide and the package's README.txt."""
    files = {"docs/guide.md": "docs/guide.md", "README.txt": "docs/README.txt"}
    for terminal, extension in (("MQL4", "mq4"), ("MQL5", "mq5")):
        for name in list(deliverables) + SHARED_HEADERS:
            files[f"{terminal}/Include/Kelpa/{name}.mqh"] = f"mql/Include/Kelpa/{name}.mqh"
        for name in deliverables:
            files[f"{terminal}/Scripts/Kelpa/{name}_Sample.{extension}"] = f"mql/Scripts/Kelpa/{name}_Sample.mq4"
    return files


def generated_files():
    return [BUILD_INFO] + [f"{terminal}/Include/Kelpa/{BUILD_HEADER}" for terminal in ("MQL4", "MQL5")]


def build_header(version, grid_host, member_host):
    """The KelpaBuild.mqh a build of these hosts must have."""
    lines = ["// The build these files came with, written when the package was made.",
             "#ifndef KELPA_BUILD_MQH", "#define KELPA_BUILD_MQH",
             f'#define KELPA_BUILD_VERSION "{version}"',
             f'#define KELPA_BUILD_GRID_SETTINGS_HOST "{grid_host}"',
             f'#define KELPA_BUILD_MEMBER_AREA_HOST "{member_host}"']
    if grid_host.endswith(PLACEHOLDER_SUFFIX):
        lines += ["// A placeholder that never resolves: grabWeb of this build reaches no server.",
                  "#define KELPA_GRID_SETTINGS_HOST_IS_PLACEHOLDER"]
    if member_host.endswith(PLACEHOLDER_SUFFIX):
        lines += ["// A placeholder that never resolves: COURIER1 of this build reaches no server.",
                  "#define KELPA_MEMBER_AREA_HOST_IS_PLACEHOLDER"]
    lines.append("#endif")
    return "\n".join(lines) + "\n"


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
        if host.endswith(PLACEHOLDER_SUFFIX) != said:
            problems.append(f"{BUILD_INFO}: {host} is{'' if said else ' not'} called a placeholder")
    expected = build_header(version, grid_host, member_host).encode()
    for terminal in ("MQL4", "MQL5"):
        header = os.path.join(dist, terminal, "Include", "Kelpa", BUILD_HEADER)
        if os.path.exists(header):
            with open(header, "rb") as f:
                if f.read() != expected:
                    problems.append(f"{terminal}/Include/Kelpa/{BUILD_HEADER} does not match {BUILD_INFO}")
    return problems
