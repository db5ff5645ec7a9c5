#!/usr/bin/env python3
"""The direction of dependence between the source folders, read from their #include lines.

The driver is on top: it runs the steps of each archive (zip/), the editor (editor/) and the
banner reader (comment/), and it alone tells what became of them and ends the run. Below it,
zip/ reads and writes archives and editor/ edits a comment; neither knows the other, and both use
the comment codec (comment/). zip/ and comment/ print nothing and end nothing: they give their
outcomes to their caller, and include nothing of the console (comment/ takes code page 437 and
UTF-8 from terminal/, zip/ only files/). Draw mode is entered from the editor and redraws through
it: editor/ <-> draw/ is the one circle. At the bottom is the platform: console/ (the 80 x 25
screen, the keyboard, the type-ahead, the reports for standard error) over terminal/ (raw mode,
signals, the renderer, the key decoder, CP437 and UTF-8) and files/, which include nothing of the
project's. Any include outside this picture is a fault, and so is a folder the picture does not
know.

  check_layers.py [SRC]    prints the picture (folder -> folders it includes) and each fault;
                           exits 1 when there is one."""
import os
import re
import sys

# folder -> the folders it may include.
PLATFORM = {"console", "terminal", "files"}
ALLOWED = {
    "driver": {"zip", "editor", "draw", "comment"} | PLATFORM,
    "zip": {"comment", "files"},
    "editor": {"draw", "comment"} | PLATFORM,
    "draw": {"editor", "comment"} | PLATFORM,
    "comment": {"files", "terminal"},
    "console": {"terminal", "files"},
    "terminal": set(),
    "files": set(),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/[^"]+"', re.M)


def read_graph(src):
    """folder -> the other folders its files include."""
    graph = {}
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        uses = set()
        for name in sorted(os.listdir(path)):
            if name.endswith((".h", ".cpp")):
                with open(os.path.join(path, name), encoding="utf-8") as f:
                    uses.update(INCLUDE.findall(f.read()))
        uses.discard(folder)
        graph[folder] = uses
    return graph


def faults(graph):
    found = []
    for folder in sorted(graph):
        if folder not in ALLOWED:
            found.append(f"{folder}/ has no place in the picture of layers")
            continue
        for used in sorted(graph[folder] - ALLOWED[folder]):
            found.append(f"{folder}/ -> {used}/ is not in the picture of layers")
    return found


def picture(graph):
    return "\n".join(f"{folder} -> {' '.join(sorted(uses)) or '(nothing)'}" for folder, uses in sorted(graph.items()))


def main(argv):
    src = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src")
    graph = read_graph(src)
    print(picture(graph))
    problems = faults(graph)
    for problem in problems:
        print("fault:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
