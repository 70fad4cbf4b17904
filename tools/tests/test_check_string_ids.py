"""Tests of the string-id check: the tree as it stands passes, and each form of a hand-copied id
put back into a firmware source makes it fail with the place."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "CheckStringIds.py")
TREE = os.path.join(HERE, "..", "..")

STRINGS = """languages en-US
STR_DEMO_HELP = 7
  en-US "help"
STR_DEMO_MESSAGE
  en-US "message"
"""


def run(*arguments):
    return subprocess.run([sys.executable, "-B", TOOL, *arguments], capture_output=True, text=True, timeout=60)


class CheckStringIdsTest(unittest.TestCase):
    def test_tree_has_no_hand_copied_ids(self):
        result = run("--root", TREE)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def check(self, source, name="Demo.cpp"):
        """The check's result over a small tree: a .strings file and one firmware source."""
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "demo"))
            with open(os.path.join(root, "demo", "Demo.strings"), "w", encoding="utf-8") as handle:
                handle.write(STRINGS)
            with open(os.path.join(root, "demo", name), "w", encoding="utf-8") as handle:
                handle.write(source)
            return run("--root", root)

    def test_hand_copies_fail_with_their_place(self):
        cases = {
            "constexpr": "constexpr EFI_STRING_ID kStrDemo = 12;\n",
            "const hex": "static const EFI_STRING_ID kStrDemo = 0x0C;\n",
            "enum": "#pragma once\nenum : EFI_STRING_ID {\n  DEMO_A = 3,\n};\n",
            "strings name": "enum { STR_DEMO_MESSAGE = 8 };\n",
            "row help id": "constexpr ShellCommandRow mRows[] = { { .Name = u\"demo\", .HelpId = 7 } };\n",
            "registration": "VOID F () {\n  ShellCmdRegisterCommand (u\"demo\", Run, Man, 0, u\"\", TRUE, Handle, 7);\n}\n",
            "print": "VOID F () {\n  ShellLibPrintHii (-1, -1, NULL, 7, Handle);\n}\n",
            "fetch": "VOID F () {\n  CHAR16 *Text = HiiGetString (Handle, 7, NULL);\n}\n",
        }
        for label, source in cases.items():
            with self.subTest(label):
                result = self.check(source, "Demo.h" if label == "enum" else "Demo.cpp")
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertRegex(result.stdout, r"demo/Demo\.(cpp|h):[0-9]+: ")

    def test_generated_names_and_runtime_ids_pass(self):
        source = (
            "#include \"DemoStrings.h\"\n"
            "// constexpr EFI_STRING_ID kOld = 12; (a comment is not code)\n"
            "constexpr ShellCommandRow mRows[] = { { .Name = u\"demo\", .HelpId = STR_DEMO_HELP } };\n"
            "VOID F (EFI_STRING_ID Id) {\n"
            "  EFI_STRING_ID Found = 0;\n"
            "  ShellLibPrintHii (-1, -1, NULL, STR_DEMO_MESSAGE, Handle);\n"
            "  ShellCmdRegisterCommand (u\"demo\", Run, Man, 0, u\"\", TRUE, Handle, STR_DEMO_HELP);\n"
            "}\n")
        result = self.check(source)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_tests_and_the_platform_are_not_firmware_code(self):
        with tempfile.TemporaryDirectory() as root:
            for folder in ("demo/tests", "platform/devices"):
                os.makedirs(os.path.join(root, folder))
                with open(os.path.join(root, folder, "T.cpp"), "w", encoding="utf-8") as handle:
                    handle.write("constexpr EFI_STRING_ID kFixed = 794;\n")
            self.assertEqual(run("--root", root).returncode, 0)


if __name__ == "__main__":
    unittest.main()
