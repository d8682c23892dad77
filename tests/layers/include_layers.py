#!/usr/bin/env python3
"""The product's layers, each including only itself and the ones below it.

The layers, bottom first: the Windows seam and its stand-in, the export contract and library frame,
the variable store, the web client, the two downloads, the entry rules, and kelpa-call on top. Every
quoted #include of a source in a layer folder is resolved as the compiler resolves it (beside the
including file first, then in the layer folders, which the build puts on the include path) and must
land in the including file's layer or one below. An include that lands in no layer folder, or in
two, is an error too: the check must be able to place every arrow.

    include_layers.py [ROOT]    exit 0 when every arrow points down, 1 with the upward ones listed
"""
import os
import re
import sys

# Bottom first. A folder's sub-folders belong to its layer (platform/standin/).
LAYERS = ["platform", "frame", "store", "web", "downloads", "rules", "tools/kelpa-call"]

SOURCE_ENDINGS = (".h", ".cpp", ".h.in")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def built_name(path):
    """The name a source is included by: a configured header loses its ".in"."""
    return path[: -len(".in")] if path.endswith(".h.in") else path


def layer_sources(root):
    """Each layer's sources, as paths relative to `root` (configured headers by their built name)."""
    sources = {}
    for layer in LAYERS:
        for folder, _, files in os.walk(os.path.join(root, layer)):
            for name in files:
                if name.endswith(SOURCE_ENDINGS):
                    path = os.path.relpath(os.path.join(folder, name), root)
                    sources[built_name(path)] = (layer, path)
    return sources


def layer_of(relative_path):
    for layer in LAYERS:
        if relative_path == layer or relative_path.startswith(layer + "/"):
            return layer
    return None


def resolve(included, including, sources):
    """The layer-relative path `included` names from the file `including`, or None, or a list of
    the candidates when it names several."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), included))
    if beside in sources:
        return beside
    found = [path for path in sources if path.endswith("/" + included) and layer_of(path) is not None]
    # The include path holds the layer folders themselves (and platform/standin/), so a bare name
    # is found directly inside one of them.
    direct = [path for path in found if os.path.dirname(path) in LAYERS or os.path.dirname(path) == "platform/standin"]
    if len(direct) == 1:
        return direct[0]
    return direct or None


def check(root):
    """The problems of the tree at `root`, one line each."""
    sources = layer_sources(root)
    rank = {layer: at for at, layer in enumerate(LAYERS)}
    problems = []
    for built, (layer, path) in sorted(sources.items()):
        with open(os.path.join(root, path), encoding="utf-8") as source:
            text = source.read()
        for included in INCLUDE.findall(text):
            target = resolve(included, built, sources)
            if target is None:
                problems.append(f'{path}: "{included}" is in no layer folder')
            elif isinstance(target, list):
                problems.append(f'{path}: "{included}" names several files: {", ".join(sorted(target))}')
            elif rank[layer_of(target)] > rank[layer]:
                problems.append(f'{path} ({layer}) includes {target} ({layer_of(target)}), a layer above it')
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    problems = check(root)
    for problem in problems:
        print(problem)
    print(f"include layers ({' < '.join(LAYERS)}): "
          + ("every include points down" if not problems else f"{len(problems)} problem(s)"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
