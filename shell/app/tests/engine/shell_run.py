#!/usr/bin/env python3
"""hostfw runs Shell.efi from a small file system with scripted keys and the virtual clock; the
console text, the files left and hostfw's exit and leak report are checked.

    shell_run.py --hostfw HOSTFW --shell SHELL --list     names of the cases
    shell_run.py --hostfw HOSTFW --shell SHELL --app APP CASE   runs one case; exit 0 pass, 1 fail

APP is TableCheckApp, copied to the volume with TestExitApp (from the shell's folder).
"""

import os
import random
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../tests/harness"))
import hostfw_harness  # noqa: E402

ESC = "\x1b\x1b"
NOT_FOUND = "'%s' is not recognized as an internal or external command, operable program, or script file."


def script(*lines):
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


# Files of every case's volume (FS0:); the shell image is copied beside them.
FILES = {
    "args.nsh": script("@echo -off", "echo 0=%0", "echo 1=%1 2=%2 3=%3", "echo 9=%9 10=%10"),
    "echoed.nsh": script("echo first", "@echo quiet", "echo last"),
    "silent.nsh": script("@echo -off", "echo one", ":label", "  # only a comment", "echo two"),
    "fails.nsh": script("@echo -off", "# comment", "echo x > a.txt > b.txt", "echo never"),
    "outer.nsh": script("@echo -off", "echo outer %1", "inner.nsh deep", "echo outer again"),
    "inner.nsh": script("echo inner %1 of %0"),
    "exits.nsh": script("@echo -off", "echo before", "exit /b 5", "echo after"),
    "my file.nsh": script("echo blank name %1"),
    "grow.nsh": script("echo " + "%1" * 3000, "echo after growing"),
    "long.nsh": script("@echo -off", *["echo line %d" % index for index in range(5000)], "echo long end"),
    "ascii.txt": b"plain\r\n",
    "keep.txt": b"keep\r\n",
    "self.nsh": script("@echo -off", "self.nsh x%1"),
    "badpipe.nsh": script("@echo -off", "echo hi |", "echo never"),
    "gotofails.nsh": script("@echo -off", "goto nowhere"),
    "callsfailing.nsh": script("@echo -off", "gotofails.nsh", "echo [%lasterror%]"),
    "baddrive.nsh": script("@echo -off", "fs9:", "echo still running %lasterror%"),
    "c2.txt": b"second\r\n",
    "pipe-unknown.nsh": script("@echo -off", "echo hi | nothere", "echo never"),
    "quotes.nsh": script("@echo -off", 'echo "a # b" # c', 'echo "odd', "echo never"),
    "unicode.txt": "\ufefftagged\r\n".encode("utf-16-le"),
}


def cut_line(prefix, name):
    """A line that, cut at 7,999 characters, would end in keep.txt instead of name."""
    return prefix + " " * (7999 - len(prefix) - len("keep.txt")) + name


FILES["cut-rm.nsh"] = script("@echo -off", cut_line("rm -q ", "keep.txt.bak"), "echo never")
FILES["cut-redirect.nsh"] = script("@echo -off", cut_line("echo lost > ", "keep.txt.new"), "echo never")


class Case:
    def __init__(self, name, keys, expect=(), absent=(), args=("-nostartup", "-noversion"), files=None,
                 code=0, startup=None, via="keys", dirs=(), setup=None, read_only=None):
        self.name = name
        self.keys = keys          # typed at the prompt (the run ends when they are used up)
        self.expect = expect      # texts that must appear in the console, in this order
        self.absent = absent      # texts that must not appear
        self.args = list(args)
        self.files = files or {}  # name -> bytes expected on the volume (None: must not exist)
        self.code = code          # hostfw's exit status
        self.startup = startup    # startup.nsh of the volume, or None
        self.via = via            # "keys" (--keys, read as the shell asks) or "stdin" (as typed)
        self.dirs = dirs          # names that must be directories on the volume afterwards
        self.setup = setup        # callable (volume directory) preparing more files
        self.read_only = read_only  # files of a second volume (FS1:), read-only, or None


