#!/usr/bin/env python3
"""Every built-in command of the shell run with hostile arguments: oversized words, numbers at and
past 2^64, empty and lone switches, unknown flags, wildcards, reserved characters, deep "..\\"
paths, impossible handles and garbage device paths. hostfw runs the shell on a scratch volume and
a scratch variable file; each line is followed by an echo of %lasterror%.

Checks: hostfw ends through the last typed exit (no fatal report, no hang, no sanitizer error),
no leak of the Shell, the lines that must fail end with an error status, and the volume is
unchanged for commands whose job is not to change files.

    hostile_args.py --hostfw HOSTFW --shell SHELL --list      names of the cases
    hostile_args.py --hostfw HOSTFW --shell SHELL CASE        runs one case; exit 0 pass, 1 fail
    hostile_args.py ... --show CASE                           prints every line with its status
"""

import os
import random
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../tests/harness"))
import hostfw_harness  # noqa: E402

STATUS = re.compile(r"^@@S ?(\S*)$", re.M)
ERROR_TEXT = re.compile(r"sanitizer|runtime error:|fatal|leak: Shell", re.I)

F3 = "\x1bOR"
LONG = "A" * 5000
DOTS = "..\\" * 300
BIG = ["18446744073709551615", "18446744073709551616", "0xFFFFFFFFFFFFFFFF", "0x10000000000000000", "-1"]
HANDLES = ["0", "FFFFFFFF", "ffffffffffffffff"]
DEVPATH = ["PciRoot(0x0)/Pci(zz", "VenHw(", ")))/((", "HD(1,GPT,0000-00,0x22,0x100000000000000000)"]
RESERVED = ['"a<b>c"', '"a|b"', "a?b", "a:b:c", "fs99:\\x", ":", "\"\\\"\"", "^", "%"]
WILD = ["nomatch*", "*", "fs0:\\*\\*", "fs0:\\**", "[z-a]", "*[", "[" * 200]
GENERIC = [LONG, *BIG, *HANDLES, '""', "-", "-zz", "--", "+", *WILD, *RESERVED, DOTS, DOTS + "x", *DEVPATH]
# Values given to an option that takes one.
VALUES = [LONG, "18446744073709551616", "0xFFFFFFFFFFFFFFFF", "-1", '""', "-", "zz", "*", DOTS]

# The scratch volume; Shell.efi runs from outside it.
FILES = {
    "a.txt": b"plain ascii\r\n",
    "u.txt": "\ufeffunicode text\r\n".encode("utf-16-le"),
    "empty.bin": b"",
    "sub\\b.txt": b"in a folder\r\n",
    "sub\\deep\\c.txt": b"deeper\r\n",
    "bad.efi": bytes(random.Random(77).randrange(256) for _ in range(4096)),
    "MZ.efi": b"MZ" + b"\x00" * 62,
}


class Case:
    def __init__(self, name, lines, must_fail=(), writes=False, script=False, after="", keys_after="", status=True,
                 expect=(), files=None):
        self.name = name
        self.lines = lines            # typed at the prompt (or run from a script each)
        self.must_fail = must_fail    # indexes of lines that must end with a non-zero status
        self.writes = writes          # the command's job changes files on the volume
        self.script = script          # each line runs as the only line of its own script
        self.after = after            # typed after every line (undoes a mapping or folder change)
        self.keys_after = keys_after  # keys for a command that waits for one
        self.status = status and not script  # the command sets %lasterror%
        self.expect = expect          # texts that must appear in the console, in this order
        self.files = files or {}      # path -> bytes on the volume afterwards (None: absent, True: a folder)


