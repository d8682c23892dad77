#!/usr/bin/env python3
"""Lays out a built package folder as a user installs it, archives it and checks it (tools/build.sh
runs it after building every edition into the folder). Where each file goes is the layout of
tools/package.layout (read by tools/package_layout.py); what the packager writes itself:

    TERMINAL/Include/Kelpa/KelpaBuild.mqh   this build's version and download hosts
    BUILD-INFO.txt                          the version, the download hosts, the compilers, the
                                            commit, whether the tree held changes, the signature
    SHA256SUMS                              the SHA-256 of every other file, as sha256sum -c reads it
    ../kelpa-VERSION.zip                    all of it, the terminals' folders at the archive's top

Two packages of one commit are the same bytes: the
archive's entries go in name order, each with the commit's time (SOURCE_DATE_EPOCH when set) and the
same mode. The download hosts and compilers are read from the CMake build folders that made the
programs (by default build/EDITION of every edition, those that exist). KELPA_PACKAGE_SIGNED_BY names
the certificate that signed the programs (tools/build.sh sets it), KELPA_SIGN_TIMESTAMP_URL the
time-stamp server tools/sign.sh asked for each signature.

usage: tools/package.py [--build-dir DIR]... PACKAGE
       tools/package.py --mql-only [--build-dir DIR]... FOLDER
The second lays out the MQL part alone (headers, samples, guide, README.txt, BUILD-INFO.txt without
the commit lines): the Windows test trees run the MQL files of their own build so.
"""
import argparse
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

TOOLS = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(TOOLS)
sys.path.insert(0, TOOLS)
import editions  # noqa: E402
import package_layout  # noqa: E402

# Written by the packaging, not copied from the sources.
BUILD_HEADER = "KelpaBuild.mqh"
BUILD_INFO = "BUILD-INFO.txt"
SUMS = "SHA256SUMS"
# The default download hosts are names in the reserved .example domain, which never resolves.
PLACEHOLDER_SUFFIX = ".example"
# A zip entry's time has no zone and starts in 1980; outside a git checkout the entries take that.
EARLIEST_ZIP_TIME = 315532800
# Every entry a regular file readable by all, whatever the umask of the build; the unpacked programs
# need no execute bit on Windows.
ENTRY_MODE = 0o100644
UNIX_SYSTEM = 3  # the zip entry's creator, so that its mode is read


def version():
    with open(os.path.join(SOURCE, "VERSION"), encoding="utf-8") as f:
        return f.read().strip()


def version_number(version_text):
    """The number the libraries' KelpaVersion answers for a version: major * 1,000,000 + minor * 1,000
    + patch."""
    major, minor, patch = (int(part) for part in version_text.split("."))
    return (major * 1000 + minor) * 1000 + patch


def is_placeholder(host):
    return host.endswith(PLACEHOLDER_SUFFIX) or PLACEHOLDER_SUFFIX + ":" in host


def scheme_of(host):
    """How a host is reached: a setting that begins with "https://" (in any case) over HTTPS."""
    return "HTTPS" if host.lower().startswith("https://") else "plain HTTP"


def build_header(version_text, grid_host, member_host):
    """KelpaBuild.mqh of a build with these hosts."""
    lines = ["// The build these files came with, written when the package was made.",
             "#ifndef KELPA_BUILD_MQH", "#define KELPA_BUILD_MQH",
             f'#define KELPA_BUILD_VERSION "{version_text}"',
             f"#define KELPA_BUILD_VERSION_NUMBER {version_number(version_text)}",
             f'#define KELPA_BUILD_GRID_SETTINGS_HOST "{grid_host}"',
             f'#define KELPA_BUILD_MEMBER_AREA_HOST "{member_host}"']
    if is_placeholder(grid_host):
        lines += ["// A placeholder that never resolves: grabWeb of this build reaches no server.",
                  "#define KELPA_GRID_SETTINGS_HOST_IS_PLACEHOLDER"]
    if is_placeholder(member_host):
        lines += ["// A placeholder that never resolves: COURIER1 of this build reaches no server.",
                  "#define KELPA_MEMBER_AREA_HOST_IS_PLACEHOLDER"]
    lines.append("#endif")
    return "\n".join(lines) + "\n"


def host_line(label, host, export):
    if is_placeholder(host):
        return (f"{label}: {host} ({scheme_of(host)}; a placeholder that never resolves: {export} of this build"
                " reaches no server)")
    return f"{label}: {host} ({scheme_of(host)})"


