#!/usr/bin/env python3
"""CMakePresets.json against the edition table (cmake/editions.table): the presets cannot be written
by the configure step, so this check keeps them to the table. Every edition EDITION has its shipping
preset and its test preset (configure, build, and test for the test tree); each holds nothing but its
name, what it inherits, its binary folder, the toolchain and KELPA_EDITION, all else coming from the
edition's row or from presets shared by every edition; and no other preset says anything of an
edition.

    presets_check.py [--presets CMakePresets.json] [--table cmake/editions.table]

prints each disagreement and exits 1, or exits 0 when they agree.
"""
import argparse
import json
import os
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import editions as edition_table  # noqa: E402

TOOLCHAIN = "${sourceDir}/cmake/mingw-cross.cmake"
# The keys an edition's blocks may hold; anything else belongs in a preset shared by every edition.
SHIPPING_KEYS = {"name", "inherits", "binaryDir", "toolchainFile", "cacheVariables"}
TEST_KEYS = {"name", "inherits", "binaryDir"}
BUILD_KEYS = {"name", "configurePreset"}
TEST_PRESET_KEYS = {"name", "inherits", "configurePreset"}
# The fields whose values tell one edition from another, wherever they were written.
TELLING_FIELDS = ("edition", "triple", "terminal", "caller")


def inherited(preset):
    value = preset.get("inherits", [])
    return [value] if isinstance(value, str) else list(value)


def strings_in(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for item in value.values():
            yield from strings_in(item)
    elif isinstance(value, list):
        for item in value:
            yield from strings_in(item)


def check_keys(kind, preset, allowed, problems):
    extra = sorted(set(preset) - allowed)
    if extra:
        problems.append(f"{kind} preset {preset['name']} holds {', '.join(extra)}: only {', '.join(sorted(allowed))}")


def problems(presets, editions):
    """The disagreements between the presets (CMakePresets.json, parsed) and the edition rows."""
    found = []
    kinds = {kind: {p["name"]: p for p in presets.get(kind + "Presets", [])} for kind in ("configure", "build", "test")}
    configure = kinds["configure"]
    names = [row["edition"] for row in editions]
    edition_blocks = {(kind, name) for name in names for kind in ("configure", "build")}
    edition_blocks |= {(kind, name + "-test") for name in names for kind in ("configure", "build", "test")}

    for name in names:
        shipping, test = configure.get(name), configure.get(name + "-test")
        if shipping is None:
            found.append(f"edition {name} has no configure preset {name}")
        else:
            check_keys("configure", shipping, SHIPPING_KEYS, found)
            if shipping.get("binaryDir") != "${sourceDir}/build/" + name:
                found.append(f"configure preset {name} builds in {shipping.get('binaryDir')}, not ${{sourceDir}}/build/{name}")
            if shipping.get("toolchainFile") != TOOLCHAIN:
                found.append(f"configure preset {name} takes the toolchain {shipping.get('toolchainFile')}, not {TOOLCHAIN}")
            if shipping.get("cacheVariables") != {"KELPA_EDITION": name}:
                found.append(f"configure preset {name} sets {shipping.get('cacheVariables')}, not KELPA_EDITION={name} alone")
        if test is None:
            found.append(f"edition {name} has no configure preset {name}-test")
        else:
            check_keys("configure", test, TEST_KEYS, found)
            if name not in inherited(test):
                found.append(f"configure preset {name}-test does not inherit {name}")
            if test.get("binaryDir") != "${sourceDir}/build/" + name + "-test":
                found.append(f"configure preset {name}-test builds in {test.get('binaryDir')}, "
                             f"not ${{sourceDir}}/build/{name}-test")
        for kind, preset_name, allowed in (("build", name, BUILD_KEYS), ("build", name + "-test", BUILD_KEYS),
                                           ("test", name + "-test", TEST_PRESET_KEYS)):
            preset = kinds[kind].get(preset_name)
            if preset is None:
                found.append(f"edition {name} has no {kind} preset {preset_name}")
                continue
            check_keys(kind, preset, allowed, found)
            if preset.get("configurePreset") != preset_name:
                found.append(f"{kind} preset {preset_name} configures {preset.get('configurePreset')}, not {preset_name}")

    # Everything else is shared by the editions or is no edition's: it names none of them. A preset
    # that names an edition or its toolchain without being an edition's block is left over (or its
    # row is missing), and so is every preset made from it.
    telling = {row[field]: row["edition"] for row in editions for field in TELLING_FIELDS}
    left_over = set()
    for kind, by_name in kinds.items():
        for preset_name, preset in by_name.items():
            if (kind, preset_name) in edition_blocks:
                continue
            made_from = [p for p in inherited(preset) + [preset.get("configurePreset")] if p in left_over]
            if kind == "configure" and ("toolchainFile" in preset or "KELPA_EDITION" in preset.get("cacheVariables", {})):
                found.append(f"{kind} preset {preset_name} names an edition or its toolchain, "
                             "and is no edition's block (an edition's row is missing, or the preset is left over)")
                left_over.add(preset_name)
                continue
            if made_from:
                found.append(f"{kind} preset {preset_name} is made from the left-over preset {made_from[0]}")
                if kind == "configure":
                    left_over.add(preset_name)
                continue
            said = sorted({value for text in strings_in(preset) for value in telling if value in text})
            for value in said:
                found.append(f"{kind} preset {preset_name} says {value} (edition {telling[value]}), "
                             "and is no edition's block")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--presets", default=os.path.join(SOURCE, "CMakePresets.json"))
    parser.add_argument("--table", default=edition_table.TABLE)
    options = parser.parse_args()
    with open(options.presets, encoding="utf-8") as f:
        presets = json.load(f)
    found = problems(presets, edition_table.editions(options.table))
    for problem in found:
        print(problem)
    if found:
        sys.exit(1)
    print(f"presets: every edition of {os.path.relpath(options.table, SOURCE)} has its presets, and no other preset names one")


if __name__ == "__main__":
    main()