def undeletable_tree(root):
    """t holds a file and t\\sub, which holds a file and a link to nowhere: the link is not listed,
    so sub cannot be deleted."""
    os.makedirs(os.path.join(root, "t", "sub"))
    for name in ("t/a.txt", "t/sub/b.txt"):
        open(os.path.join(root, name), "wb").close()
    os.symlink("/nonexistent", os.path.join(root, "t", "sub", "dangling"))


def redirect_case(name, line, message):
    return Case(name, "fs0:\r%s\rexit\r" % line, [message], absent=["hi\n"])


CASES = [
    Case("banner", "exit\r", ["UEFI Interactive Shell v2.2\nCorvel\nUEFI v2.70 (hostfw, 0x00010000)\nMapping table\n",
                               "FS0: Alias(s):HD0a65535a1:\n", "\nShell> "],
         args=["-nostartup"]),
    Case("banner-nomap", "exit\r", ["UEFI Interactive Shell v2.2\nCorvel\nUEFI v2.70 (hostfw, 0x00010000)\nShell> "],
         absent=["Mapping table"], args=["-nostartup", "-nomap"]),
    Case("noversion", "exit\r", ["Shell> "], absent=["UEFI Interactive Shell"]),
    Case("bad-switch", "", ["The argument '-bogus' is incorrect."], absent=["UEFI Interactive", "Shell>"],
         args=["-bogus"], code=1),
    Case("unknown-command", "nothere a b\recho %lasterror%\rexit\r",
         [NOT_FOUND % "nothere", "\n0xe\n"]),
    # A current directory whose mapping is removed is forgotten after that line (echo, which
    # removes nothing, is not followed by a check).
    Case("current-directory-gone", "fs0:\rmkdir sub\rcd sub\recho [%cwd%]\rmap -d fs0:\recho [%cwd%]\rexit\r",
         ["\n[FS0:\\sub]\n", "map -d fs0:\nShell> echo [%cwd%]\n[]\n"]),
    Case("comments", "echo a^#b # gone\recho c#d\r   # only a comment\rexit\r",
         ["echo a^#b # gone\na#b\n", "echo c#d\nc\n", "   # only a comment\nShell> exit"]),
    Case("variables",
         "echo %uefishellsupport%\recho ^%uefishellsupport%\recho [%undefined%]\recho \"%undefined%\"\r"
         "echo %1abc% 100%\recho \"a%b\"c%\rexit\r",
         ["\n3\n", "\n%uefishellsupport%\n", "\n[]\n", 'echo "%undefined%"\n\n', "\n%1abc% 100%\n",
          'echo "a%b"c%\na%bc%\n']),
    # Each reference expands once, from the line as typed: a value holding '%' neither pairs with
    # the next reference nor is expanded again.
    Case("lasterror-at-start", "echo [%lasterror%]\rexit\r", ["\n[0x0]\n"]),
    Case("variables-once", "set -v v ^%x\recho [%v%] [%lasterror%] [%undefined%]\rset -v y ^%v^%\recho [%y%]\rexit\r",
         ["\n[%x] [0x0] []\n", "\n[%v%]\n"]),
    # echo parses its options (any case, -b of every command); "^-" makes an argument text.
    Case("echo-options", "echo -z\recho ^-z a^-b\recho -b hello\recho -5 x\recho -OFF\recho\recho -On\recho\r"
         "echo a^#b \"^-q\"\rexit\r",
         ["echo: Unknown flag - '-z'", "\n-z a-b\n", "\nhello\n", "\n-5 x\n", "Echo is off.", "Echo is on.",
          "\na#b -q\n"], absent=["\n-b hello", "-OFF\n\n"]),
    Case("help-switch", "nothere -?\recho a-?\rexit\r", ["No help could be found for command 'nothere'.", "\na-?\n"]),
    Case("map-change", "fs0:\rfs9:\rfs0:x:\rexit\r",
         ["FS0:\\> ", "'fs9:' is not a valid mapping.", NOT_FOUND % "fs0:x:"]),
    Case("redirect-files",
         "fs0:\recho hi > u.txt\recho more >> u.txt\recho hi >a a.txt\recho plus >>a a.txt\recho x > NUL\r"
         "echo hi >glued.txt\recho a > cut.txt b\recho \"a > b\"\rexit\r",
         ["hi >glued.txt\n", "a > b\n"],
         files={"u.txt": "\ufeffhi\r\nmore\r\n".encode("utf-16-le"), "a.txt": b"hi\r\nplus\r\n",
                "cut.txt": "\ufeffa\r\n".encode("utf-16-le"), "NUL": None, "glued.txt": None}),
    redirect_case("redirect-twice", "echo hi > a.txt > b.txt", "Redundant redirection specified."),
    redirect_case("redirect-two-files", "echo hi > a.txt >> b.txt", "Unable to redirect file."),
    redirect_case("redirect-same-name", "echo hi > A.TXT 2> a.txt", "Unable to redirect file."),
    redirect_case("redirect-append-unicode-to-ascii", "echo hi >> ascii.txt", "Unable to redirect file."),
    redirect_case("redirect-append-ascii-to-unicode", "echo hi >>a unicode.txt", "Unable to redirect file."),
    redirect_case("redirect-missing-input-variable", "echo hi <v missing", "Unable to redirect file."),
    redirect_case("redirect-file-and-variable", "echo hi > a.txt >v v", "Unable to redirect file."),
    Case("redirect-variables", "echo one >v out\recho [%out%]\recho two >>v out\recho [%out%]\rexit\r",
         ["\n[one]\n", "\n[onetwo]\n"]),
    Case("pipes", "echo a | echo b\recho a |a echo c\r| echo b\recho a |\recho a | nothere\recho a^|b\r"
         "echo \"a|b\"\recho %lasterror%\rexit\r",
         ["\nb\n", "\nc\n", "Invalid use of pipe (|).", "Invalid use of pipe (|).", NOT_FOUND % "nothere",
          "\na|b\n", "\na|b\n", "\n0xe\n"], absent=["\na\n"]),
    Case("console-swapped", "fs0:\rcheck\rcheck > c.txt\recho piped text | check stdin\r"
         "check stderr oops 2> e.txt\recho after\rcheck\rexit\r",
         ["check\ncrc ok\n", "check > c.txt\nFS0:\\> ", "stdin: piped text\n", "echo after\nafter\n",
          "check\ncrc ok\n"], absent=["crc bad", "oops\n"],
         files={"c.txt": "\ufeffcrc ok\r\n".encode("utf-16-le"), "e.txt": "\ufeffoops".encode("utf-16-le")}),
    Case("script-arguments", "fs0:\rargs.nsh one \"two words\" 3 4 5 6 7 8 9 ten eleven\rargs.nsh solo\rexit\r",
         ["0=FS0:\\args.nsh", "1=one 2=two words 3=3", "9=9 10=one0", "1=solo 2= 3=\n9= 10=solo0"]),
    Case("script-echo", "fs0:\rechoed.nsh\rsilent.nsh\rexit\r",
         ["FS0:\\> echo first\nfirst\nquiet\nFS0:\\> echo last\nlast\n", "one\ntwo\n"],
         absent=["echo one", "label"]),
    Case("script-error-line", "fs0:\rfails.nsh\rexit\r",
         ["Redundant redirection specified.\nScript Error Status: Not Found (line number 3)"], absent=["never"]),
    Case("script-nested", "fs0:\router.nsh top\rexit\r",
         ["outer top\n", "inner deep of FS0:\\inner.nsh\n", "outer again\n"]),
    Case("script-break", "fs0:\rlong.nsh\r\x13\x03echo after break\rexit\r", ["FS0:\\> echo after break\nafter break\n"],
         absent=["long end"], via="stdin"),
    Case("script-exit", "fs0:\rexits.nsh\recho %lasterror%\rexit\r", ["before\n", "\n0x5\n"], absent=["after"]),
    Case("script-line-too-long", "fs0:\rgrow.nsh abcdefghij\recho %lasterror%\rexit\r",
         ["Script Error Status: Buffer Too Small (line number 1)"], absent=["after growing"]),
    # A line longer than the buffer is refused, never run cut to a shorter command.
    Case("script-line-over-buffer", "fs0:\rcut-rm.nsh\rcut-redirect.nsh\rexit\r",
         ["Script Error Status: Buffer Too Small (line number 2)"] * 2, absent=["never"],
         files={"keep.txt": b"keep\r\n"}),
    # A directory is no redirection target, empty or not, for any output stream.
    Case("redirect-directory", "fs0:\rmkdir e\recho hi > e\recho hi 2> e\recho hi >> e\recho hi >a e\r"
         "echo [%lasterror%]\rexit\r", ["Unable to redirect file."] * 4 + ["\n[0x0]\n"], dirs=["e"]),
    # A '#' between quotes is text; a line with a quote never closed is an error of the line.
    Case("quotes", "fs0:\rquotes.nsh\recho \"x y\recho %lasterror%\rexit\r",
         ["\na # b\n", "Script Error Status: Invalid Parameter (line number 3)",
          "Command Error Status: Invalid Parameter", "\n0x2\n"], absent=["never", "\nx y\n"]),
    # Scripts and aliases that run themselves stop at a bound, and say so.
    Case("nesting-bound", "fs0:\rself.nsh\recho [%lasterror%]\ralias loop \"echo x | loop\"\rloop\recho done\rexit\r",
         ["Command lines nested too deeply (more than 64 levels", "Script Error Status: Aborted (line number",
          "\n[0x15]\n", "Command lines nested too deeply", "\ndone\n"]),
    # A pipeline refused as a whole ends a script with the error report of its line.
    Case("script-pipe-refused", "fs0:\rbadpipe.nsh\rpipe-unknown.nsh\rexit\r",
         ["Invalid use of pipe (|).\nScript Error Status: Invalid Parameter (line number 2)",
          NOT_FOUND % "nothere" + "\nScript Error Status: Not Found (line number 2)"], absent=["never"]),
    # rm of a tree it can only partly delete says what was left and why.
    Case("rm-partial", "fs0:\rrm -q t\recho [%lasterror%]\rexit\r",
         ["rm: 'FS0:\\t\\sub' was not deleted: Warning Delete Failure\n"
          "rm: 'FS0:\\t' was kept: not all of its entries could be deleted\n", "\n[0xf]\n"],
         setup=undeletable_tree, dirs=["t/sub"], files={"t/a.txt": None, "t/sub/b.txt": None}),
    # Failures name their real cause.
    Case("read-only-volume", "fs1:\rtouch f.txt\recho [%lasterror%]\rsetsize 10 f.txt\recho x >> f.txt\r"
         "echo x > f.txt\rmkdir f.txt\rexit\r",
         ["touch: Cannot open file - 'f.txt': Write Protected", "\n[0x8]\n",
          "Unable to open file on 'f.txt' with: Write Protected.",
          "Unable to redirect file.\nCommand Error Status: Write Protected",
          "Unable to redirect file.\nCommand Error Status: Write Protected",
          "'f.txt' is a file: no directory can be made there."], read_only={"f.txt": b"x\r\n"}),
    Case("same-file-and-file-in-the-way", "fs0:\rmv ascii.txt ascii.txt\rmv ascii.txt ASCII.TXT\rmkdir ascii.txt\r"
         "mkdir ascii.txt\\sub\rexit\r",
         ["mv: The source and destination are the same.", "mv: The source and destination are the same.",
          "'ascii.txt' is a file: no directory can be made there.",
          "'FS0:\\ascii.txt' is a file: no directory can be made there."],
         absent=["into itself", "already exists"], files={"ascii.txt": b"plain\r\n"}),
    # "\\" is the root of the volume from any folder.
    Case("ls-root-from-subfolder", "fs0:\rmkdir sub\rcd sub\rls \\\rexit\r",
         ["FS0:\\sub\\> ls \\\nDirectory of: FS0:\\\n", " ascii.txt\n", " sub\n"]),
    # The caller of a script that ended in an error sees it in lasterror.
    Case("nested-script-error", "fs0:\rcallsfailing.nsh\rexit\r",
         ["Script Error Status: Aborted (line number 2)\n[0x15]\n"]),
    # -section takes the words after it; a last one that names a command is the command.
    Case("help-section-command", "help -section NAME ls\rexit\r",
         ["help -section NAME ls\nLists the contents of a directory or file information.\nShell> "],
         absent=["Help usage"]),
    # Declining the overwrite copies nothing and says no "ok".
    Case("cp-declined", "fs0:\rcp ascii.txt c2.txt\rn\rexit\r", ["Overwrite? Yes, No, All, Cancel n"],
         absent=["[ok]"], files={"c2.txt": b"second\r\n"}),
    # A drive change that fails is a failing command: the script goes on.
    Case("script-bad-drive", "fs0:\rbaddrive.nsh\rexit\r",
         ["'fs9:' is not a valid mapping.\nstill running 0xe\n"]),
    Case("exit-script-only-at-prompt", "exit /b 4\recho still here\rexit\r", [], absent=["still here"]),
    Case("pipe-expands-once", "echo a | echo ^%uefishellsupport% %uefishellsupport%\rexit\r",
         ["\n%uefishellsupport% 3\n"]),
    Case("application-status", "fs0:\rTestExitApp -status 800000000000000E -return\recho %lasterror%\r"
         "TestExitApp -status 0 -return\recho %lasterror%\rexit\r", ["\n0xe\n", "\n0x0\n"],
         absent=["Error Status"]),
    Case("start-file-application-failure", "", [], absent=["Shell>"], code=1,
         args=["-noversion", "-exit", "fs0:\\TestExitApp.efi", "-status", "800000000000000E", "-return"]),
    Case("start-file-exit", "", ["outer arg\n", "outer again\n"], absent=["Shell>"],
         args=["-noversion", "-exit", "fs0:\\outer.nsh", "arg"]),
    Case("no-console-in", "", ["from startup\n"], absent=["startup\nShell>"], args=["-noversion", "-noconsolein", "-delay", "1"],
         startup=script("echo from startup")),
    Case("delay-then-start-file", "", ["outer x\n"], absent=["Press ESC", "Shell>"],
         args=["-noversion", "-exit", "-delay", "fs0:\\outer.nsh", "x"]),
    Case("start-file-with-blank", "", ["blank name two words\n"], absent=["words\nShell>"],
         args=["-noversion", "-exit", "fs0:\\my file.nsh", "two words"]),
    Case("countdown-escape", ESC + "exit\r", ["Press ESC in 3 seconds to skip startup.nsh or any other key"],
         absent=["from startup"], args=["-noversion", "-delay", "3"], startup=script("echo from startup")),
    Case("countdown-key", "xexit\r", ["in 5 seconds", "from startup\n"], args=["-noversion"],
         startup=script("echo from startup")),
    # Without a startup.nsh there is nothing to skip: the prompt comes at once.
    Case("no-startup-script-no-countdown", "exit\r", ["Shell>"], absent=["Press ESC", "seconds to skip"],
         args=["-noversion"]),
    Case("no-interrupt", "exit\r", ["from startup\n"], absent=["Press ESC"], args=["-noversion", "-nointerrupt"],
         startup=script("echo from startup")),
    Case("startup-switch", "exit\r", ["from startup\n"], absent=["outer"],
         args=["-noversion", "-nointerrupt", "-startup", "fs0:\\outer.nsh"], startup=script("echo from startup")),
]


