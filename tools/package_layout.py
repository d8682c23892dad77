"""The package's layout (tools/package.layout) as the packager and the package check read it.

    files(names=None)   package path -> ("built", EDITION), ("written", None) or ("copied", SOURCE
                        PATH), every file of the package; `names` the deliverables (default: the
                        deliverable table's)
"""
import os
import re

import deliverables
import editions

LAYOUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "package.layout")
PLACEHOLDER = re.compile(r"\{(\w+)\}")
EDITION_FIELDS = ("terminal", "script_suffix", "caller")


def read(layout=LAYOUT):
    """The `shared` headers and the (path, from) lines of the layout."""
    shared, lines = [], []
    with open(layout, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if words[0] == "shared":
                shared = words[1:]
            elif len(words) == 2:
                lines.append((words[0], words[1]))
            else:
                raise ValueError(f"{layout}: cannot read the line {line.strip()!r}")
    return shared, lines


def expand(template, values):
    return PLACEHOLDER.sub(lambda found: values[found.group(1)], template)


def files(names=None, layout=LAYOUT):
    names = deliverables.names() if names is None else list(names)
    shared, lines = read(layout)
    result = {}
    for path, origin in lines:
        used = set(PLACEHOLDER.findall(path)) | set(PLACEHOLDER.findall(origin))
        unknown = used - set(EDITION_FIELDS) - {"library", "shared"}
        if unknown:
            raise ValueError(f"{layout}: {path} names {sorted(unknown)}, which no table gives")
        rows = editions.editions() if used & set(EDITION_FIELDS) or origin == "built" else [None]
        items = names if "library" in used else shared if "shared" in used else [None]
        for row in rows:
            for item in items:
                values = dict(row or {}, library=item, shared=item)
                where = expand(path, values)
                if origin == "built":
                    result[where] = ("built", row["edition"])
                elif origin == "written":
                    result[where] = ("written", None)
                else:
                    result[where] = ("copied", expand(origin, values))
    return result


def built_files(names=None):
    """Package path -> the edition whose build puts it there: each edition's DLLs and kelpa-call."""
    return {path: edition for path, (kind, edition) in files(names).items() if kind == "built"}


def copied_files(names=None):
    """Package path -> the source file it is a copy of: the MQL files, the guide, README.txt."""
    return {path: origin for path, (kind, origin) in files(names).items() if kind == "copied"}


def written_files():
    """The package paths the packager writes itself, SHA256SUMS included."""
    return [path for path, (kind, _) in files().items() if kind == "written"]
