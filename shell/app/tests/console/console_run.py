#!/usr/bin/env python3
"""hostfw runs ShellConsoleApp with keys on standard input or from --keys, and the final screen
(--screen) is compared: typing and editing over wrapped rows, history and F7, Esc, Tab
completion, Page Up and Down, the page break, the Ctrl+S hold, Ctrl+C, console on file.

    console_run.py --hostfw HOSTFW --image IMAGE --list    names of the cases
    console_run.py --hostfw HOSTFW --image IMAGE CASE      runs one case; exit 0 pass, 1 fail
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../tests/harness"))
import hostfw_harness  # noqa: E402

UP, DOWN, LEFT, RIGHT = "\x1b[A", "\x1b[B", "\x1b[D", "\x1b[C"
HOME, END, INSERT, DELETE = "\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~"
PAGE_UP, PAGE_DOWN, F7 = "\x1b[5~", "\x1b[6~", "\x1b[18~"
ESC = "\x1b\x1b"
CTRL_S = "\x13"
PROMPT = "Shell> "
EMPTY_PROMPT = "Shell>"   # as the screen file gives a row: trailing blanks cut


def pattern(length):
    return "".join(chr(ord("a") + index % 26) for index in range(length))


def file_system(root):
    os.makedirs(os.path.join(root, "Program Files"))
    os.makedirs(os.path.join(root, "pics"))
    with open(os.path.join(root, "paper.txt"), "w") as out:
        out.write("paper\n")
    with open(os.path.join(root, "ascii.txt"), "wb") as out:
        out.write(b"dir\r")
    with open(os.path.join(root, "ucs.txt"), "wb") as out:
        out.write("\ufeffabcd".encode("utf-16-le"))


class Case:
    def __init__(self, name, keys, check, mode=None, via="stdin"):
        self.name = name
        self.keys = keys      # what is typed (the run ends when it is used up)
        self.check = check    # callable (rows, fs directory) -> list of failures
        self.mode = mode      # "COLSxROWS" or None for 80x25
        self.via = via        # "stdin" or "keys"


def rows_are(expected):
    """The screen's rows from the top, None for a row not looked at."""
    def check(rows, root):
        return ["row %d: %r, expected %r" % (index, rows[index] if index < len(rows) else None, want)
                for index, want in enumerate(expected)
                if want is not None and (index >= len(rows) or rows[index] != want)]
    return check


def contains(*texts, absent=()):
    def check(rows, root):
        screen = "\n".join(rows)
        return (["missing %r" % text for text in texts if text not in screen] +
                ["unexpected %r" % text for text in absent if text in screen])
    return check


def echoed(line):
    return "[%d] %s" % (len(line), line)


def wrapped(text, columns=80):
    return [text[index:index + columns] for index in range(0, len(text), columns)] or [""]


def limit_check(rows, root):
    # The line fills rows 0-23 but the last column of row 23; its echo (24 rows) and the next
    # prompt scroll it away.
    return rows_are(wrapped(echoed(pattern(1912))) + [EMPTY_PROMPT])(rows, root)


def file_check(rows, root):
    failures = contains("written")(rows, root)
    with open(os.path.join(root, "o.txt"), "rb") as source:
        data = source.read()
    expected = "bright and yellow\r\nplaced\r\n".encode("utf-16-le")
    if data != expected:
        failures.append("o.txt holds %r" % data)
    return failures


HISTORY = "".join("l%d\r" % index for index in range(1, 34))
LONG = pattern(200)