def command(name, values=(), flags=(), extra=(), generic=True, lead="", bare_fails=True, **options):
    """Lines for one command: each generic word alone, each value option bare and with each bad
    value, each flag followed by an unknown flag, and the command's own extra lines."""
    lines, fails = [], []
    case_name, name = name, (name + " " + lead).strip()

    def add(line, fail):
        if fail:
            fails.append(len(lines))
        lines.append(line)

    for word in GENERIC if generic else ():
        # An unknown switch must always be refused.
        add("%s %s" % (name, word), word == "-zz")
    for option in values:
        add("%s %s" % (name, option), bare_fails)
        for value in VALUES:
            add("%s %s %s" % (name, option, value), False)
    for flag in flags:
        add("%s %s -zz" % (name, flag), True)
    for line, fail in extra:
        add("%s %s" % (name, line), fail)
    return Case(case_name, lines, fails, **options)


def bad(*lines):
    return [(line, True) for line in lines]


def any_(*lines):
    return [(line, False) for line in lines]


CASES = [
    # Level 2
    command("attrib", flags=["-a", "+a", "-s", "+s", "-h", "+h", "-r", "+r"],
            extra=bad("+z a.txt", "-a -a -a " + LONG) + any_("+r +r " + DOTS), writes=True),
    command("cd", extra=bad(LONG + "\\" + LONG, "fs0:\\a.txt") + any_(DOTS + DOTS), after="fs0:\rcd \\"),
    command("cp", flags=["-r", "-q"], extra=bad("a.txt " + LONG, LONG + " a.txt", "-q a.txt fs99:\\")
            + any_("-q a.txt a.txt", "-r -q sub sub\\deep", "-q * " + DOTS, '-q "" ""'), writes=True),
    command("load", flags=["-nc"], extra=bad("bad.efi", "MZ.efi", "-nc bad.efi", "a.txt", "empty.bin")),
    command("map", values=["-d", "-t"], flags=["-r", "-v", "-c", "-f", "-u", "-sfo"],
            extra=bad("zz: " + DEVPATH[0], "zz: " + LONG, "-d fs99:", "-t zz,yy")
            + any_("-d " + LONG, "-t fp,blk,sfs -v", LONG + ": fs0:"),
            after="map -r"),
    command("mkdir", extra=bad("fs99:\\x", LONG + "\\x", "a.txt\\x") + any_('"a<b"', "a?b", "a*b", DOTS + "x"),
            writes=True),
    command("mv", extra=bad("a.txt " + LONG, "nomatch* x", "sub sub\\deep", "a.txt fs99:\\")
            + any_("* " + DOTS, "sub\\* " + DOTS + "sub"), writes=True),
    command("parse", values=["-i", "-s"],
            extra=bad("a.txt", "u.txt " + LONG, "a.txt 18446744073709551616", "u.txt 1 -i -1",
                      "u.txt 1 -s 99999999999999999999")),
    command("set", values=["-d"], flags=["-v"],
            extra=any_(LONG + " " + LONG, "x " + '""', "-v y " + LONG) + bad("-d nosuchvar", '-d ""'), status=False),
    command("ls", flags=["-r", "-sfo"], values=[],
            extra=bad("-azz", "-a" + "Z" * 5000, "fs99:", "-r fs99:\\") + any_("-r -a " + DOTS, "-ar -sfo fs0:\\**")),
    # Quiet: a folder would ask before it goes.
    command("rm", lead="-q", extra=bad("fs99:\\x", DOTS, "fs0:\\", "nomatch*") + any_(LONG, "sub\\*", "*"),
            writes=True),
    command("vol", values=["-n"], flags=["-d"],
            extra=bad("fs99:", "-n " + LONG, '-n "a<b"', "-n a*b", "fs0: -n x fs0:") + any_("fs0: -d")),
    command("date", flags=["-sfo"],
            extra=bad("13/01/2020", "0/0/0", "12/32/2020", "2/30/2021", "1/1/" + "9" * 40, "1/1/18446744073709551617",
                      "01/01", "//", "-sfo -zz") + any_("1/1/1998")),
    # A bare -d or -tz changes nothing.
    command("time", values=["-d", "-tz"], bare_fails=False,
            extra=bad("25:00:00", "12:61", "12:00:61", "18446744073709551616:00", "1:1:1:1", "::", "-tz 9999",
                      "-d 18446744073709551616") + any_("12:00:00")),
    command("timezone", values=["-s"], flags=["-l", "-f"],
            extra=bad("-s 25:00", "-s 12:99", "-s -25:00", "-s 18446744073709551616:00", "-s ::") + any_("-s 00:00", "-l")),
    # Level 1: only in scripts; each line is its own script.
    command("stall", extra=bad("18446744073709551616", "0x10000000000000000", "zz") + any_("0"), status=False),
    command("for", extra=bad("%a in", "%a run (1 18446744073709551616)", "%a run (1 5 0)", "%a run (" + LONG + ")",
                             "%" + LONG + " in a", "%a in " + LONG) + any_("%a run (1 2)"), script=True),
    command("goto", extra=bad("nolabel", ":" + LONG), script=True),
    command("if", extra=bad("a == ", "a ==", "not not not", "exist", "/s a gt b then", "/i", "a == b then",
                            "18446744073709551616 gt 0x10000000000000000 then", "a eq b and or c then",
                            "isint " + LONG + " then"), script=True),
    command("shift", extra=any_("1 2 3"), script=True),
    command("exit", generic=False, extra=[("/b " + word, False) for word in GENERIC] + bad("/b 0 zz", "/b /b"), script=True),
    command("else", extra=bad("if", "x"), script=True),
    command("endif", extra=bad("x"), script=True),
    command("endfor", extra=bad("x"), script=True),
    # Level 3
    command("type", flags=["-a", "-u"], extra=bad("-a -u a.txt", "fs99:\\x") + any_("bad.efi", "-u empty.bin")),
    command("touch", flags=["-r"], extra=bad("fs99:\\x", "-r fs99:") + any_("-r *", "-r " + DOTS), writes=True),
    command("ver", flags=["-s", "-terse", "-t"]),
    command("alias", values=["-d"], flags=["-v"],
            extra=bad("-d nosuchalias", '"" echo', "-d " + LONG) + any_(LONG + " echo", "zz " + LONG, "-v q quitit")),
    command("cls", flags=["-sfo"], extra=bad("8", "0 16", "1 2 3 4", "16", "18446744073709551616 0") + any_("0 15")),
    command("echo", flags=["-on", "-off"], extra=any_("-on", "-off " + LONG), status=False),
    # Only in scripts; an Escape answers the prompt (and is nothing at the shell's).
    command("pause", flags=["-q"], script=True, keys_after="\x1b\x1b"),
    command("getmtc"),
    command("help", flags=["-usage", "-verbose", "-v"], values=["-section"], bare_fails=False,
            extra=any_("ls -section " + LONG, "ls -section", "* -usage", "-b " + LONG, "help -section NAME -section ")),
    # Driver model
    command("connect", flags=["-c"], extra=bad("FFFFFFFF FFFFFFFF", "0 0 0", "1 " + LONG) + any_("-r FFFFFFFF")),
    command("devices", values=["-l"], flags=["-sfo"]),
    command("openinfo", extra=bad("FFFFFFFF", "1 2", "0x10000000000000000")),
    command("disconnect", extra=bad("FFFFFFFF FFFFFFFF", "1 FFFFFFFF", "1 1 FFFFFFFF", "0 0 0 0", "-nc FFFFFFFF")),
    command("reconnect", extra=bad("FFFFFFFF FFFFFFFF", "1 FFFFFFFF FFFFFFFF")),
    command("unload", flags=["-n", "-v", "-verbose"], extra=bad("FFFFFFFF", "-n 0x10000000000000000", "1 1")),
    command("drvdiag", values=["-l"], flags=["-c", "-s", "-e", "-m"],
            extra=bad("FFFFFFFF FFFFFFFF FFFFFFFF", "-s -e -m")),
    command("dh", values=["-p", "-l"], flags=["-d", "-v", "-verbose", "-sfo"],
            extra=bad("-p nosuchprotocol", "-p " + LONG, "FFFFFFFF -p x") + any_("-d -v FFFFFFFF")),
    command("drivers", values=["-l"], flags=["-sfo"]),
    command("devtree", values=["-l"], flags=["-d"], extra=bad("FFFFFFFF")),
    command("drvcfg", values=["-l", "-f", "-o", "-i"], flags=["-c", "-s", "-v"],
            extra=bad("-i nomatch*", "-i bad.efi", "-f 18446744073709551616", "-f zz", "FFFFFFFF FFFFFFFF FFFFFFFF")
            + any_("-o " + LONG), writes=True),
    # Debug
    command("acpiview", values=["-s", "-h"], flags=["-c", "-d", "-l", "-v"],
            extra=bad("-s " + LONG) + any_("-s XXXX -v", "-h maybe", "-s FACP -s APIC"), writes=True),
    command("setsize", extra=bad("18446744073709551616 a.txt", "-1 a.txt", "zz a.txt", "1 fs99:\\x")
            + any_("0x7FFFFFFFFFFFFFFF a.txt", "0 nomatch*", "1 a.txt"), writes=True),
    command("comp", values=["-n", "-s"],
            extra=bad("a.txt", "a.txt fs99:\\x", "a.txt u.txt -n 18446744073709551616", "a.txt u.txt -s 0",
                      "a.txt u.txt -n -1", "* *", "sub sub") + any_("a.txt a.txt -n 0 -s 1", "a.txt u.txt -s 4294967296")),
    command("mode", extra=bad("18446744073709551616 60", "200 0x10000000000000000", "0 0", "-1 -1", "200", "200 60 1")
            + any_("200 60")),
    command("memmap", flags=["-sfo"]),
    command("eficompress", extra=bad("nomatch* x.cmp", "sub x.cmp", "fs99:\\x y", "a.txt " + LONG)
            + any_("empty.bin e.cmp", "a.txt " + DOTS + "x.cmp"), writes=True),
    command("efidecompress", extra=bad("a.txt x.dec", "bad.efi x.dec", "empty.bin x.dec", "nomatch* x", "sub x")
            , writes=True),
    command("dmem", flags=["-mmio"],
            extra=bad("FFFFFFFFFFFFFFFF 10", "FFFFFFFFFFFFFFF0 100", "0 FFFFFFFFFFFFFFFF", "1000 18446744073709551616",
                      "-mmio FFFFFFFFFFFFFFFF", "0x10000000000000000 1", "1 2 3", "zz 1", "10 zz")),
    # A file read whole but holding no image prints its load result; the command succeeds.
    command("loadpcirom", flags=["-nc"], extra=bad("-nc sub", "-nc nomatch*") + any_("bad.efi", "MZ.efi", "a.txt", "empty.bin")),
    command("mm", values=["-w"], flags=["-mmio", "-mem", "-io", "-pci", "-pcie", "-n"],
            extra=bad("FFFFFFFFFFFFFFFF -n", "FFFFFFFFFFFFFFFF 5 -n", "0x10000000000000000 -n", "0 -w 3 -n",
                      "0 -w 16 -n", "0 -w 18446744073709551617 -n", "-io 10000 -n", "-io 0 -w 8 -n",
                      "-pci 0x100000000 -n", "-pcie FFFFFFFFFFFFFFFF -n", "-mem -io 0 -n", "zz -n",
                      "00010000 -pci 18446744073709551616 -n", "00010000 -pci -w 2 18446744073709551616 -n")
            + any_("00010000 -pci -w 2 -n")),
    command("setvar", values=["-guid"], flags=["-bs", "-rt", "-nv"],
            extra=bad("x -guid 1-2-3 -nv", "x =zz", "x =L", "x =H", "x =%", 'x =L"', "x =" + "1" * 5001,
                      "x =0x10000000000000000", "x -guid " + LONG, "x -bs -bs =01")
            + any_("hostile_x -bs -rt =01", LONG + " -bs =01", "hostile_y -nv =L\"" + "w" * 400 + "\"")),
    command("sermode", extra=bad("FFFFFFFF", "FFFFFFFF 9600 N 8 1", "0 18446744073709551616 N 8 1", "0 9600 Q 8 1",
                                 "0 9600 N 99 1", "0 9600 N 8 7", "0 9600 N 8")),
    command("pci", values=["-s", "-ec"], flags=["-i"],
            extra=bad("100 0 0", "0 20 0", "0 0 8", "0 0 0 -ec", "0 0 0 -ec 18446744073709551616", "-s 10000 0 0 0",
                      "18446744073709551616 0 0") + any_("0 0 0 -i", "1 0 0 -ec 10")),
    command("smbiosview", values=["-t", "-h"], flags=["-s", "-a"],
            extra=bad("-t 1 -h 1", "-s -a", "x") + any_("-t 127", "-h FFFE", "-t 256", "-h 65536", "-t zz")),
    command("dmpstore", values=["-l", "-s", "-guid"], flags=["-d", "-all", "-sfo"],
            extra=bad("-l bad.efi", "-l a.txt", "-l empty.bin", "-l nomatch*", "-guid 1-2-3 x", "-s fs99:\\x",
                      "-d -l a.txt", "-s x -l y") + any_("nosuchvar", LONG, "-s " + DOTS + "d.bin"), writes=True),
    command("dblk", extra=bad("fs99: 0 1", "blk0 18446744073709551616 1", "blk0 FFFFFFFFFFFFFFFF 1",
                              "blk0 0 FFFFFFFFFFFFFFFF", "blk0 zz 1")),
    command("bcfg", values=["-opt"], flags=["-v"],
            extra=bad("boot", "boot add", "boot add 18446744073709551616 a.txt x", "boot add 0 " + LONG + " x",
                      "boot add 0 fs99:\\x y", "boot addh 0 FFFFFFFF y", "boot addp 0 bad.efi",
                      "boot rm 18446744073709551616", "boot rm FFFFFFFF", "boot mv 0 18446744073709551616",
                      "boot mv FFFF 0", "boot -opt 0 " + LONG, "boot -opt 0 FFFFFFFFFFFFFFFF", "boot -opt 0 =zz",
                      "boot modf 0 " + DOTS, "boot mod 0", "boot modp 0 *", "zz dump", "driver add 0 nomatch* x")
            + any_("boot dump -v", "driver dump", "boot add 0 a.txt " + LONG, "boot add 0 u.txt kept")
            + bad("boot rm 10000", "boot mv 10001 0", "boot add 10001 a.txt x") + any_("boot dump"), status=False,
            expect=["Option: 00. Variable: Boot0001\n  Desc    - kept\n", "Option: 01. Variable: Boot0000\n"]),
    # Editors: every line opens or refuses; a Ctrl-Q and an empty line leave it.
    command("edit", extra=bad(LONG + " " + LONG), keys_after=F3),
    command("hexedit", flags=["-f", "-d", "-m"],
            extra=bad("-m FFFFFFFFFFFFFFFF 10", "-m 0 FFFFFFFFFFFFFFFF", "-m 18446744073709551616 1", "-m zz 1",
                      "-d fs99: 0 1", "-d blk0 18446744073709551616 1", "-d blk0 0 0", "-f nomatch*", "-f sub")
            + any_("-f a.txt", "-f " + DOTS + "a.txt"), keys_after=F3),
]


