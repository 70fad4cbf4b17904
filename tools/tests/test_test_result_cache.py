"""make check's test-result cache (tools/TestResultCache.py) over a small tree of its own: real ctest
and real ELF programs and libraries, a source tree in git, a loader script that logs what it read as
hostfw does. Each test program counts its runs, so every case tells which tests ran again."""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "TestResultCache.py")

MAIN_C = """
#include <stdio.h>
int part (void);
int main (int argc, char **argv)
{
  FILE *runs = fopen (argv[1], "a");
  fputs ("run\\n", runs);
  fclose (runs);
  if (argc > 2 && fopen (argv[2], "r") != NULL) {
    return 1;
  }
  return part () == 42 ? 0 : 1;
}
"""
PART_C = "int part (void) { return 42; }\n"
OTHER_C = """
#include <stdio.h>
int main (int argc, char **argv)
{
  FILE *runs = fopen (argv[1], "a");
  fputs ("run\\n", runs);
  return fclose (runs);
}
"""
# Copies the image out of the build tree as the test scripts do, and logs the bytes it loads (as
# hostfw's loader does) under the test's name.
LOAD_SH = """
echo run >> "$1"
copy=$(mktemp)
cp "$2" "$copy"
echo "image $(sha256sum "$copy" | cut -d' ' -f1) $(stat -c %s "$copy")" >> "$FW_TEST_INPUTS_DIR/$FW_TEST_NAME.log"
rm -f "$copy"
"""
COUNT_SH = 'echo run >> "$1"\n'

# The tests of the small tree, by whether their inputs can be known.
CACHED = {"unit", "other", "loader", "foreign-image", "sources-only"}
ALWAYS = {"unnamed", "nothing-known", "failing"}


