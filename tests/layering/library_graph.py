#!/usr/bin/env python3
"""Checks that the project's static libraries call each other in one
direction: every symbol a library needs from another library of the project
is defined in a library that the layer table places below it, and the graph
of those needs has no cycle.
Usage: library_graph.py SRC_BUILD_DIR LAYER_TABLE LIBRARY.a ..."""
import subprocess
import sys
from pathlib import Path


def symbols(archive):
    out = subprocess.run(["nm", "-C", "--defined-only", "-g", str(archive)],
                         capture_output=True, text=True, check=True).stdout
    defined = {line.split(" ", 2)[2] for line in out.splitlines()
               if line.count(" ") >= 2 and line.split(" ")[1] not in "UVWwv"}
    out = subprocess.run(["nm", "-C", "-u", str(archive)],
                         capture_output=True, text=True, check=True).stdout
    needed = {line.strip().split(" ", 1)[1] for line in out.splitlines()
              if line.strip().startswith("U ")}
    return defined, needed


def folder_of(archive, src_build):
    return archive.relative_to(src_build).parts[0]


def main():
    src_build, table = Path(sys.argv[1]), Path(sys.argv[2])
    archives = sorted(Path(a) for a in sys.argv[3:])
    allowed = {}
    for line in table.read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        folder, rest = line.split(":", 1)
        allowed[folder.strip()] = set(rest.split("|", 1)[0].split())
    if not archives:
        print("no libraries given")
        return 1
    defined_by = {}
    needs = {}
    for archive in archives:
        defined, needed = symbols(archive)
        for name in defined:
            defined_by.setdefault(name, archive)
        needs[archive] = needed - defined
    failures = []
    edges = {}
    for archive, needed in needs.items():
        mine = folder_of(archive, src_build)
        for name in sorted(needed):
            owner = defined_by.get(name)
            if owner is None or owner == archive:
                continue
            theirs = folder_of(owner, src_build)
            edges.setdefault(archive.name, set()).add(owner.name)
            if theirs != mine and theirs not in allowed.get(mine, set()):
                failures.append(f"{archive.name} ({mine}) uses {name} of {owner.name} ({theirs})")
    # A cycle among the libraries, also inside one folder.
    state = {}

    def visit(node, path):
        state[node] = 1
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                failures.append("cycle: " + " -> ".join(path[path.index(nxt):] + [nxt]) if nxt in path
                                else f"cycle through {nxt}")
            elif nxt not in state:
                visit(nxt, path + [nxt])
        state[node] = 2

    for node in sorted(edges):
        if node not in state:
            visit(node, [node])
    for failure in failures:
        print(failure)
    print(f"{len(archives)} libraries, {sum(len(v) for v in edges.values())} uses between them, "
          f"{len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
