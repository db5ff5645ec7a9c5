#!/usr/bin/env python3
"""The direction of dependence between the source folders, read from their #include lines.

The platform layer sits at the bottom: files/ includes nothing of the project's, terminal/ (the
terminal back end) at most files/, and console/ (the console the program uses) only those two.
Above it, folders include each other in one direction, but for the program's own call chain: the
archive loop runs the per-archive step (driver -> zip), which calls the update back (zip ->
driver), which runs the editor (driver -> editor), which writes on F10 (editor <-> zip) and runs
draw mode, which uses the editor's own procedures (editor <-> draw). An include on any other
circle is a fault.

  check_layers.py [SRC]    prints the picture (folder -> folders it includes) and each fault;
                           exits 1 when there is one."""
import os
import re
import sys

PLATFORM = {"console": {"terminal", "files"}, "terminal": {"files"}, "files": set()}
CALL_CHAIN = {("driver", "zip"), ("zip", "driver"), ("driver", "editor"), ("editor", "zip"),
              ("zip", "editor"), ("editor", "draw"), ("draw", "editor")}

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


def reaches(graph, start, goal):
    seen, todo = set(), [start]
    while todo:
        here = todo.pop()
        if here == goal:
            return True
        if here in seen:
            continue
        seen.add(here)
        todo.extend(graph.get(here, ()))
    return False


def faults(graph):
    found = []
    for folder, allowed in PLATFORM.items():
        for used in sorted(graph.get(folder, set()) - allowed):
            found.append(f"{folder}/ is the platform layer and includes {used}/")
    for folder in sorted(graph):
        for used in sorted(graph[folder]):
            # An include that lies on a circle must be one of the call chain's.
            if reaches(graph, used, folder) and (folder, used) not in CALL_CHAIN:
                found.append(f"{folder}/ -> {used}/ closes a circle of includes")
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
