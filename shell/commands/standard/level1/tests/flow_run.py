#!/usr/bin/env python3
"""The script-flow commands in hostfw: each case runs one script from the volume and checks the
console. Uses the engine's harness (shell_run.py); same command line."""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../app/tests/engine"))
import shell_run  # noqa: E402
from shell_run import Case, script  # noqa: E402

QUIET = "@echo -off"


def if_script(condition):
    return script(QUIET, "if %s then" % condition, "echo yes", "else", "echo no", "endif", "echo done")


# Conditions and whether they hold (the block or the else block runs).
CONDITIONS = [
    ("10 gt 9", True), ("/s 10 gt 9", False), ("-1 lt 2", True), ("-1 ult 2", False),
    ("0x10 eq 16", True), ("xyz == XYZ", False), ("/i xyz == XYZ", True), ("/i xyz ne XYZ", False),
    ("a eq 10", True), ("abc == ABC", True), ("/s abc == ABC", False), ("efierror(2) == 2", True),
    ("efierror(10) == 0xA", True), ("pierror(5) == 5", True), ("not a == a", False),
    ("exist b.txt", True), ("exists(b.txt)", True), ("exist nothere.txt", False), ("not exist nothere.txt", True),
    ("isint(0x10)", True), ("isint(xyz)", False), ("profile(nosuch)", False),
    ("a == a and b == b", True), ("a == b and b == b", False), ("a == a or x == y", True),
    ("a == b or b == b", True),
    ("x ge x", True), ("2 le 1", False), ("3 uge 3", True), ("A ugt a", False),
]

# Lines that fail: the message and that the script ends there.
BAD_IFS = [
    ("notes == notes", "Syntax after analyzing =="),
    ("a == b c", "Syntax after b"),
    ("exist a b", "Syntax after analyzing exist(s)"),
    ("a zz b", "Binary operator not found first in 'zz'"),
    ("efierror(x) == 2", "Syntax after analyzing efierror"),
    ("isint 5", "Syntax after analyzing isint"),
    # Statements after a value that decides the line are read too.
    ("a == b and x y z", "Binary operator not found first in 'y'"),
    ("a == a or x", "Syntax after analyzing x"),
    ("a == b and", "Syntax after analyzing and"),
    ("1 lt 0x", "Syntax after analyzing 0x"),
    ("-0X gt 1", "Syntax after analyzing -0X"),
]

FILES = {
    "b.txt": b"x\r\n",
    "nested.nsh": script(QUIET, "for %a in 1 2", "for %b in p q", "echo nest %a%b", "endfor", "endfor", "echo end"),
    "sets.nsh": script(QUIET, 'for %a in x "y z" w', "echo item %a", "endfor",
                       "for %a in *.nomatch", "echo nomatch %a", "endfor",
                       "for %a in *.txt", "echo txt %a", "endfor"),
    "runs.nsh": script(QUIET, "for %a run (1 10 3)", "echo up %a", "endfor", "for %a run (3 1)", "echo down %a",
                       "endfor", "for %a run (5 5)", "echo once %a", "endfor", "for %a run (-2 2)", "echo neg %a",
                       "endfor", "for %a run (1 5 -1)", "echo never", "endfor", "for %a run (1 1F 10)",
                       "echo hex %a", "endfor", "echo runs done"),
    "goto.nsh": script(QUIET, "goto there", ":back", "echo back", "goto OUT", ":THERE", "echo there", "goto back",
                       ":out", "if a == a then", "goto inner", "endif", "echo skipped", ":inner", "echo landed"),
    "intofor.nsh": script(QUIET, "goto inner", "for %a in 1", ":inner", "echo in", "endfor", "echo never"),
    "colon.nsh": script(QUIET, "goto :done", ":done", "echo never"),
    "nested-if.nsh": script(QUIET, "if a == a then", "if b == c then", "echo BAD", "else", "echo inner-else", "endif",
                            "else", "echo BAD", "endif", "if a == b then", "if x == x then", "echo BAD", "endif",
                            "else", "echo outer-else", "endif", "echo ifs done"),
    "or-end.nsh": script(QUIET, "if a == a or", "echo BAD", "endif"),
    "and-end.nsh": script(QUIET, "if a == b and", "echo BAD", "endif"),
    "endfor-in-if.nsh": script(QUIET, "for %a in 1 2", "if a == a then", "echo BAD", "endfor", "endif"),
    "endif-in-for.nsh": script(QUIET, "if a == a then", "for %a in 1 2", "endif", "endfor", "endif"),
    "two-else.nsh": script(QUIET, "if a == a then", "echo BAD", "else", "else", "endif"),
    "two-else-false.nsh": script(QUIET, "if a == b then", "else", "echo BAD", "else", "endif"),
    "noendif.nsh": script(QUIET, "if a == a then", "echo BAD"),
    "thenmore.nsh": script(QUIET, "if a == a then x", "echo BAD", "endif"),
    "elsearg.nsh": script(QUIET, "if a == a then", "else x", "endif"),
    "seven.nsh": script(QUIET, "for %a run (1 1234567)", "echo BAD", "endfor"),
    "minus6.nsh": script(QUIET, "for %a run (-123456 -123455)", "echo minus %a", "endfor"),
    "hexf.nsh": script(QUIET, "for %a run (1 F)", "echo BAD", "endfor"),
    "noperc.nsh": script(QUIET, "for a in x", "echo BAD", "endfor"),
    "twolet.nsh": script(QUIET, "for %ab in x", "echo BAD", "endfor"),
    "of.nsh": script(QUIET, "for %a of x", "echo BAD", "endfor"),
    "noendfor.nsh": script(QUIET, "for %a in x", "echo BAD"),
    "lone-endfor.nsh": script(QUIET, "echo x", "endfor"),
    "rerun.nsh": script(QUIET, ":again", "for %a run (1 F)", "echo BAD", "endfor"),
    "shift.nsh": script(QUIET, "echo %0 %1 %2", "shift", "echo [%0 %1 %2]", "shift", "shift", "echo [%0]", "shift",
                        "echo shifted out"),
    "child.nsh": script(QUIET, "echo child", "exit /b 7", "echo BAD"),
    "parent.nsh": script(QUIET, "child.nsh", "echo child gave %lasterror%"),
    "stall.nsh": script(QUIET, "stall 1A", "stall 0x10", "echo stalled", "stall 10 20"),
    "zerostep.nsh": script(QUIET, "for %a run (1 10 0)", "echo BAD", "endfor"),
    "notnumber.nsh": script(QUIET, "for %a run (1 9zzzzz)", "echo BAD", "endfor"),
    "bigexit.nsh": script(QUIET, "exit /b 0x100000000", "echo BAD"),
    "bigparent.nsh": script(QUIET, "bigexit.nsh", "echo child gave %lasterror%"),
}