def build_info(version_text, grid_host, member_host, compilers):
    """The build information's lines of the build itself; `compilers` is (build folder name, the
    compiler's first --version line) of each build folder."""
    lines = [f"version: {version_text}", host_line("grid settings host", grid_host, "grabWeb"),
             host_line("member area host", member_host, "COURIER1")]
    lines += [f"compiler ({folder}): {compiler}" for folder, compiler in compilers]
    return "\n".join(lines) + "\n"


# Package path -> source path of every copied file, and -> the edition that builds each program.
mql_files = package_layout.copied_files
built_files = package_layout.built_files


def generated_files():
    """The package paths the packaging writes itself, SHA256SUMS aside."""
    return [path for path in package_layout.written_files() if path != SUMS]


class PackageError(Exception):
    pass


def cache_value(build_dirs, name):
    """A setting of the CMake cache, which all the build folders must agree on."""
    value = None
    for folder in build_dirs:
        with open(os.path.join(folder, "CMakeCache.txt"), encoding="utf-8") as f:
            found = re.search(rf"^{name}:[A-Z]*=(.*)$", f.read(), re.MULTILINE)
        if not found or not found.group(1):
            raise PackageError(f"{folder} does not set {name}")
        if value is not None and value != found.group(1):
            raise PackageError(f"the build folders disagree on {name} ({value}, {found.group(1)})")
        value = found.group(1)
    return value


def compiler_of(folder):
    """The first line of the C++ compiler's --version, of the compiler the build folder recorded."""
    for recorded in sorted(glob.glob(os.path.join(folder, "CMakeFiles", "*", "CMakeCXXCompiler.cmake"))):
        with open(recorded, encoding="utf-8") as f:
            found = re.search(r'^set\(CMAKE_CXX_COMPILER "(.*)"\)$', f.read(), re.MULTILINE)
        if found:
            output = subprocess.run([found.group(1), "--version"], stdout=subprocess.PIPE, check=True).stdout
            return output.decode().splitlines()[0]
    raise PackageError(f"no compiler recorded in {folder}")


def copy(source_path, to):
    os.makedirs(os.path.dirname(to), exist_ok=True)
    shutil.copyfile(os.path.join(SOURCE, source_path), to)