def random_lines(count, seed=1601, prompt=False):
    """Command lines mixing quotes, %, ^, #, |, the redirection operators and unknown words."""
    pieces = ["exit /b"] if not prompt else []
    pieces += ["echo", "nothere", "a", "\"q s\"", "\"", "%", "%path%", "%x%", "^", "^%", "#", "^#", "|", "|a",
              ">", ">>", ">a", ">v", "2>", "<", "<a", "<v", "1>>v", "NUL", "f.txt", "v", "fs0:", "%1", "-?",
              "^|", "100%"]
    generator = random.Random(seed)
    return [" ".join(generator.choice(pieces) for _ in range(generator.randint(1, 8))) for _ in range(count)]


def check_random(root):
    """Redirection may make files of any name on the volume, and nowhere else."""
    outside = set(os.listdir(os.path.dirname(root))) - {"fs", "keys"}
    return ["file written outside the volume: %r" % name for name in sorted(outside)]


# In three parts that run side by side: a script of 3,000 lines, then twice 750 typed lines.
for part in (1, 2, 3):
    CASES.append(Case("random-lines-%d" % part, "fs0:\rrandom.nsh\rexit\r", ["random done"]))

# Debug1 commands on the machine's PCI bus (the built-in topology): in a script mm prints only
# the value; pci lists the four functions.
FILES["mm.nsh"] = script("@echo -off", "mm 00010000 -pci -w 2", "echo mm done")
CASES.append(Case("mm-script", "fs0:\rmm.nsh\rexit\r", ["\n0x1F0A\n", "mm done"], absent=["PCI  0x"]))
CASES.append(Case("pci-list", "pci\rexit\r",
                  ["   Seg  Bus  Dev  Func\n   ---  ---  ---  ----\n", "00   00   01    00 ==> Bridge Device",
                   "00   00   02    01 ==> ", "00   01   00    00 ==> Mass Storage Controller"]))


