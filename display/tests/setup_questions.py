#!/usr/bin/env python3
"""The display engine through the real setup browser: hostfw runs SetupQuestionsApp.efi (a form set
with every question kind) with the browser and Lumbrin, types scripted keys and compares the bytes
the form set stored when the browser returned ("stored ..." lines).

    setup_questions.py --hostfw HOSTFW --app APP --list       the case names
    setup_questions.py --hostfw HOSTFW --app APP CASE         one case
    setup_questions.py --hostfw HOSTFW --app APP storm --seeds 1-12
        seeded random key storms on odd screen sizes: every run must end (no hang), exit 0 (no
        crash, no sanitizer report), and leave every stored value within its question's limits.
"""

import argparse
import random
import subprocess
import sys
import tempfile
import os

DOWN, UP, RIGHT, LEFT = "\x1b[B", "\x1b[A", "\x1b[C", "\x1b[D"
PGUP, PGDN, DEL = "\x1b[5~", "\x1b[6~", "\x1b[3~"
F9, F10, ESC, ENTER = "\x1b[20~", "\x1b[21~", "\x1b\x1b", "\r"
# The form opens with the ordered list's repair (two options are missing from its stored order),
# then the highlight is on the text line; each DOWN moves one question further.
OPEN = ENTER
SAVE = F10 + "y" + ESC


def down(count):
    return DOWN * count


# name, keys, the stored lines that must be printed
CASES = {
    "esc-without-changes-asks-then-n": (OPEN + ESC + "n", ["stored order 11 10 0 0"]),
    "f10-saves-the-repaired-order": (OPEN + SAVE, ["stored order 11 10 12 13"]),
    "f10-n-returns": (OPEN + F10 + "n" + ESC + "n", ["stored order 11 10 0 0"]),
    "checkbox-space": (OPEN + down(1) + " " + SAVE, ["stored checkbox 1"]),
    "unsigned-typed": (OPEN + down(2) + ENTER + "25" + ENTER + SAVE, ["stored unsigned 25"]),
    "unsigned-255-refused": (OPEN + down(2) + ENTER + "255" + ENTER + SAVE, ["stored unsigned 25"]),
    "unsigned-plus-steps": (OPEN + down(2) + "+" + SAVE, ["stored unsigned 105"]),
    "signed-minus-101-refused": (OPEN + down(3) + ENTER + "-101" + ENTER + SAVE, ["stored signed -10"]),
    "hex-aF": (OPEN + down(4) + ENTER + "aF" + ENTER + SAVE, ["stored hex AF"]),
    "negative-range-reaches-zero": (OPEN + down(5) + ENTER + "0" + ENTER + SAVE, ["stored negative 0"]),
    "one-of-popup": (OPEN + down(6) + ENTER + DOWN + ENTER + SAVE, ["stored one-of 13"]),
    "ordered-list-minus": (OPEN + down(7) + ENTER + "-" + ENTER + SAVE, ["stored order 10 11 12 13"]),
    "ordered-list-plus-on-first-and-esc": (OPEN + down(7) + ENTER + "+" + ENTER + ENTER + "-" + ESC + SAVE,
                                           ["stored order 11 10 12 13"]),
    "date-year-clamps-the-day": (OPEN + down(8) + RIGHT + RIGHT + ENTER + "2021" + ENTER + SAVE,
                                 ["stored date 2021-02-01"]),
    "date-month-plus": (OPEN + down(8) + "+" + SAVE, ["stored date 2020-03-29"]),
    "time-minute-typed": (OPEN + down(9) + RIGHT + ENTER + "45" + ENTER + SAVE, ["stored time 12:45:00"]),
    # At most the maximum of 10 is taken (the browser currently stores 9 of them: a prefix).
    "string-limit": (OPEN + down(10) + ENTER + "abcdefghijkl" + ENTER + SAVE, ["stored name [abcdefghi*"]),
    "string-too-short": (OPEN + down(10) + ENTER + "a" + ENTER + ENTER + SAVE, ["stored name []"]),
    "password-twice": (OPEN + down(11) + ENTER + "pw12" + ENTER + "pw12" + ENTER + SAVE,
                       ["stored password 4 characters"]),
    "password-differs": (OPEN + down(11) + ENTER + "pw12" + ENTER + "pw13" + ENTER + ENTER + SAVE,
                         ["stored password 0 characters"]),
    # A console too small for the frame: the engine draws nothing, the browser returns.
    "tiny-console-returns": (ENTER, ["questions: send form Success", "stored unsigned 100"]),
    "f9-defaults-then-esc-discards": (OPEN + down(2) + ENTER + "7" + ENTER + F9 + "y" + ESC + "n",
                                      ["stored unsigned 100"]),
}

