#!/usr/bin/env python3
"""The general commands in hostfw: type, ver, alias, cls, echo, pause, getmtc and help typed at the
prompt or run from scripts. Uses the engine's harness (shell_run.py); same command line."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../app/tests/engine"))
import shell_run  # noqa: E402
from shell_run import Case, script  # noqa: E402

FILES = {
    "bytes.txt": b"one\ntwo\r\nx\x01y\xff",
    "wide.txt": "\ufefftag\nline\r\n".encode("utf-16-le"),
    "ab.txt": b"A\x00B\x00",
    "full.txt": (b"abcdefg\n" * 512),
    "pause.nsh": script("@echo -off", "echo before", "pause", "echo after"),
    "pauseq.nsh": script("@echo -off", "pause -q", "echo went on"),
    "outer-echo.nsh": script("@echo -off", "echo outer", "inner-echo.nsh", "echo", "echo outer end"),
    "inner-echo.nsh": script("echo -on", "echo inner"),
}


def typed(name, lines, expect, absent=(), code=0):
    return Case(name, "fs0:\r" + "".join(line + "\r" for line in lines) + "exit\r", expect, absent=list(absent),
                code=code)


CASES = [
    typed("type-bytes", ["type bytes.txt", "cat bytes.txt"], ["one\ntwo\nx.y.\n", "one\ntwo\nx.y.\n"]),
    typed("type-ucs2", ["type wide.txt", "type -a wide.txt", "type -u ab.txt"],
          ["type wide.txt\ntag\nline\n\n", "..t.a.g.\n.l.i.n.e.\n.\n", "type -u ab.txt\nAB\n"]),
    typed("type-4096", ["type full.txt", "echo after"], ["abcdefg\n" * 511 + "abcdefg\n\nFS0:\\> echo after"]),
    typed("type-errors", ["type", "type -a -u bytes.txt", "type nothere.txt", "echo %lasterror%", "type *.none",
                          "type -x bytes.txt"],
          ["type: Too few arguments", "type: Invalid argument - '-a & -u'",
           "type: Cannot open file - 'nothere.txt'", "\n0xe\n", "type: Unknown flag - '-x'"]),
    typed("touch", ["touch bytes.txt ab.txt", "echo %lasterror%", "touch -r *.txt", "echo %lasterror%", "touch",
                    "touch nothere.txt", "echo %lasterror%", "touch -z x"],
          ["touch bytes.txt ab.txt\nFS0:\\> echo %lasterror%\n0x0\n", "touch -r *.txt\nFS0:\\> echo %lasterror%\n0x0\n",
           "touch: Too few arguments", "touch: Invalid argument - 'nothere.txt'", "\n0xe\n",
           "touch: Unknown flag - '-z'"]),
    typed("ver", ["ver", "ver -s", "ver -t", "ver -s -terse", "ver -_pa", "ver x"],
          ["ver\nUEFI Interactive Shell v2.2\nCorvel\nUEFI v2.70 (hostfw, 0x00010000)\n", "ver -s\n2.2\n",
           "ver -t\nUEFI Interactive Shell v2.2\nFS0:", "ver: Flags conflict with - '-t or -terse' and '-s'",
           "ver -_pa\nUEFI Interactive Shell v2.2\nCorvel\nUEFI v2.70 (hostfw, 0x00010000)\n64\n",
           "ver: Too many arguments"]),
    typed("alias", ["alias zz \"echo hi there\"", "zz", "alias -v vv echo", "alias zz", "alias", "alias -d zz", "zz",
                    "alias -d zz", "alias dir foo", "alias nosuch", "alias a b c", "alias -v x", "alias -d",
                    "alias -d x y"],
          ["hi there\n", "          zz:echo hi there\n", "         cat:type\n", "          zz:echo hi there\n",
           "*         vv:echo\n", "'zz' is not recognized",
           "alias: 'zz' does not exist.", "alias: Access denied.", "alias: Invalid argument - 'nosuch'",
           "alias: Too many arguments", "alias: Too few arguments", "alias: Too few arguments",
           "alias: Too many arguments"]),
    typed("cls", ["cls -sfo", "cls 1", "cls -sfo", "cls 0 15", "cls -sfo", "cls 8", "cls 07", "cls 1 16", "cls 1 2 3",
                  "cls -sfo x", "cls"],
          ['ShellCommand,"cls"\nConOutAttribInfo,"7","7","0"\n', 'ConOutAttribInfo,"23","7","1"\n',
           'ConOutAttribInfo,"15","15","0"\n', "cls: Invalid argument - '8'", "cls: Invalid argument - '07'",
           "cls: Invalid argument - '16'", "cls: Too many arguments", "cls: Too many arguments"]),
    typed("echo", ["echo", "echo -5", "outer-echo.nsh"],
          ["echo\nEcho is on.\n", "echo -5\n-5\n", "outer\n", "inner\n", "Echo is on.\n", "outer end\n"]),
    typed("pause", ["pause", "pause.nsh", "q", "pauseq.nsh", "x", "echo end"],
          ["The command 'pause' is not allowed outside of a script",
           "before\nEnter 'q' to quit, any other key to continue:", "FS0:\\> pauseq.nsh", "went on\n"],
          absent=["after\n"]),
    typed("getmtc", ["getmtc", "getmtc", "getmtc x"],
          ["getmtc\n0000000000000000\nFS0:\\> getmtc\n0000000000000001\n", "getmtc: Too many arguments"]),
    typed("help", ["help", "help cat -usage", "help ver -section EXAMPLES", "help nosuchcommand",
                   "echo %lasterror%", "help special", "help ver -usage -section NAME -v", "help a b", "help -x",
                   "help g*", "ver -?"],
          ["help\n", "\nalias         - Displays, creates, or deletes UEFI Shell aliases.\n",
           "cls           - Clears", "type          - Sends the contents",
           "Help usage:help [cmd|pattern|special]",
           "help cat -usage\nSends the contents of a file to the standard output device.\n\nTYPE [-a|-u] file",
           "help ver -section EXAMPLES\n\nEXAMPLES:", "No help could be found for command 'nosuchcommand'.",
           "\n0xe\n", "Character    Description", "*, ?, [, ]   Wildcards", "help: Parameters conflict",
           "help: Too many arguments", "help: Unknown flag - '-x'", "GETMTC", "GOTO label",
           "ver -?\nDisplays UEFI Firmware version information."], absent=["Help usage:help [cmd|pattern|special]"
                                                                           "\nFS0:\\> help cat"]),
]




if __name__ == "__main__":
    shell_run.FILES.update(FILES)
    shell_run.CASES = CASES
    sys.exit(shell_run.main())