class ResultCacheTest(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="result-cache-")
        self.addCleanup(shutil.rmtree, self.top)
        self.source = os.path.join(self.top, "src")
        self.build = os.path.join(self.top, "build")
        self.runs = os.path.join(self.top, "runs")
        for folder in (self.source, self.runs, os.path.join(self.source, "data"),
                       *(os.path.join(self.build, name) for name in ("lib", "tests", "images"))):
            os.makedirs(folder, exist_ok=True)
        self.write("src/main.c", MAIN_C)
        self.write("src/part.c", PART_C)
        self.write("src/other.c", OTHER_C)
        self.write("src/load.sh", LOAD_SH)
        self.write("src/count.sh", COUNT_SH)
        self.write("src/data/expected.txt", "expected\n")
        self.write("src/data/Foreign.efi", "an image made by the test\n")
        subprocess.run(["git", "init", "-q", self.source], check=True)
        subprocess.run(["git", "-C", self.source, "add", "."], check=True)
        self.compile_library(PART_C)
        self.compile("tests/unit", "src/main.c", "-L" + os.path.join(self.build, "lib"), "-lpart",
                     "-Wl,-rpath,$ORIGIN/../lib")
        self.compile("tests/other", "src/other.c")
        self.write("build/images/App.efi", "image bytes\n")
        self.write("build/CMakeCache.txt", "CMAKE_HOME_DIRECTORY:INTERNAL=%s\n" % self.source)
        build, source, runs = self.build, self.source, self.runs
        tests = [
            ("unit", [build + "/tests/unit", runs + "/unit"], True),
            ("other", [build + "/tests/other", runs + "/other"], True),
            ("loader", ["/bin/sh", source + "/load.sh", runs + "/loader", build + "/images/App.efi"], True),
            ("foreign-image", ["/bin/sh", source + "/load.sh", runs + "/foreign-image", source + "/data/Foreign.efi"], True),
            ("unnamed", [build + "/tests/other", runs + "/unnamed"], False),
            ("nothing-known", ["/bin/sh", source + "/count.sh", runs + "/nothing-known"], True),
            ("sources-only", ["/bin/sh", source + "/count.sh", runs + "/sources-only"], True),
            ("failing", [build + "/tests/unit", runs + "/failing", self.top + "/fail"], True),
        ]
        lines = []
        for name, command, named in tests:
            lines.append("add_test(%s %s)" % (name, " ".join('"%s"' % word for word in command)))
            properties = "TIMEOUT 30"
            if named:
                properties += ' ENVIRONMENT_MODIFICATION "FW_TEST_NAME=set:%s"' % name
            if name == "sources-only":
                properties += " LABELS reads-sources-only"
            lines.append("set_tests_properties(%s PROPERTIES %s)" % (name, properties))
        self.write("build/CTestTestfile.cmake", "\n".join(lines) + "\n")
        self.write("fail", "")

    def write(self, name, text, mode="w"):
        with open(os.path.join(self.top, name), mode) as file:
            file.write(text)

    def compile(self, output, *arguments):
        subprocess.run(["cc", "-o", os.path.join(self.build, output)] +
                       [os.path.join(self.top, word) if word.startswith("src/") else word for word in arguments], check=True)

    def compile_library(self, text):
        self.write("src/part.c", text)
        self.compile("lib/libpart.so", "-shared", "-fPIC", "src/part.c")

    def check(self, *options, environment=None):
        """Runs the cache over the tree; the set of tests that ran, and the tool's report."""
        before = {name: self.count(name) for name in CACHED | ALWAYS}
        result = subprocess.run([sys.executable, "-B", TOOL, "--build", self.build, *options, "--", "-Q"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                env=dict(os.environ, **(environment or {})), timeout=120)
        ran = {name for name in before if self.count(name) > before[name]}
        return ran, result

    def count(self, name):
        try:
            with open(os.path.join(self.runs, name)) as file:
                return len(file.readlines())
        except FileNotFoundError:
            return 0

    def test_untouched_tree_runs_only_what_cannot_be_known(self):
        ran, result = self.check()
        self.assertEqual(ran, CACHED | ALWAYS)
        self.assertIn("0 tests unchanged since they passed, 8 run", result.stdout)
        self.assertNotEqual(result.returncode, 0, "the failing test fails")
        ran, result = self.check()
        self.assertEqual(ran, ALWAYS)
        self.assertIn("5 tests unchanged since they passed, 3 run", result.stdout)

    def test_changes_run_the_tests_that_read_them(self):
        def rewrite_same_bytes(name):
            path = os.path.join(self.top, name)
            with open(path, "rb") as file:
                data = file.read()
            os.remove(path)
            with open(path, "wb") as file:
                file.write(data)
            os.chmod(path, 0o755)
            stat = os.stat(path)
            os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns + 10**9))

        cases = [
            ("the executable", lambda: self.write("build/tests/other", "\0", "a"), {"other"}),
            ("a shared library it loads", lambda: self.compile_library("int part (void) { return 42; }\nint more;\n"), {"unit"}),
            # (foreign-image loaded bytes no build-tree file holds: it stands on every image)
            ("an image a run loaded", lambda: self.write("build/images/App.efi", "other image bytes\n"),
             {"loader", "foreign-image"}),
            ("a script", lambda: self.write("src/count.sh", "# changed\n", "a"), CACHED),
            ("a fixture", lambda: self.write("src/data/expected.txt", "changed\n"), CACHED),
            ("a new file in the source tree", lambda: self.write("src/data/new.txt", "new\n"), CACHED),
            ("the steering environment", None, CACHED),
            ("a compiled source alone", lambda: self.write("src/part.c", "// not built yet\n", "a"), set()),
            ("an identical relink", lambda: rewrite_same_bytes("build/lib/libpart.so"), set()),
            ("an identical executable", lambda: rewrite_same_bytes("build/tests/other"), set()),
            ("a file no test reads", lambda: self.write("build/images/Unused.efi", "unused\n"), set()),
        ]
        for what, change, expected in cases:
            with self.subTest(what):
                self.check()
                environment = None
                if change is None:
                    environment = {"FW_SOME_SETTING": "1"}
                else:
                    change()
                ran, result = self.check(environment=environment)
                self.assertEqual(ran - ALWAYS, expected, result.stdout)
                self.assertEqual(self.check(environment=environment)[0] - ALWAYS, set(), "then cached again")

    def test_failure_is_never_cached(self):
        for attempt in range(2):
            ran, result = self.check()
            self.assertIn("failing", ran)
            self.assertNotEqual(result.returncode, 0)
        os.remove(os.path.join(self.top, "fail"))
        ran, result = self.check()
        self.assertIn("failing", ran)
        ran, result = self.check()
        self.assertNotIn("failing", ran, "passed once: cached")
        self.assertEqual(result.returncode, 0)

    def test_all_runs_everything_and_keeps_the_passes(self):
        self.check()
        ran, _ = self.check("--all")
        self.assertEqual(ran, CACHED | ALWAYS)
        ran, _ = self.check()
        self.assertEqual(ran, ALWAYS)

    def test_damaged_cache_runs_everything(self):
        self.check()
        self.write("build/Testing/TestResultCache.json", "{ not json")
        ran, _ = self.check()
        self.assertEqual(ran, CACHED | ALWAYS)

    def test_a_program_copied_out_of_the_tree_is_not_cached(self):
        copy = os.path.join(self.top, "copy-of-other")
        shutil.copy(os.path.join(self.build, "tests", "other"), copy)
        self.write("src/count.sh", COUNT_SH + 'echo "exe %s" >> "$FW_TEST_INPUTS_DIR/$FW_TEST_NAME.log"\n' % copy)
        self.check()
        ran, _ = self.check()
        self.assertIn("nothing-known", ran)
        self.write("src/count.sh", COUNT_SH + 'echo "exe %s/tests/other" >> "$FW_TEST_INPUTS_DIR/$FW_TEST_NAME.log"\n'
                   % self.build)
        self.check()
        ran, _ = self.check()
        self.assertNotIn("nothing-known", ran, "a build-tree program logged: known")


if __name__ == "__main__":
    unittest.main()