# Seeded random conditions: none may crash the shell, and each that fails says why.
RANDOM_WORDS = ["not", "notes", "exist", "exists(b.txt)", "exists(", "isint(", "isint(12)", "isint()", ")", "(",
                "available(b.txt)", "profile()", "efierror(", "efierror(1)", "pierror(x)", "oemerror()", "==", "eq",
                "gt", "ult", "uge", "zz", "or", "and", "then", "/i", "/s", "-", "-1", "0x", "0xFFFFFFFFFFFFFFFFF",
                "123456789012345678901234567890", "abc", "ABC", "b.txt", "x" * 300, "e"]
RANDOM_COUNT = 400


def random_conditions(seed=1701):
    chooser = random.Random(seed)
    return [" ".join(chooser.choice(RANDOM_WORDS) for _ in range(chooser.randint(1, 9)))
            for _ in range(RANDOM_COUNT)]


for index, condition in enumerate(random_conditions()):
    FILES["rnd%d.nsh" % index] = script(QUIET, "if %s then" % condition, "endif", "echo ok")

for index, (condition, _) in enumerate(CONDITIONS):
    FILES["if%d.nsh" % index] = if_script(condition)
for index, (condition, _) in enumerate(BAD_IFS):
    FILES["bad%d.nsh" % index] = if_script(condition)


# "BAD" on a line of its own: the start-up map shows GUIDs, whose hexadecimal digits may spell it.
NEVER_ECHOED = "\nBAD\n"


def run_case(name, scripts, expect, absent=(NEVER_ECHOED,)):
    keys = "fs0:\r" + "".join(line + "\r" for line in scripts) + "exit\r"
    return Case(name, keys, expect, absent=list(absent))


