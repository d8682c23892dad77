#!/usr/bin/env python3
"""Reads the version resource back from every shipped program of both editions in a dist folder and
checks each field against what it must say: the version in VERSION, the description of the
deliverable in the contract's deliverable table (frame/exports.h) and its edition, the file's own
name, the copyright line of cmake/KelpaRelease.cmake. The resource is read from the file's bytes
(its resource directory, then the VS_VERSIONINFO tree), as Windows reads it for the file's
properties. A copy damaged in one field must fail the check, so the check is shown to see it.

usage: version_resources.py --package DIR --source REPO
A package folder without the programs is reported as skipped (exit 77), unless KELPA_REQUIRE_PACKAGE=1
is set, as tools/test.sh does after tools/build.sh.
"""
import argparse
import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools"))
import editions as edition_table  # noqa: E402
from if_package_built import SKIPPED, skipped_without_package  # noqa: E402
# The resource type of a version resource, and the one name and language it is stored under.
RT_VERSION = 16
VERSION_RESOURCE_NAME = 1
LANGUAGE_US_ENGLISH = 0x409
UNICODE_CODE_PAGE = 1200
# The resource directory's index among the optional header's data directories.
RESOURCE_DIRECTORY_ENTRY = 2
FIXED_INFO_SIGNATURE = 0xFEEF04BD
# The operating system (32-bit Windows) and the file types the fixed part names.
OS_NT_WINDOWS32 = 0x40004
FILE_TYPE_APP = 1
FILE_TYPE_DLL = 2
STRING_TABLE = "040904B0"  # U.S. English, Unicode

PRODUCT_NAME = "Kelpa libraries"
CALLER_DESCRIPTION = "kelpa-call, which calls one export of the Kelpa libraries by name"
# Each edition of the edition table: its library folder, its kelpa-call, and how a description names it.
EDITIONS = [(row["terminal"] + "/Libraries", row["caller"] + ".exe", row["description"])
            for row in edition_table.editions()]


class Unreadable(Exception):
    pass


def unpack(fmt, data, offset):
    if offset < 0 or offset + struct.calcsize(fmt) > len(data):
        raise Unreadable(f"a structure at {offset:#x} runs past the end of the file")
    return struct.unpack_from(fmt, data, offset)


