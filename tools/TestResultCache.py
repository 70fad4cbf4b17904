#!/usr/bin/env python3
"""make check's test-result cache: runs a build tree's tests through ctest, but only those whose
inputs changed since they last passed; the others are reported as passed from the cache.

A test's fingerprint is its ctest entry (command, working directory, environment and the other
properties), one hash over every source-tree file that is not compiled C/C++ (scripts, fixtures,
expected outputs, CMake files, string sources: any change there runs every test), the environment
variables that steer the tests, and the content of the build-tree files it used: the programs of its
command line with the build-tree shared libraries they load, and what its programs logged as read
while it last passed (platform/core/TestInputs.h: programs, files, images by content). A test whose
inputs are not known (it names no build-tree program, nothing was logged, and it is not labelled
reads-sources-only) always runs, and so does one that ran a program copied out of the build tree or
served a build-tree folder as a volume. An image whose bytes no build-tree file holds (a test made
it, perhaps from a build-tree image) makes the test stand on every image of the build tree.

Hashes are by content, remembered per (path, size, mtime): a relink that writes the same bytes
runs nothing again. Only passes are kept; the cache is <build>/Testing/TestResultCache.json.

    TestResultCache.py --build DIR [--all] [-- CTEST_ARGUMENTS...]
"""

import argparse
import hashlib
import json
import os
import struct
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

VERSION = 1
# Compiled sources reach the tests only through the build tree's files, which are hashed.
COMPILED_SUFFIXES = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx"}
# The environment of the run that reaches the tests' behaviour.
ENVIRONMENT_PREFIXES = ("FW_", "ASAN_", "UBSAN_", "LSAN_", "GTEST_", "PYTHON", "LD_")
ENVIRONMENT_NAMES = {"PATH"}
ENVIRONMENT_IGNORED = {"FW_TEST_INPUTS_DIR"}
# Installed packages: an upgrade of a library or tool the tests use runs everything again.
PACKAGE_STATUS = "/var/lib/dpkg/status"


class Unknown(Exception):
    """The inputs of a test cannot be told: it is not cached."""


def inside(path, folder):
    return path == folder or path.startswith(folder + os.sep)


class Hashes:
    """SHA-256 of files by content, remembered by (size, mtime_ns) from one run to the next."""

    def __init__(self, remembered):
        self.remembered = remembered
        self.used = {}

    def of(self, path):
        """The file's hash; None when it is missing or not a regular file."""
        if path in self.used:
            return self.used[path][2]
        try:
            info = os.stat(path)
        except OSError:
            return None
        if not os.path.isfile(path):
            return None
        known = self.remembered.get(path)
        if known and known[0] == info.st_size and known[1] == info.st_mtime_ns:
            digest = known[2]
        else:
            digest = hashlib.sha256()
            try:
                with open(path, "rb") as file:
                    for block in iter(lambda: file.read(1 << 20), b""):
                        digest.update(block)
            except OSError:
                return None
            digest = digest.hexdigest()
        self.used[path] = [info.st_size, info.st_mtime_ns, digest]
        return digest

    def changed_since(self, path, start_ns):
        """True when the file was written at or after start_ns (it may have changed while a test
        read it)."""
        entry = self.used.get(path)
        return entry is None or entry[1] >= start_ns