CASES = [
    run_case("if-conditions", ["if%d.nsh" % index for index in range(len(CONDITIONS))],
             ["if%d.nsh\n%s\ndone\n" % (index, "yes" if holds else "no")
              for index, (_, holds) in enumerate(CONDITIONS)]),
    run_case("if-errors", ["bad%d.nsh" % index for index in range(len(BAD_IFS))],
             [part for index, (_, message) in enumerate(BAD_IFS)
              for part in ("bad%d.nsh\n%s" % (index, message), "(line number 2)")],
             absent=["yes", "done"]),
    run_case("if-nesting", ["nested-if.nsh"], ["inner-else\n", "outer-else\n", "ifs done\n"]),
    run_case("if-structure-errors", ["noendif.nsh", "thenmore.nsh", "elsearg.nsh", "or-end.nsh", "and-end.nsh",
                                     "endfor-in-if.nsh", "endif-in-for.nsh", "two-else.nsh", "two-else-false.nsh"],
             ["No matching 'EndIf' for 'If' statement found. Line: 2", "if: Then cannot be followed by anything",
              "if: Too many arguments", "No matching 'Then' for 'If' statement found. Line: 2",
              "No matching 'Then' for 'If' statement found. Line: 2",
              "No matching 'For' for 'EndFor' statement found. Line: 5\nScript Error Status: Aborted (line number 2)",
              "No matching 'If' for 'EndIf' statement found. Line: 4\nScript Error Status: Aborted (line number 2)",
              "No matching 'If' for 'Else' statement found. Line: 5\nScript Error Status: Aborted (line number 2)",
              "No matching 'If' for 'Else' statement found. Line: 5\nScript Error Status: Aborted (line number 2)"]),
    run_case("goto", ["goto.nsh", "intofor.nsh", "colon.nsh"],
             ["there\nback\nlanded\n", "No matching ':inner' for 'Goto' statement found. Line: 2",
              "No matching '::done' for 'Goto' statement found. Line: 2"],
             absent=[NEVER_ECHOED, "skipped", "never", "\nin\n"]),
    run_case("for-sets", ["sets.nsh", "nested.nsh"],
             ["item x\nitem y z\nitem w\n", "nomatch *.nomatch\n", "txt FS0:\\b.txt\n",
              "nest 1p\nnest 1q\nnest 2p\nnest 2q\nend\n"]),
    run_case("for-runs", ["runs.nsh", "minus6.nsh"],
             ["up 1\nup 4\nup 7\nup 10\ndown 3\ndown 2\ndown 1\nonce 5\nneg -2\nneg -1\nneg 0\nneg 1\nneg 2\n"
              "hex 1\nhex 11\nhex 21\nhex 31\nruns done\n", "minus -123456\nminus -123455\n"], absent=["never", "up 13"]),
    run_case("for-errors", ["seven.nsh", "hexf.nsh", "zerostep.nsh", "notnumber.nsh", "noperc.nsh", "twolet.nsh",
                            "of.nsh", "noendfor.nsh", "lone-endfor.nsh"],
             ["The argument '(1 1234567)' is incorrect. Line: 2", "The argument '(1 F)' is incorrect. Line: 2",
              "The argument '(1 10 0)' is incorrect. Line: 2", "The argument '(1 9zzzzz)' is incorrect. Line: 2",
              "The script's Indexvar 'a' is incorrect", "The script's Indexvar '%ab' is incorrect",
              "The argument 'of' is incorrect. Line: 2", "No matching 'EndFor' for 'For' statement found. Line: 2",
              "No matching 'For' for 'EndFor' statement found. Line: 3"]),
    run_case("for-range-error-rerun", ["rerun.nsh", "rerun.nsh"],
             ["The argument '(1 F)' is incorrect. Line: 3", "The argument '(1 F)' is incorrect. Line: 3"]),
    run_case("outside-script", ["goto x", "if a == a then", "else", "endif", "for %a in x", "endfor", "shift"],
             ["The command 'Goto' is incorrect outside of a script", "The command 'if' is incorrect outside",
              "The command 'Else' is incorrect outside", "The command 'Endif' is incorrect outside",
              "The command 'for' is incorrect outside", "The command 'endfor' is incorrect outside",
              "The command 'shift' is incorrect outside"]),
    run_case("shift", ["shift.nsh a b c"], ["FS0:\\shift.nsh a b\n[a b c]\n[c]\nshift: Too few arguments\nshifted out\n"]),
    run_case("exit-code", ["parent.nsh", "bigparent.nsh", "exit xyz", "exit -q", "echo still here"],
             ["child\nchild gave 0x7\n", "exit: Invalid argument - '0x100000000'\nchild gave 0x2\n",
              "exit: Invalid argument - 'xyz'", "exit: Unknown flag - '-q'", "still here"]),
    run_case("if-random", ["rnd%d.nsh" % index for index in range(RANDOM_COUNT)] + ["echo random end"],
             ["random end"], absent=["nsh\nScript Error Status", "nsh\nFS0:"]),
    run_case("stall", ["stall.nsh", "stall", "stall xyz", "stall -x 5", "stall 0x", "stall 00X"],
             ["stalled\nstall: Too many arguments", "stall: Too few arguments", "stall: Invalid argument - 'xyz'",
              "stall: Unknown flag - '-x'", "stall: Invalid argument - '0x'", "stall: Invalid argument - '00X'"]),
]


if __name__ == "__main__":
    shell_run.FILES.update(FILES)
    shell_run.CASES = CASES
    sys.exit(shell_run.main())