def resource_section(data):
    """(resource directory file offset, rva->file offset function)."""
    if data[:2] != b"MZ":
        raise Unreadable("not a Windows program (no MZ header)")
    pe = unpack("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise Unreadable("no PE header")
    sections, optional_size = unpack("<H", data, pe + 6)[0], unpack("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = unpack("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rva, size = unpack("<II", data, directories + 8 * RESOURCE_DIRECTORY_ENTRY)
    if rva == 0 or size == 0:
        raise Unreadable("no resource directory")
    table = optional + optional_size
    spans = []
    for index in range(sections):
        virtual_size, virtual_address, raw_size, raw_offset = unpack("<IIII", data, table + 40 * index + 8)
        spans.append((virtual_address, max(virtual_size, raw_size), raw_offset))

    def file_offset(at):
        for start, length, raw in spans:
            if start <= at < start + length:
                return raw + at - start
        raise Unreadable(f"address {at:#x} is in no section")
    return file_offset(rva), file_offset


def directory_entries(data, base, offset):
    """(id or name, is subdirectory, offset from base) of one resource directory's entries."""
    named, numbered = unpack("<HH", data, base + offset + 12)
    entries = []
    for index in range(named + numbered):
        name, target = unpack("<II", data, base + offset + 16 + 8 * index)
        entries.append((name if not name & 0x80000000 else f"named@{name & 0x7FFFFFFF:#x}",
                        bool(target & 0x80000000), target & 0x7FFFFFFF))
    return entries


def version_resources(data):
    """[(name, language, bytes)] of every version resource of an image."""
    base, file_offset = resource_section(data)
    found = []
    for type_id, is_dir, types_at in directory_entries(data, base, 0):
        if type_id != RT_VERSION or not is_dir:
            continue
        for name, name_is_dir, names_at in directory_entries(data, base, types_at):
            if not name_is_dir:
                raise Unreadable("a version resource without a language level")
            for language, language_is_dir, data_at in directory_entries(data, base, names_at):
                if language_is_dir:
                    raise Unreadable("a version resource nested too deep")
                rva, size = unpack("<II", data, base + data_at)
                start = file_offset(rva)
                found.append((name, language, data[start:start + size]))
    return found


def read_node(blob, offset):
    """One node of the VS_VERSIONINFO tree: (key, value, children, end offset)."""
    length, value_length, value_type = unpack("<HHH", blob, offset)
    end = offset + length
    at = offset + 6
    key_end = at
    while unpack("<H", blob, key_end)[0] != 0:
        key_end += 2
    key = blob[at:key_end].decode("utf-16-le")
    at = (key_end + 2 + 3) & ~3
    if value_type == 1:  # text, its length counted in characters with the NUL
        value = blob[at:at + 2 * value_length].decode("utf-16-le").rstrip("\0")
        at += 2 * value_length
    else:
        value = blob[at:at + value_length]
        at += value_length
    at = (at + 3) & ~3
    children = []
    while at < end:
        child = read_node(blob, at)
        children.append(child)
        at = (child[3] + 3) & ~3
    return key, value, children, end


def read_version(blob):
    """{"fixed": (13 words of VS_FIXEDFILEINFO), "tables": {name: {key: value}}, "translation": [...]}."""
    key, value, children, _ = read_node(blob, 0)
    if key != "VS_VERSION_INFO":
        raise Unreadable(f"the version resource's root is {key!r}")
    info = {"fixed": struct.unpack("<13I", value) if len(value) == 52 else None, "tables": {}, "translation": None}
    for child_key, _, grandchildren, _ in children:
        if child_key == "StringFileInfo":
            for table, _, strings, _ in grandchildren:
                info["tables"][table] = {name: text for name, text, _, _ in strings}
        elif child_key == "VarFileInfo":
            for var_key, var_value, _, _ in grandchildren:
                if var_key == "Translation":
                    info["translation"] = list(struct.unpack(f"<{len(var_value) // 2}H", var_value))
    return info


def expected_fields(file_name, description, version, copyright_line):
    return {
        "FileDescription": description,
        "FileVersion": version,
        "InternalName": os.path.splitext(file_name)[0],
        "LegalCopyright": copyright_line,
        "OriginalFilename": file_name,
        "ProductName": PRODUCT_NAME,
        "ProductVersion": version,
    }


def check_program(data, file_name, description, version, copyright_line):
    """The problems of one program's version resource, each a line."""
    try:
        resources = version_resources(data)
        if [(name, language) for name, language, _ in resources] != [(VERSION_RESOURCE_NAME, LANGUAGE_US_ENGLISH)]:
            return [f"version resources {[(n, l) for n, l, _ in resources]}, not one of name 1, language 0x409"]
        info = read_version(resources[0][2])
    except (Unreadable, UnicodeDecodeError) as error:
        return [f"cannot read the version resource: {error}"]
    problems = []
    numbers = [int(part) for part in version.split(".")]
    packed = ((numbers[0] << 16) | numbers[1], numbers[2] << 16)
    fixed = info["fixed"]
    if fixed is None:
        return ["no fixed file information"]
    wanted_fixed = {"signature": (fixed[0], FIXED_INFO_SIGNATURE),
                    "file version": ((fixed[2], fixed[3]), packed),
                    "product version": ((fixed[4], fixed[5]), packed),
                    "flags": (fixed[7], 0),
                    "operating system": (fixed[8], OS_NT_WINDOWS32),
                    "file type": (fixed[9], FILE_TYPE_DLL if file_name.endswith(".dll") else FILE_TYPE_APP)}
    for field, (found, wanted) in wanted_fixed.items():
        if found != wanted:
            problems.append(f"fixed {field} is {found}, not {wanted}")
    if list(info["tables"]) != [STRING_TABLE]:
        problems.append(f"string tables {list(info['tables'])}, not [{STRING_TABLE!r}]")
    strings = info["tables"].get(STRING_TABLE, {})
    wanted_strings = expected_fields(file_name, description, version, copyright_line)
    for field in sorted(set(strings) | set(wanted_strings)):
        if strings.get(field) != wanted_strings.get(field):
            problems.append(f"{field} is {strings.get(field)!r}, not {wanted_strings.get(field)!r}")
    if info["translation"] != [LANGUAGE_US_ENGLISH, UNICODE_CODE_PAGE]:
        problems.append(f"Translation is {info['translation']}, not [0x409, 1200]")
    return problems


def contract_descriptions(source):
    """Deliverable name -> what it carries, from the deliverable table of frame/exports.h, in order."""
    sys.path.insert(0, os.path.join(source, "tools"))
    import deliverables  # tools/deliverables.py of that source tree

    rows = deliverables.deliverables(os.path.join(source, "frame", "exports.h"))
    return {row["name"]: row["carries"] for row in rows}


def copyright_of(source):
    with open(os.path.join(source, "cmake", "KelpaRelease.cmake"), encoding="utf-8") as f:
        found = re.search(r'^set\(KELPA_LEGAL_COPYRIGHT "([^"]*)"\)', f.read(), re.MULTILINE)
    if not found:
        raise SystemExit("cmake/KelpaRelease.cmake: no KELPA_LEGAL_COPYRIGHT line")
    return found.group(1)


def shipped_programs(source):
    """(package path, file name, description) of every program a package ships."""
    programs = []
    for folder, caller, edition in EDITIONS:
        for name, carries in contract_descriptions(source).items():
            programs.append((f"{folder}/{name}.dll", f"{name}.dll", f"{carries} ({edition})"))
        programs.append((caller, caller, f"{CALLER_DESCRIPTION} ({edition})"))
    return programs


def damaged(data, field_value, replacement):
    """The bytes with one UTF-16 text of the resource replaced by another of the same length."""
    old, new = field_value.encode("utf-16-le"), replacement.encode("utf-16-le")
    assert len(old) == len(new) and data.count(old) >= 1
    at = data.rindex(old)
    return data[:at] + new + data[at + len(old):]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--package", required=True)
    parser.add_argument("--source", required=True)
    options = parser.parse_args()
    with open(os.path.join(options.source, "VERSION"), encoding="utf-8") as f:
        version = f.read().strip()
    copyright_line = copyright_of(options.source)
    programs = shipped_programs(options.source)

    if skipped_without_package(all(os.path.exists(os.path.join(options.package, path)) for path, _, _ in programs)):
        return SKIPPED

    failed = 0
    for path, file_name, description in programs:
        full = os.path.join(options.package, path)
        if not os.path.exists(full):
            problems = ["missing"]
        else:
            with open(full, "rb") as f:
                problems = check_program(f.read(), file_name, description, version, copyright_line)
        print(f"{path}: {'ok' if not problems else 'FAILED'}")
        for problem in problems:
            print(f"    {problem}")
        failed += 1 if problems else 0

    # The check must see a damaged field: the first DLL's original name changed by one letter.
    path, file_name, description = programs[0]
    full = os.path.join(options.package, path)
    if os.path.exists(full):
        with open(full, "rb") as f:
            bad = damaged(f.read(), file_name, file_name.replace("KELPA", "KELPO"))
        problems = check_program(bad, file_name, description, version, copyright_line)
        wanted = [f"OriginalFilename is {file_name.replace('KELPA', 'KELPO')!r}, not {file_name!r}"]
        if problems != wanted:
            print(f"a copy of {path} with its OriginalFilename changed: FAILED, the check said {problems}")
            failed += 1
        else:
            print(f"a copy of {path} with its OriginalFilename changed: seen")
    print(f"version resources: {'ok' if not failed else f'{failed} FAILED'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
