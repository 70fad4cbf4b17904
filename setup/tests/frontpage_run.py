#!/usr/bin/env python3
"""Scripted key sessions of the front page: hostfw boots like a firmware (the setup browser, the
display engine and the front page from its images directory), keys are typed into the pages and
the final screen, the console text and the variable file are checked.

    frontpage_run.py --hostfw HOSTFW --smbios FILE --list     names of the cases
    frontpage_run.py --hostfw HOSTFW --smbios FILE CASE       runs one case; exit 0 pass, 1 fail,
                                                              77 skipped (no browser or engine built)
"""

import argparse
import os
import subprocess
import sys
import tempfile

UP, DOWN, ENTER, ESC = "\x1b[A", "\x1b[B", "\r", "\x1b"
# The shell booted from a page: Esc ends its start-up countdown, then it is left again.
SHELL_AND_EXIT = ESC + "exit\r"


class Case:
    def __init__(self, name, keys, screen=(), absent=(), output=(), variables=()):
        self.name = name
        self.keys = keys            # typed from the front page's first paint on
        self.screen = screen        # texts of the final screen, in order
        self.absent = absent        # texts the final screen must not show
        self.output = output        # texts of the console's text output
        self.variables = variables  # (name, value bytes) the variable file must hold


# The front page's lines from the top: language, Device Manager, Boot Manager, Boot Maintenance
# Manager, Continue, Reset.
CASES = [
    Case("banner-and-links", "",
         screen=["PeerBoard", "A1", "2.50 GHz", "Firmware 1.0", "0 MB RAM", "Select Language", "<English>",
                 "Device Manager", "Boot Manager", "Boot Maintenance Manager", "Continue", "Reset"]),
    Case("boot-manager-boots-the-shell-and-comes-back", DOWN + DOWN + ENTER + ENTER + SHELL_AND_EXIT + ESC,
         screen=["Select Language", "Boot Manager"], absent=["Shell>"],
         output=["Boot Manager Menu", "UEFI Shell", "UEFI Interactive Shell v2.2", "Shell> exit"]),
    Case("continue-boots-boot-order-then-the-front-page-again", DOWN * 4 + ENTER + SHELL_AND_EXIT,
         screen=["Select Language", "Continue"], output=["UEFI Interactive Shell v2.2"]),
    Case("language-switch", ENTER + DOWN + ENTER,
         screen=["Choisir la langue", "<Fran\u00e7ais>", "Continuer"],
         variables=[("PlatformLang", b"fr-FR\0")]),
    Case("device-manager", DOWN + ENTER, screen=["Device Manager", "Devices List", "Press ESC to exit."]),
]


def variable_in_file(path, name, value):
    """True when the variable file holds a record of Name with Value (name and data as stored)."""
    try:
        with open(path, "rb") as data:
            blob = data.read()
    except OSError:
        return False
    encoded = name.encode("utf-16-le") + b"\0\0"
    position = blob.rfind(encoded)
    return position >= 0 and value in blob[position:position + len(encoded) + 64]


def check_in_order(text, wanted):
    problems, position = [], 0
    for want in wanted:
        found = text.find(want, position)
        if found < 0:
            problems.append(f"missing{' after offset %d' % position if position else ''}: {want!r}")
        else:
            position = found + len(want)
    return problems


def run_case(case, hostfw, smbios):
    with tempfile.TemporaryDirectory(prefix="frontpage-run-") as tmp:
        keys, screen, variables = (os.path.join(tmp, name) for name in ("keys", "screen.txt", "vars.bin"))
        os.makedirs(os.path.join(tmp, "fs"))
        with open(keys, "wb") as out:
            out.write(case.keys.encode("utf-8"))
        command = [hostfw, "--clock", "virtual", "--mode", "80x25", "--fs", os.path.join(tmp, "fs"), "--vars",
                   variables, "--smbios", smbios, "--keys", keys, "--screen", screen,
                   "--debug-log", os.path.join(tmp, "debug.log")]
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=60)
        except subprocess.TimeoutExpired:
            return ["hostfw did not end (a page waits for a key the script does not give?)"]
        with open(screen, encoding="utf-8", errors="replace") as text:
            final = text.read()
        with open(os.path.join(tmp, "debug.log"), encoding="utf-8", errors="replace") as text:
            log = text.read()
        output = done.stdout.decode("utf-8", errors="replace")
        problems = []
        if done.returncode != 0:
            problems.append(f"hostfw ended with {done.returncode}")
        if "ASSERT" in log:
            problems.append("an assertion on the debug log")
        problems += ["screen " + problem for problem in check_in_order(final, case.screen)]
        problems += [f"screen shows {text!r}" for text in case.absent if text in final]
        problems += ["output " + problem for problem in check_in_order(output, case.output)]
        for name, value in case.variables:
            if not variable_in_file(variables, name, value):
                problems.append(f"variable {name} does not hold {value!r}")
        if problems:
            problems.append("final screen:\n" + final)
        return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hostfw", required=True)
    parser.add_argument("--smbios", required=True)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    if args.list:
        print("\n".join(case.name for case in CASES))
        return 0
    images = os.path.join(os.path.dirname(os.path.abspath(args.hostfw)), "..", "images")
    missing = [name for name in ("SetupBrowser", "Lumbrin", "Talvane", "Shell")
               if not os.path.exists(os.path.join(images, name + ".efi"))]
    if missing:
        print(f"SKIP: not built: {' '.join(missing)}")
        return 77
    case = next((case for case in CASES if case.name == args.case), None)
    if case is None:
        print(f"unknown case {args.case}", file=sys.stderr)
        return 2
    problems = run_case(case, args.hostfw, args.smbios)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
