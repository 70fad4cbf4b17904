#!/usr/bin/env python3
"""Fails when firmware code writes a string id by hand instead of taking the name that the
string-package generator writes into the header of its package.

    CheckStringIds.py [--root DIR] [FILE ...]

Without FILE: every .h and .cpp below DIR (default: the tree this tool sits in), except tests,
build trees and the host platform. A hand copy is any of:

- a `constexpr` or `const` EFI_STRING_ID given a number (`constexpr EFI_STRING_ID kStrX = 12;`);
- an enumerator with a number in an enum whose type is EFI_STRING_ID;
- a name that a `.strings` file defines (STR_...) given a number in code;
- a command row or registration whose help id is a number other than 0
  (`.HelpId = 12`, or ShellCmdRegisterCommand's last argument);
- a number as the id of an HII print or fetch (ShellLibPrintHii (-1, -1, NULL, 12, ...)).

Each finding is printed as FILE:LINE: text; the exit status is 1 when there is one.
Python 3 standard library only.
"""

import argparse
import os
import re
import sys

NUMBER = r"(?:0[xX][0-9A-Fa-f]+|[0-9]+)[uU]?"
CONST_ID = re.compile(r"\b(?:constexpr|const)\s+(?:static\s+)?EFI_STRING_ID\s+(\w+)\s*(?:=\s*|\{\s*)(" + NUMBER + r")\b")
ID_ENUM = re.compile(r"\benum\b[^{;]*:\s*EFI_STRING_ID\s*\{(?P<body>[^}]*)\}", re.S)
ENUMERATOR = re.compile(r"(\w+)\s*=\s*(" + NUMBER + r")\b")
HELP_FIELD = re.compile(r"\.HelpId\s*=\s*(" + NUMBER + r")\b")
REGISTER = re.compile(r"\bShellCmdRegisterCommand\s*\((?P<args>[^;]*)\)\s*;", re.S)
PRINT_HII = re.compile(r"\b(?:ShellLibPrintHii|ShellLibPrintHiiArgs|ShellPrintHiiDefault)\s*\(\s*[-\w]+\s*,\s*[-\w]+\s*,\s*\w+\s*,\s*("
                       + NUMBER + r")\s*,")
FETCH_HII = re.compile(r"\b(?:HiiGetString|HiiFetchString|ShellLibPromptForResponseHii)\s*\(\s*[^,()]+,\s*(" + NUMBER + r")\s*,")
STRING_NAME = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)\s*(?:=\s*\S+)?\s*$")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
SKIPPED_DIRS = {"tests", "build", ".git", "platform", "tools"}
NOT_STRING_LINES = ("languages", "language-name")


def strings_names(root):
    """Every string name that a .strings file below root defines."""
    names = set()
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in (".git", "build")]
        for name in files:
            if not name.endswith(".strings"):
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as handle:
                for line in handle:
                    if not line.strip() or line[0].isspace() or line.startswith("#"):
                        continue
                    if line.split()[0] in NOT_STRING_LINES:
                        continue
                    match = STRING_NAME.match(line.strip())
                    if match:
                        names.add(match.group(1))
    return names


def firmware_sources(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(folder, name)


def blank_comments(text):
    """The text with comments replaced by blanks, newlines kept (line numbers stay)."""
    return COMMENT.sub(lambda match: re.sub(r"[^\n]", " ", match.group(0)), text)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def is_zero(number):
    return int(number.rstrip("uU"), 0) == 0


def findings(path, text, names):
    code = blank_comments(text)
    found = []

    def report(offset, what):
        found.append((path, line_of(code, offset), what))

    for match in CONST_ID.finditer(code):
        if not is_zero(match.group(2)):
            report(match.start(), f"string id {match.group(1)} written as the number {match.group(2)}")
    for match in ID_ENUM.finditer(code):
        for item in ENUMERATOR.finditer(match.group("body")):
            report(match.start("body") + item.start(), f"string id {item.group(1)} written as the number {item.group(2)}")
    if names:
        pattern = re.compile(r"\b(" + "|".join(sorted(map(re.escape, names))) + r")\s*=\s*(" + NUMBER + r")\b")
        for match in pattern.finditer(code):
            report(match.start(), f"{match.group(1)} copies the id of its .strings file")
    for match in HELP_FIELD.finditer(code):
        if not is_zero(match.group(1)):
            report(match.start(), f"help id written as the number {match.group(1)}")
    for match in REGISTER.finditer(code):
        last = match.group("args").split(",")[-1].strip()
        if re.fullmatch(NUMBER, last) and not is_zero(last):
            report(match.start(), f"help id written as the number {last}")
    for pattern in (PRINT_HII, FETCH_HII):
        for match in pattern.finditer(code):
            report(match.start(), f"string id written as the number {match.group(1)}")
    return found


def main(argv=None):
    parser = argparse.ArgumentParser(description="Fail on string ids written by hand in firmware code.")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("files", nargs="*", help="files to check instead of the tree")
    arguments = parser.parse_args(argv)
    root = os.path.abspath(arguments.root)
    names = strings_names(root)
    paths = arguments.files or list(firmware_sources(root))
    result = []
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as handle:
            result += findings(os.path.relpath(path, root) if not arguments.files else path, handle.read(), names)
    for path, line, what in result:
        print(f"{path}:{line}: {what}; use the name of the generated header")
    if result:
        print(f"{len(result)} string id(s) written by hand", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