def elf_dependencies(path):
    """The NEEDED names and run paths ($ORIGIN expanded) of an ELF file; ([], []) for any other."""
    try:
        with open(path, "rb") as file:
            header = file.read(64)
            if len(header) < 64 or header[:4] != b"\x7fELF" or header[4] != 2 or header[5] != 1:
                return [], []
            phoff, = struct.unpack_from("<Q", header, 32)
            phentsize, phnum = struct.unpack_from("<HH", header, 54)
            file.seek(phoff)
            table = file.read(phentsize * phnum)
            loads, dynamic = [], None
            for index in range(phnum):
                kind, _, offset, vaddr, _, filesz, _, _ = struct.unpack_from("<IIQQQQQQ", table, index * phentsize)
                if kind == 1:
                    loads.append((vaddr, offset, filesz))
                elif kind == 2:
                    dynamic = (offset, filesz)
            if dynamic is None:
                return [], []
            file.seek(dynamic[0])
            entries = file.read(dynamic[1])
            needed, paths, strtab = [], [], None
            for index in range(len(entries) // 16):
                tag, value = struct.unpack_from("<qQ", entries, index * 16)
                if tag == 0:
                    break
                if tag == 1:
                    needed.append(value)
                elif tag in (15, 29):   # DT_RPATH, DT_RUNPATH
                    paths.append(value)
                elif tag == 5:
                    strtab = value
            if strtab is None:
                return [], []
            base = next((offset + strtab - vaddr for vaddr, offset, size in loads if vaddr <= strtab < vaddr + size), None)
            if base is None:
                return [], []

            def string(at):
                file.seek(base + at)
                text = b""
                while b"\0" not in text:
                    block = file.read(256)
                    if not block:
                        break
                    text += block
                return text.split(b"\0", 1)[0].decode("utf-8", "replace")

            origin = os.path.dirname(os.path.realpath(path))
            runpaths = [entry.replace("$ORIGIN", origin).replace("${ORIGIN}", origin)
                        for value in paths for entry in string(value).split(":") if entry]
            return [string(value) for value in needed], runpaths
    except (OSError, struct.error):
        return [], []


class Tree:
    def __init__(self, build, source, state):
        self.build = build
        self.source = source
        self.hashes = Hashes(state.get("files", {}))
        self.inputs = os.path.join(build, "Testing", "Inputs")
        self.images = None

    def source_files(self):
        listed = subprocess.run(["git", "-C", self.source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
        files = []
        for name in sorted(set(listed.decode("utf-8", "surrogateescape").split("\0")) - {""}):
            path = os.path.join(self.source, name)
            if os.path.splitext(name)[1] in COMPILED_SUFFIXES or inside(path, self.build):
                continue
            files.append(path)
        return files

    def global_hash(self):
        """One hash over what every test depends on: the non-compiled source files, the steering
        environment, the installed packages and this program's rules."""
        digest = hashlib.sha256(b"version %d\n" % VERSION)
        for path in self.source_files() + [PACKAGE_STATUS]:
            digest.update(("%s\0%s\n" % (path, self.hashes.of(path))).encode("utf-8", "surrogateescape"))
        for name in sorted(os.environ):
            if name not in ENVIRONMENT_IGNORED and (name in ENVIRONMENT_NAMES or name.startswith(ENVIRONMENT_PREFIXES)):
                digest.update(("%s=%s\0" % (name, os.environ[name])).encode("utf-8", "surrogateescape"))
        return digest.hexdigest()

    def image_paths(self):
        """Every image of the build tree by content hash (what a logged image is matched to)."""
        if self.images is None:
            self.images = {}
            for folder, names, files in os.walk(self.build):
                names[:] = [name for name in names if name not in ("Testing", "CMakeFiles")]
                for name in sorted(files):
                    if name.endswith(".efi"):
                        path = os.path.join(folder, name)
                        self.images.setdefault(self.hashes.of(path), path)
        return self.images

    def add_program(self, path, deps):
        """A build-tree file and, for a program or library, the build-tree libraries it loads."""
        pending = [path]
        while pending:
            path = pending.pop()
            if path in deps:
                continue
            digest = self.hashes.of(path)
            if digest is None:
                raise Unknown("%s is gone" % path)
            deps[path] = digest
            needed, runpaths = elf_dependencies(path)
            for name in needed:
                for folder in runpaths:
                    candidate = os.path.realpath(os.path.join(folder, name))
                    if os.path.isfile(candidate):
                        if inside(candidate, self.build):
                            pending.append(candidate)
                        break

    def log_path(self, name):
        return os.path.join(self.inputs, name.replace("/", "_") + ".log")

    def dependencies(self, test):
        """The build-tree and source files the test used, by content hash; Unknown when they
        cannot be told."""
        if "FW_TEST_NAME=set:%s" % test["name"] not in property_of(test, "ENVIRONMENT_MODIFICATION", []):
            raise Unknown("its programs do not log what they read")
        deps = {}
        known = False
        command = test.get("command", [])
        for index, argument in enumerate(command):
            path = os.path.realpath(argument) if os.path.isabs(argument) else None
            if path and inside(path, self.build) and os.path.isfile(path):
                self.add_program(path, deps)
                known = known or index == 0
        try:
            with open(self.log_path(test["name"]), encoding="utf-8", errors="surrogateescape") as log:
                lines = log.read().splitlines()
        except FileNotFoundError:
            lines = []
        for line in lines:
            kind, _, value = line.partition(" ")
            known = True
            if kind in ("exe", "file"):
                path = os.path.realpath(value)
                if inside(path, self.build):
                    self.add_program(path, deps)
                elif kind == "exe":
                    raise Unknown("it ran a copy of a program, %s" % value)
                elif inside(path, self.source) and os.path.isfile(path):
                    deps[path] = self.hashes.of(path)
            elif kind == "dir":
                if inside(os.path.realpath(value), self.build):
                    raise Unknown("it served a build-tree folder, %s" % value)
            elif kind == "image":
                path = self.image_paths().get(value.split(" ")[0])
                for path in [path] if path is not None else self.image_paths().values():
                    deps[path] = self.hashes.of(path)
            else:
                raise Unknown("its log has a line not understood: %r" % line)
        if "reads-sources-only" in property_of(test, "LABELS", []):
            known = True
        if not known:
            raise Unknown("it names no build-tree program and nothing was logged")
        return deps

    def unchanged(self, entry, ctest_entry, overall):
        return (entry is not None and entry.get("entry") == ctest_entry and entry.get("global") == overall and
                all(self.hashes.of(path) == digest for path, digest in entry.get("deps", {}).items()))


def property_of(test, name, default=None):
    for item in test.get("properties", []):
        if item.get("name") == name:
            return item.get("value")
    return default


def entry_of(test):
    entry = {key: value for key, value in test.items() if key != "backtrace"}
    return hashlib.sha256(json.dumps(entry, sort_keys=True).encode("utf-8")).hexdigest()


def source_of(build):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as cache:
        for line in cache:
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                return os.path.realpath(line.split("=", 1)[1].strip())
    raise SystemExit("%s: no CMAKE_HOME_DIRECTORY in CMakeCache.txt" % build)


def passed_tests(junit):
    """The names of the tests that passed, from ctest's JUnit report."""
    try:
        root = ElementTree.parse(junit).getroot()
    except (OSError, ElementTree.ParseError):
        return set()
    passed = set()
    for case in root.iter("testcase"):
        if case.get("status") == "run" and case.find("failure") is None and case.find("skipped") is None:
            passed.add(case.get("name"))
    return passed


def save(path, state):
    temporary = path + ".new"
    with open(temporary, "w", encoding="utf-8") as file:
        json.dump(state, file, sort_keys=True)
    os.replace(temporary, path)


def plural(count, word):
    return "%d %s%s" % (count, word, "" if count == 1 else "s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="the build tree (its ctest runs the tests)")
    parser.add_argument("--all", action="store_true", help="run every test (the passes are still kept)")
    parser.add_argument("ctest", nargs="*", help="arguments for ctest, after --")
    args = parser.parse_args()
    build = os.path.realpath(args.build)
    state_path = os.path.join(build, "Testing", "TestResultCache.json")
    try:
        with open(state_path, encoding="utf-8") as file:
            state = json.load(file)
        if state.get("version") != VERSION:
            state = {}
    except (OSError, ValueError):
        state = {}
    tree = Tree(build, source_of(build), state)
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, stdout=subprocess.PIPE, check=True).stdout
    tests = json.loads(listing).get("tests", [])
    try:
        overall = tree.global_hash()
    except (OSError, subprocess.CalledProcessError):
        overall = None   # the source files cannot be listed: nothing counts as unchanged
    passed = state.get("passed", {})
    entries = {test["name"]: entry_of(test) for test in tests}
    stale = [index for index, test in enumerate(tests, 1)
             if args.all or overall is None or not tree.unchanged(passed.get(test["name"]), entries[test["name"]], overall)]
    print("%s unchanged since they passed, %d run" % (plural(len(tests) - len(stale), "test"), len(stale)), flush=True)
    os.makedirs(tree.inputs, exist_ok=True)
    chosen = set(stale)
    kept = {test["name"]: passed[test["name"]] for index, test in enumerate(tests, 1)
            if index not in chosen and test["name"] in passed}
    before = tree.hashes
    code = 0
    if stale:
        for index in stale:
            try:
                os.remove(tree.log_path(tests[index - 1]["name"]))
            except FileNotFoundError:
                pass
        selection = os.path.join(build, "Testing", "TestResultCache.selection")
        junit = os.path.join(build, "Testing", "TestResultCache.junit.xml")
        with open(selection, "w", encoding="utf-8") as file:
            file.write("0,0,0," + ",".join(map(str, stale)) + "\n")
        if os.path.exists(junit):
            os.remove(junit)
        start = time.time_ns()
        environment = dict(os.environ, FW_TEST_INPUTS_DIR=tree.inputs)
        code = subprocess.run(["ctest"] + args.ctest + ["-I", selection, "--output-junit", junit],
                              cwd=build, env=environment).returncode
        # Hashed again: a file written during the run may have been read before or after the change.
        tree.hashes = Hashes(before.used)
        tree.images = None
        try:
            unchanged_sources = overall is not None and tree.global_hash() == overall
        except (OSError, subprocess.CalledProcessError):
            unchanged_sources = False
        ran = passed_tests(junit)
        for index in stale:
            test = tests[index - 1]
            if not unchanged_sources or test["name"] not in ran:
                continue
            try:
                deps = tree.dependencies(test)
            except Unknown:
                continue
            if any(tree.hashes.changed_since(path, start) for path in deps):
                continue
            kept[test["name"]] = {"entry": entries[test["name"]], "global": overall, "deps": deps}
    save(state_path, {"version": VERSION, "files": dict(before.used, **tree.hashes.used), "passed": kept})
    return code


if __name__ == "__main__":
    sys.exit(main())