CASES = [
    Case("typing-and-editing",
         "abcdef" + LEFT * 3 + "X" + INSERT + "YZ" + INSERT + HOME + DELETE + END + "\x7f!\r",
         rows_are([PROMPT + "bcXYZ!", echoed("bcXYZ!"), EMPTY_PROMPT])),
    Case("typing-and-editing-keys-file",
         "abcdef" + LEFT * 3 + "X" + INSERT + "YZ" + INSERT + HOME + DELETE + END + "\x7f!\r",
         rows_are([PROMPT + "bcXYZ!", echoed("bcXYZ!"), EMPTY_PROMPT]), via="keys"),
    Case("long-line-wraps",
         LONG + LEFT * 150 + "#" + HOME + RIGHT + "\x7f\r",
         rows_are(wrapped(PROMPT + LONG[1:50] + "#" + LONG[50:]) + [None] * 3 + [EMPTY_PROMPT])),
    Case("wide-window",
         LONG + HOME + "#\r",
         rows_are(wrapped(PROMPT + "#" + LONG, 132) + [echoed("#" + LONG)[:132]]), mode="132x40"),
    Case("limit-of-the-screen", pattern(1930) + "\r", limit_check, via="keys"),
    Case("bottom-row",
         "\r" * 24 + pattern(73) + "#\r",
         rows_are([None] * 21 + [PROMPT + pattern(73), "#", echoed(pattern(73) + "#"), EMPTY_PROMPT])),
    Case("history",
         HISTORY + DOWN + "\r" + UP * 40 + "\r",
         contains(echoed("l2") + "\n" + PROMPT + "l3\n" + echoed("l3"))),
    Case("f7",
         "ls\rdir x\r" + F7 + UP + "\r",
         contains(EMPTY_PROMPT + "\n 1. ls\n 2. dir x\n" + PROMPT + "dir x\n" + echoed("dir x"))),
    Case("escape",
         "abc def" + ESC[0] + "x\r",
         contains(PROMPT + "x\n" + echoed("x"), absent=["abc"])),
    Case("tab-completion",
         "ls pa\t\rcd P\t\rcd p\t\t\rls p\t\t\t\t\rtype pa\tx\r",
         contains(echoed("ls paper.txt"), echoed('cd "Program Files"'), echoed("cd pics"),
                  echoed('ls "Program Files"'), echoed("type paper.txtx"))),
    Case("page-up-and-back",
         "lines 60\r" + PAGE_UP,
         rows_are(["line 26"] + [None] * 23 + ["line 50"])),
    Case("page-up-twice-down-once",
         "lines 60\r" + PAGE_UP + PAGE_UP + PAGE_DOWN,
         rows_are(["line 26"])),
    Case("page-up-then-typing",
         "lines 60\r" + PAGE_UP + "x",
         rows_are(["line 38"] + [None] * 22 + ["no break", PROMPT + "x"])),
    Case("page-break-enter",
         "lines 30 -b\r\r",
         contains("line 24\nPress ENTER to continue or 'Q' break:\nline 25", "line 30\nno break")),
    Case("page-break-quit",
         "lines 30 -b\rq",
         contains("line 24\nPress ENTER to continue or 'Q' break:q\nbreak\n" + EMPTY_PROMPT, absent=["line 25"])),
    Case("no-page-break",
         "lines 30\r",
         contains("line 30\nno break", absent=["Press ENTER"])),
    Case("control-s-hold",
         "lines 100\r" + CTRL_S + CTRL_S + "x" + "typed\r",
         contains("line 100\nno break\n" + PROMPT + "typed\n" + echoed("typed"))),
    # The prompt loop clears a break that came while the line was typed, so Ctrl+C comes while
    # the output is held (from the first line that would scroll the screen): it ends the hold,
    # and the command stops at its next break test.
    Case("control-c-breaks",
         "lines 100000\r" + CTRL_S + "\x03",
         contains("line 24\nbreak\n" + EMPTY_PROMPT, absent=["line 25"])),
    Case("console-output-on-file", "out o.txt\r", file_check),
    Case("console-input-from-files",
         "in ucs.txt\rina ascii.txt\r",
         contains("keys: FEFF 0061 0062 0063 0064 Not Ready", "keys: 0064 0069 0072 000D Not Ready")),
]


def run(case, options):
    with hostfw_harness.scratch("console-run") as tmp:
        root = os.path.join(tmp, "fs")
        file_system(root)
        screen = os.path.join(tmp, "screen.txt")
        data = case.keys.encode("utf-8")
        keys = None
        if case.via == "keys":
            keys = hostfw_harness.write_keys(os.path.join(tmp, "keys"), data)
            data = b""
        command = hostfw_harness.hostfw_command(options.hostfw, options.image, root, keys=keys, screen=screen,
                                                mode=case.mode, drivers=True)
        result = hostfw_harness.run(command, typed=data, timeout=60)
        if result is None:
            print("hostfw did not end (hang)")
            return 1
        if result.returncode != 0:
            print("hostfw ended with %d\n%s" % (result.returncode, result.stderr.decode(errors="replace")))
            return 1
        with open(screen, encoding="utf-8") as source:
            rows = source.read().split("\n")
        failures = case.check(rows, root)
        if failures:
            print("\n".join(failures))
            print("screen:\n" + "\n".join("%2d|%s" % (index, row) for index, row in enumerate(rows)))
            return 1
        return 0


def main():
    return hostfw_harness.main(CASES, run, images=("--image",))


if __name__ == "__main__":
    sys.exit(main())
