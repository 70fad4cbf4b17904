#!/usr/bin/env python3
"""Fails when the tree's libraries do not form a tree: when two static libraries need each other,
directly or through others, as their symbols say or as CMake links them.

    CheckLibraryTree.py --build DIR [--graph FILE]
    CheckLibraryTree.py --archives A.a B.a ... [--graph FILE]

The symbols: each static library (lib<Name>.a below DIR) needs the library that defines a
symbol it leaves undefined (nm; weak and common definitions, as every user of an inline or a
template has them, do not count). The links: FILE, written by CMake at configure time
(fw_write_library_graph in cmake/Firmware.cmake), holds one line per static library,
"Name: Lib Lib ...", its LINK_LIBRARIES. A cycle in either graph is printed with its edges
(for symbols, one symbol that makes each edge); the exit status is then 1.

Python 3 standard library only (and binutils' nm).
"""

import argparse
import os
import subprocess
import sys

STRONG = set("TDBRGSVA") - set("V")   # text, data, bss, read-only, small data, absolute


def archive_name(path):
    base = os.path.basename(path)
    return base[3:-2] if base.startswith("lib") and base.endswith(".a") else base


def archive_symbols(path):
    """(defined strongly, undefined) global symbols of one archive."""
    output = subprocess.run(["nm", "-g", "--defined-only", "-P", path], capture_output=True, text=True,
                            check=True, timeout=120).stdout
    defined = set()
    for line in output.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[1] in STRONG:
            defined.add(parts[0])
    output = subprocess.run(["nm", "-g", "--undefined-only", "-P", path], capture_output=True, text=True,
                            check=True, timeout=120).stdout
    undefined = {line.split()[0] for line in output.splitlines() if line.strip() and not line.endswith(":")}
    return defined, undefined - defined


def symbol_graph(archives):
    """{library: {needed library: a symbol that makes the edge}}."""
    tables = {archive_name(path): archive_symbols(path) for path in archives}
    owners = {}
    for name, (defined, _) in tables.items():
        for symbol in defined:
            owners.setdefault(symbol, set()).add(name)
    graph = {name: {} for name in tables}
    for name, (_, undefined) in tables.items():
        for symbol in sorted(undefined):
            for owner in owners.get(symbol, ()):
                # A symbol that two libraries define is a stand-in (a port for another board):
                # it names no single library to depend on.
                if owner != name and len(owners[symbol]) == 1:
                    graph[name].setdefault(owner, symbol)
    return graph


def link_graph(path):
    graph = {}
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            if ":" not in line:
                continue
            name, _, libraries = line.partition(":")
            graph[name.strip()] = {library: "linked" for library in libraries.split()}
    for name in list(graph):
        graph[name] = {library: why for library, why in graph[name].items() if library in graph and library != name}
    return graph


def cycles(graph):
    """The strongly connected components of more than one library (Tarjan), each sorted."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        # Iterative, so a deep graph needs no deep recursion.
        work = [(node, iter(sorted(graph.get(node, {}))))]
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        while work:
            current, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, {})))))
                    advanced = True
                    break
                if child in on_stack:
                    low[current] = min(low[current], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[current])
            if low[current] == index[current]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == current:
                        break
                if len(component) > 1:
                    found.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return sorted(found)


def report(kind, graph):
    failed = False
    for component in cycles(graph):
        failed = True
        print(f"{kind}: the libraries {', '.join(component)} need each other:")
        members = set(component)
        for name in component:
            for needed, why in sorted(graph[name].items()):
                if needed in members:
                    print(f"  {name} -> {needed}" + ("" if why == "linked" else f" ({why})"))
    return failed


def main(argv=None):
    parser = argparse.ArgumentParser(description="Fail when the libraries do not form a tree.")
    parser.add_argument("--build", help="a build tree: every lib*.a below it")
    parser.add_argument("--archives", nargs="*", default=[], help="the archives to check instead")
    parser.add_argument("--graph", help="the link graph CMake wrote")
    arguments = parser.parse_args(argv)
    archives = list(arguments.archives)
    if arguments.build:
        for folder, dirs, files in os.walk(arguments.build):
            archives += [os.path.join(folder, name) for name in files if name.startswith("lib") and name.endswith(".a")]
    if not archives and not arguments.graph:
        parser.error("nothing to check: give --build, --archives or --graph")
    failed = False
    if archives:
        failed |= report("symbols", symbol_graph(sorted(archives)))
    if arguments.graph:
        failed |= report("links", link_graph(arguments.graph))
    if not failed:
        print(f"the libraries form a tree ({len(archives)} archives)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