# A ".." in a relative path removes the item before it, the first one too (and none past the root).
CASES.append(Case("dotdot-paths", ["rm -q sub\\..\\b.txt", "type sub\\..\\a.txt", "mkdir q\\..\\r", "mkdir sub\\..\\..\\s",
                                   "cd sub", "type deep\\..\\..\\a.txt", "mkdir deep\\..\\t", "cp -q ..\\a.txt deep\\..\\c.txt",
                                   "cd \\", "cp -q a.txt sub\\..\\d.txt"],
                  must_fail=[0], writes=True, expect=["\nplain ascii\n", "\nplain ascii\n"],
                  files={"sub\\b.txt": FILES["sub\\b.txt"], "r": True, "q": None, "s": True, "sub\\t": True,
                         "sub\\deep\\t": None,
                         "sub\\c.txt": FILES["a.txt"], "d.txt": FILES["a.txt"], "sub\\d.txt": None}))


def snapshot(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as source:
                found[os.path.relpath(path, root)] = source.read()
    return found


def run(case, options):
    hostfw, shell, show = options.hostfw, options.shell, options.show
    with hostfw_harness.scratch("hostile") as tmp:
        root = os.path.join(tmp, "fs")
        os.makedirs(root)
        for name, data in FILES.items():
            path = os.path.join(root, *name.split("\\"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(data)
        before = snapshot(root)
        typed = ["fs0:"]
        for index, line in enumerate(case.lines):
            if case.script:
                name = "h%d.nsh" % index
                with open(os.path.join(root, name), "wb") as out:
                    out.write(("@echo -off\r\n%s\r\necho after\r\n" % line).encode("utf-8"))
                before[name] = None
                line = name
            typed.append(line)
            typed.append(case.keys_after + "echo @@S %lasterror%")
            if case.after:
                typed.append(case.after)
        typed.append("echo hostile done")
        typed.append("exit")
        keys = hostfw_harness.write_keys(os.path.join(tmp, "keys"), "\r".join(typed) + "\r")
        image = os.path.join(tmp, "Shell.efi")
        shutil.copy(shell, image)
        command = hostfw_harness.hostfw_command(hostfw, image, root, keys=keys, vars_file=os.path.join(tmp, "vars"),
                                                image_args=["-nostartup", "-noversion", "-nomap"])
        result = hostfw_harness.run(command, timeout=400)
        if result is None:
            print("hostfw did not end (hang)")
            return 1
        text = hostfw_harness.console_text(result.stdout)
        errors = result.stderr.decode(errors="replace")
        failures = []
        if result.returncode != 0:
            failures.append("hostfw ended with %d" % result.returncode)
        if "\nhostile done\n" not in text:
            failures.append("the shell did not reach the last line")
        failures += [line for line in errors.splitlines() if ERROR_TEXT.search(line)]
        statuses = STATUS.findall(text)
        if len(statuses) != len(case.lines):
            failures.append("%d statuses for %d lines" % (len(statuses), len(case.lines)))
        for index in case.must_fail if case.status else ():
            if index < len(statuses) and statuses[index] == "0x0":
                failures.append("succeeded: %s" % case.lines[index][:120])
        if show:
            for index, line in enumerate(case.lines):
                print("%-6s %s" % (statuses[index] if index < len(statuses) else "?", line[:150]))
            print("=== console\n" + text + "=== hostfw\n" + errors)
        failures += hostfw_harness.missing_in_order(text, case.expect, step_past=False)
        failures += hostfw_harness.file_failures(root, case.files, separator="\\")
        after = snapshot(root)
        if not case.writes:
            for name in sorted(set(before) | set(after)):
                if before.get(name, b"") is None:
                    continue
                if before.get(name) != after.get(name):
                    failures.append("file changed: %s" % name)
        outside = set(os.listdir(tmp)) - {"fs", "keys", "vars", "vars.lock", "Shell.efi"}
        failures += ["file written outside the volume: %s" % name for name in sorted(outside)]
        if failures:
            print("\n".join(failures))
            print("console (last 40 lines):\n" + "\n".join(line[:200] for line in text.split("\n")[-40:]))
            print("hostfw:\n" + "\n".join(errors.splitlines()[-30:]))
            return 1
        return 0


def main():
    return hostfw_harness.main(CASES, run, extra=[("--show", {"action": "store_true"})])


if __name__ == "__main__":
    sys.exit(main())