def write(to, text):
    os.makedirs(os.path.dirname(to), exist_ok=True)
    with open(to, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def lay_out_mql(folder, build_dirs):
    """The MQL part, the guide and the build information; says so when a host is a placeholder."""
    grid_host = cache_value(build_dirs, "KELPA_GRID_SETTINGS_HOST")
    member_host = cache_value(build_dirs, "KELPA_MEMBER_AREA_HOST")
    # Whatever an earlier package held is replaced, so that nothing removed from the sources stays.
    for row in editions.editions():
        for part in ("Include", "Scripts", "Experts", "Indicators"):
            shutil.rmtree(os.path.join(folder, row["terminal"], part, "Kelpa"), ignore_errors=True)
    shutil.rmtree(os.path.join(folder, "docs"), ignore_errors=True)
    for name in (BUILD_INFO, "README.txt"):
        if os.path.exists(os.path.join(folder, name)):
            os.remove(os.path.join(folder, name))
    for path, origin in mql_files().items():
        copy(origin, os.path.join(folder, path))
    header = build_header(version(), grid_host, member_host)
    for path in generated_files():
        if os.path.basename(path) == BUILD_HEADER:
            write(os.path.join(folder, path), header)
        elif path != BUILD_INFO:
            raise PackageError(f"tools/package.layout has the packager write {path}, which it cannot make")
    compilers = [(os.path.basename(os.path.normpath(d)), compiler_of(d)) for d in build_dirs]
    write(os.path.join(folder, BUILD_INFO), build_info(version(), grid_host, member_host, compilers))
    if is_placeholder(grid_host) or is_placeholder(member_host):
        print(f"package: this build uses placeholder download hosts ({grid_host}, {member_host}):"
              " grabWeb and COURIER1 reach no server (see BUILD-INFO.txt)")


def git(*arguments):
    try:
        return subprocess.run(["git", *arguments], cwd=SOURCE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              check=True).stdout.decode()
    except (OSError, subprocess.CalledProcessError):
        return None


def signature_text(signed_by, timestamp_url):
    """What the build information says of the programs' signatures: who signed them, and whether
    each signature carries a time stamp of the server named (tools/sign.sh asks it for every
    signature, so that it still verifies after the certificate expires)."""
    if not signed_by:
        return "none"
    if timestamp_url:
        return f"Authenticode (SHA-256) by {signed_by}, time-stamped by {timestamp_url}"
    return (f"Authenticode (SHA-256) by {signed_by}, not time-stamped (it stops verifying when the"
            " certificate expires)")


def provenance_lines(signed_by, timestamp_url=""):
    """The commit the package was built from, whether the tree held changes not in it, and who
    signed the programs."""
    commit = git("rev-parse", "HEAD")
    status = git("status", "--porcelain")
    tree = "clean" if status == "" else "modified (changes not in the commit)"
    signature = signature_text(signed_by, timestamp_url)
    return (f"commit: {commit.strip() if commit else 'unknown (not a git checkout)'}\n"
            f"tree: {tree}\nsignature: {signature}\n")


def package_files(folder):
    """Every file's path in the folder, '/'-separated, in byte order."""
    names = []
    for parent, _, files in os.walk(folder):
        names += [os.path.relpath(os.path.join(parent, name), folder).replace(os.sep, "/") for name in files]
    return sorted(names)


def write_sums(folder):
    lines = []
    for name in package_files(folder):
        with open(os.path.join(folder, name), "rb") as f:
            lines.append(f"{hashlib.sha256(f.read()).hexdigest()}  {name}\n")
    write(os.path.join(folder, SUMS), "".join(lines))
    os.chmod(os.path.join(folder, SUMS), 0o644)


def entry_time():
    """The archive's entry times: the commit's, which is the same in every clone."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    committed = git("log", "-1", "--format=%ct")
    return int(committed) if committed else EARLIEST_ZIP_TIME


def archive(folder, to):
    stamp = max(time.gmtime(entry_time())[:6], (1980, 1, 1, 0, 0, 0))
    with zipfile.ZipFile(to + ".tmp", "w", zipfile.ZIP_DEFLATED) as package:
        for name in package_files(folder):
            entry = zipfile.ZipInfo(name, date_time=stamp)
            entry.create_system = UNIX_SYSTEM
            entry.external_attr = ENTRY_MODE << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(folder, name), "rb") as f:
                package.writestr(entry, f.read())
    os.replace(to + ".tmp", to)


def archive_path(folder):
    return os.path.join(os.path.dirname(os.path.abspath(folder)), f"kelpa-{version()}.zip")


def main():
    parser = argparse.ArgumentParser(description="Lays out, archives and checks the package.")
    parser.add_argument("--mql-only", action="store_true")
    parser.add_argument("--build-dir", action="append", dest="build_dirs")
    parser.add_argument("folder")
    options = parser.parse_args()
    folder = os.path.abspath(options.folder)
    build_dirs = options.build_dirs or [os.path.join(SOURCE, "build", row["edition"]) for row in editions.editions()]
    build_dirs = [d for d in build_dirs if os.path.isfile(os.path.join(d, "CMakeCache.txt"))]
    try:
        if not build_dirs:
            raise PackageError("no CMake build folder to read the hosts from")
        if not options.mql_only:
            for name in built_files():
                if not os.path.isfile(os.path.join(folder, name)):
                    raise PackageError(f"{os.path.join(folder, name)} is missing")
            if os.path.exists(os.path.join(folder, SUMS)):
                os.remove(os.path.join(folder, SUMS))
        lay_out_mql(folder, build_dirs)
    except PackageError as problem:
        print(f"package: {problem}", file=sys.stderr)
        return 1
    if options.mql_only:
        return 0
    with open(os.path.join(folder, BUILD_INFO), "a", encoding="utf-8") as f:
        f.write(provenance_lines(os.environ.get("KELPA_PACKAGE_SIGNED_BY", ""),
                                 os.environ.get("KELPA_SIGN_TIMESTAMP_URL", "")))
    write_sums(folder)
    archive(folder, archive_path(folder))
    print(f"package: {folder} laid out, archived as {archive_path(folder)}")
    # The check of what was laid out, as the tests run it.
    check = [sys.executable, os.path.join(SOURCE, "tests", "release", "package_check.py"), "--package", folder,
             "--source", SOURCE]
    return subprocess.run(check, env=dict(os.environ, KELPA_REQUIRE_PACKAGE="1")).returncode


if __name__ == "__main__":
    sys.exit(main())