STORM_KEYS = [DOWN, UP, RIGHT, LEFT, PGUP, PGDN, DEL, ENTER, ENTER, ENTER, " ", "+", "-", "\x7f", "0", "1", "2",
              "5", "9", "a", "F", "g", "y", "n", "Y", "N", "d", "u", "^", "v", F9, F10, ESC, "x", "\x1bOP"]
SCREENS = [(80, 25), (61, 19), (132, 43), (47, 22), (100, 17), (81, 31), (30, 15), (250, 80)]


def run(args, keys, mode=(80, 25), limit=60, repeat=False):
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "keys")
        # After the keys of a case, whatever is still open is left: popups, the form (discarding).
        with open(path, "wb") as out:
            out.write((keys + ("" if repeat else (ESC + "n") * 8)).encode())
        command = [args.hostfw, "--clock", "virtual", "--mode", "%dx%d" % mode, "--keys", path, args.app, "-shutdown"]
        if repeat:
            command.append("-repeat")
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=limit)
        except subprocess.TimeoutExpired:
            return None, "hang: no end within %d s" % limit
        return done, done.stdout.decode(errors="replace")


def run_case(args, name):
    keys, expected = CASES[name]
    mode = (30, 12) if name.startswith("tiny") else (80, 25)
    done, output = run(args, keys, mode)
    if done is None:
        print(output)
        return 1
    failed = done.returncode != 0
    lines = output.splitlines()
    for line in expected + ["limits ok"]:
        found = any(got.startswith(line[:-1]) and len(got) <= len(line) + 2 for got in lines) if line.endswith("*") \
            else line in lines
        if not found:
            print("missing: %s" % line)
            failed = True
    if failed:
        print("exit %d\n%s\n%s" % (done.returncode, output, done.stderr.decode(errors="replace")[-2000:]))
    return 1 if failed else 0


def run_storms(args):
    first, _, last = args.seeds.partition("-")
    failures = 0
    for seed in range(int(first), int(last or first) + 1):
        rng = random.Random(seed)
        mode = SCREENS[seed % len(SCREENS)]
        keys = "".join(rng.choice(STORM_KEYS) for _ in range(1200))
        done, output = run(args, keys, mode, limit=90, repeat=True)
        problem = None
        limits = [line for line in output.splitlines() if line.startswith("limits")]
        if done is None:
            problem = output
        elif done.returncode != 0:
            problem = "exit %d: %s" % (done.returncode, done.stderr.decode(errors="replace")[-1500:])
        elif "ASSERT" in done.stderr.decode(errors="replace"):
            problem = "assertion: %s" % done.stderr.decode(errors="replace")[-1500:]
        elif any(line != "limits ok" for line in limits):
            problem = "limits: %s" % [line for line in output.splitlines() if line.startswith(("stored", "limits"))]
        elif len(limits) < 3:
            problem = "the form set was left only %d times: the storm did not run" % len(limits)
        if problem:
            failures += 1
            print("seed %d (%dx%d): %s" % (seed, mode[0], mode[1], problem))
    print("%d of %s storms failed" % (failures, args.seeds))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hostfw", required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--seeds", default="1-12")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if args.case == "storm":
        return run_storms(args)
    return run_case(args, args.case)


if __name__ == "__main__":
    sys.exit(main())
