"""Tests of the library-tree check: a cycle in the link graph or in the archives' symbols fails
with the libraries and the edges named; a tree, shared inline code and stand-in ports pass."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "CheckLibraryTree.py")
COMPILER = shutil.which("cc") or shutil.which("gcc")


def run(*arguments):
    return subprocess.run([sys.executable, "-B", TOOL, *arguments], capture_output=True, text=True, timeout=60)


class LinkGraphTest(unittest.TestCase):
    def check(self, text):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "graph.txt")
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(text)
            return run("--graph", path)

    def test_a_tree_passes(self):
        result = self.check("FwBase: \nFwPrint: FwBase\nFwDebug: FwPrint FwBase\nApp: FwDebug gcc\n")
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_cycles_fail_with_their_edges(self):
        for label, text, members in (
            ("direct", "FwBase: FwDebug\nFwDebug: FwBase\n", "FwBase, FwDebug"),
            ("through a third", "A: B\nB: C\nC: A\nD: A\n", "A, B, C"),
        ):
            with self.subTest(label):
                result = self.check(text)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"links: the libraries {members} need each other", result.stdout)
                self.assertNotIn("D ->", result.stdout)


@unittest.skipUnless(COMPILER, "no C compiler")
class SymbolGraphTest(unittest.TestCase):
    def archives(self, folder, libraries):
        """lib<Name>.a for each {Name: C source}."""
        paths = []
        for name, source in libraries.items():
            c_file = os.path.join(folder, name + ".c")
            with open(c_file, "w", encoding="utf-8") as handle:
                handle.write(source)
            subprocess.run([COMPILER, "-c", "-o", c_file + ".o", c_file], check=True, timeout=60)
            paths.append(os.path.join(folder, f"lib{name}.a"))
            subprocess.run(["ar", "rcs", paths[-1], c_file + ".o"], check=True, timeout=60)
        return paths

    def test_symbols_that_need_each_other_fail(self):
        with tempfile.TemporaryDirectory() as folder:
            paths = self.archives(folder, {
                "Base": "void Report(void); void Assert(void) { Report(); }\n",
                "Debug": "void Assert(void); void Report(void) {} void Print(void) { Assert(); }\n",
            })
            result = run("--archives", *paths)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn("symbols: the libraries Base, Debug need each other", result.stdout)
            self.assertIn("Base -> Debug (Report)", result.stdout)

    def test_a_tree_inline_copies_and_stand_ins_pass(self):
        with tempfile.TemporaryDirectory() as folder:
            paths = self.archives(folder, {
                "Base": "void Port(void) {} __attribute__((weak)) void Shared(void) {}\n",
                "PortQemu": "void Helper(void); void Port(void) { Helper(); }\n",
                "Helpers": "void Port(void); void Helper(void) {} void UseIt(void) { Port(); }\n",
                "Print": "void Port(void); __attribute__((weak)) void Shared(void) {} void Print(void) { Port(); Shared(); }\n",
            })
            result = run("--archives", *paths)
            self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