def run(case, options):
    with hostfw_harness.scratch("shell-run") as tmp:
        root = os.path.join(tmp, "fs")
        os.makedirs(root)
        for name, data in FILES.items():
            with open(os.path.join(root, name), "wb") as out:
                out.write(data)
        if case.setup is not None:
            case.setup(root)
        if case.startup is not None:
            with open(os.path.join(root, "startup.nsh"), "wb") as out:
                out.write(case.startup)
        if case.name.startswith("random-lines-"):
            # A failed line ends a script, so most lines are typed at the prompt.
            part = int(case.name[-1])
            with open(os.path.join(root, "random.nsh"), "wb") as out:
                out.write(script("@echo -off", *(random_lines(3000) if part == 1 else [])))
            typed = random_lines(1500, seed=1602, prompt=True)
            typed = [] if part == 1 else typed[:750] if part == 2 else typed[750:]
            case.keys = "fs0:\rrandom.nsh\r" + "".join(line + "\r" for line in typed) + "echo random done\rexit\r"
        shutil.copy(os.path.join(os.path.dirname(options.shell), "TestExitApp.efi"), root)
        if options.app:
            shutil.copy(options.app, os.path.join(root, "check.efi"))
        image = os.path.join(root, "Shell.efi")
        shutil.copy(options.shell, image)
        keys = hostfw_harness.write_keys(os.path.join(tmp, "keys"), case.keys)
        more_volumes = []
        if case.read_only is not None:
            second = os.path.join(tmp, "ro")
            os.makedirs(second)
            for name, data in case.read_only.items():
                with open(os.path.join(second, name), "wb") as out:
                    out.write(data)
            os.chmod(second, 0o555)   # no write bits: hostfw serves a read-only volume
            more_volumes.append(second)
        command = hostfw_harness.hostfw_command(options.hostfw, image, root, more_volumes=more_volumes,
                                                keys=keys if case.via == "keys" else None, image_args=case.args)
        typed = case.keys.encode("utf-8") if case.via == "stdin" else None
        result = hostfw_harness.run(command, typed=typed, timeout=240)
        if result is None:
            print("hostfw did not end (hang)")
            return 1
        text = hostfw_harness.console_text(result.stdout)
        errors = result.stderr.decode(errors="replace")
        failures = []
        if result.returncode != case.code:
            failures.append("hostfw ended with %d, expected %d" % (result.returncode, case.code))
        failures += hostfw_harness.missing_in_order(text, case.expect)
        failures += ["unexpected %r" % text_ for text_ in case.absent if text_ in text]
        failures += hostfw_harness.report_lines(errors)
        failures += hostfw_harness.file_failures(root, case.files)
        failures += hostfw_harness.directory_failures(root, case.dirs)
        if case.name.startswith("random-lines-"):
            failures += check_random(root)
        if failures:
            print("\n".join(failures))
            print("console (last 60 lines):\n" + "\n".join(text.split("\n")[-60:]))
            print("hostfw:\n" + "\n".join(errors.splitlines()[-20:]))
            return 1
        return 0


def main():
    return hostfw_harness.main(CASES, run, images=("--shell", "--app"))


if __name__ == "__main__":
    sys.exit(main())
