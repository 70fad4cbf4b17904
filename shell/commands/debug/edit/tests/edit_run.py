#!/usr/bin/env python3
"""Scripted key sessions of the edit command: hostfw runs Shell.efi on a small volume, keys are
typed into the editor and the files left on the volume and the final screen are checked.

    edit_run.py --hostfw HOSTFW --shell SHELL --list     names of the cases
    edit_run.py --hostfw HOSTFW --shell SHELL CASE       runs one case; exit 0 pass, 1 fail
"""

import os
import re
import shutil
import stat
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../../tests/harness"))
import hostfw_harness  # noqa: E402

# Terminal sequences of the keys the editor uses.
F1, F2, F3, F4, F5, F6, F7, F8, F9 = "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~", "\x1b[18~", \
    "\x1b[19~", "\x1b[20~"
F11 = "\x1b[23~"
UP, DOWN, RIGHT, LEFT, HOME, END, DELETE = "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[H", "\x1b[F", "\x1b[3~"
CTRL = {letter: chr(ord(letter) - ord("a") + 1) for letter in "abcdefghijklmnopqrstuvwxyz"}


def click(column, row):
    """A terminal's left click (press and release) on a 1-based cell, in the SGR form."""
    return "\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (column, row, column, row)


def move(dx, dy, buttons="-"):
    """The key script's pointer movement in counts (a cell is 50 at resolution = screen size)."""
    return "\x1b_pointer %d %d %s\x1b\\" % (dx, dy, buttons)


def u16(text):
    return "\ufeff".encode("utf-16-le") + text.encode("utf-16-le")


class Case:
    def __init__(self, name, keys, before=None, after=None, screen=(), absent=(), readonly=(), stop=False, rows=None,
                 mode="80x25", options=()):
        self.name = name
        self.keys = keys              # typed after "fs0:\r"; "exit\r" follows
        self.before = before or {}    # files on the volume at start
        self.after = after or {}      # name -> bytes expected afterwards (None: must not exist)
        self.screen = screen          # texts the console shows, in order
        self.absent = absent          # texts the console must not show
        self.readonly = readonly      # files made read-only on the host
        self.stop = stop              # the keys end inside the editor: the final screen is checked
        self.rows = rows or {}        # with stop: 0-based screen row -> (column, exact text there)
        self.mode = mode              # the console's size
        self.options = options        # more hostfw options


def edit(name, keys, quit_keys=F3):
    return "edit %s\r%s%s" % (name, keys, quit_keys)


CASES = [
    # Reading keeps every line end kind; saving writes them back byte for byte.
    Case("save-lf", edit("a.txt", "Q" + F2 + "\r"), {"a.txt": b"abc\nxyz\n"}, {"a.txt": b"Qabc\nxyz\n"},
         ["3 Lines Read"]),
    Case("save-crlf", edit("a.txt", DOWN + END + "!" + F2 + "\r"), {"a.txt": b"abc\r\nxyz\r\n"},
         {"a.txt": b"abc\r\nxyz!\r\n"}),
    Case("save-mixed-ends", edit("a.txt", "-" + F2 + "\r"), {"a.txt": b"a\n\rb\r\rc"},
         {"a.txt": b"-a\n\rb\r\rc"}, ["4 Lines Read"]),
    Case("save-crlf-only", edit("a.txt", F2 + "\r"), {"a.txt": b"\r\n"}, {"a.txt": b"\r\n"}, ["2 Lines Read"]),
    Case("save-unicode", edit("u.txt", END + "s" + F2 + "\r"), {"u.txt": u16("tag\r\nline")},
         {"u.txt": u16("tags\r\nline")}, ["UNICODE"]),
    Case("empty-file", edit("e.txt", "hi" + F2 + "\r"), {"e.txt": b""}, {"e.txt": b"hi"}, ["0 Lines Read", "ASCII"]),
    Case("odd-tagged-file", "edit t.txt\r", {"t.txt": b"\xff\xfea"}, {"t.txt": b"\xff\xfea"},
         ["edit: File Format Wrong"]),
    # Ctrl-T turns an ASCII file into UCS-2 and the save writes the tag.
    Case("file-type-switch", edit("a.txt", CTRL["t"] + F2 + "\r"), {"a.txt": b"ab\r\n"},
         {"a.txt": u16("ab\r\n")}),
    # Quitting without saving keeps the file as it was; another key repeats the question.
    Case("quit-without-save", edit("a.txt", "junk" + F3 + "n", quit_keys=""), {"a.txt": b"keep\r\n"},
         {"a.txt": b"keep\r\n"}),
    Case("quit-question", "edit a.txt\rz" + F3 + "x", {"a.txt": b"a"}, {"a.txt": b"a"},
         ["File modified. Save (Yes/No/Cancel) ?"], stop=True),
    Case("quit-asks-again", edit("a.txt", "z" + F3 + "x" + "y", quit_keys=""), {"a.txt": b"a"},
         {"a.txt": b"za"}),
    # A new name leaves nothing on disk until saved; a new file's lines end in CR LF.
    Case("new-file-not-created", edit("new.txt", "", quit_keys=F3), after={"new.txt": None}, screen=["UNICODE"]),
    Case("no-argument", "edit\r", {"NewFile0.txt": b"taken"}, {"NewFile1.txt": None},
         rows={0: (0, "UEFI EDIT NewFile1.txt                UNICODE")}, stop=True),
    Case("new-file-saved", edit("new.txt", "one\rtwo" + F2 + "\r"), after={"new.txt": u16("one\r\ntwo")}),
    # Editing: backspace joins lines, delete at the very end changes nothing.
    Case("backspace-joins", edit("a.txt", DOWN + "\x7f" + F2 + "\r"), {"a.txt": b"ab\ncd"}, {"a.txt": b"abcd"}),
    Case("delete-at-end", edit("a.txt", DOWN + END + DELETE, quit_keys=F3), {"a.txt": b"ab\ncd"},
         {"a.txt": b"ab\ncd"}, absent=["Modified"]),
    Case("enter-splits", edit("a.txt", RIGHT + "\r" + F2 + "\r"), {"a.txt": b"ab\n"}, {"a.txt": b"a\nb\n"}),
    # Replace all "a" by "ba" on "xa" gives "xba"; search reports a miss.
    Case("replace-all", edit("a.txt", F5 + "a\rba\ra" + F2 + "\r"), {"a.txt": b"xa"}, {"a.txt": b"xba"}),
    Case("replace-one-by-one", edit("a.txt", F5 + "a\rb\r" + "yy" + "yn" + F2 + "\r"), {"a.txt": b"xaya"},
         {"a.txt": b"xbyb"}),
    Case("replace-empty-all", edit("a.txt", F5 + "ab\r\ra" + F2 + "\r"), {"a.txt": b"abcab\nab"},
         {"a.txt": b"c\n"}),
    # Open another file; a failed open keeps the current one.
    Case("open-other", "edit a.txt\r" + F8 + "b.txt\r", {"a.txt": b"a", "b.txt": b"bee"},
         rows={0: (0, "UEFI EDIT b.txt"), 1: (0, "bee")}, stop=True),
    Case("open-directory", "edit a.txt\r" + F8 + "dir\r", {"a.txt": b"a"},
         rows={0: (0, "UEFI EDIT a.txt"), 1: (0, "a"), 24: (0, " 1,1       Directory Can Not Be Edited")}, stop=True),
    Case("cut-only-line", edit("a.txt", F6 + F7 + F7 + F2 + "\r"), {"a.txt": b"one"}, {"a.txt": b"one\r\none\r\n"}),
    Case("search-miss", "edit a.txt\r" + DOWN + F4 + "top\r", {"a.txt": b"top\nbottom"},
         screen=["Search String Not Found"], stop=True),
    Case("search-next", "edit a.txt\r" + F4 + "o\r" + "y" + "n", {"a.txt": b"top\nbottom"},
         screen=[" 2,2 "], stop=True),
    # Cut the first line, paste it twice below the second.
    Case("cut-paste", edit("a.txt", F6 + DOWN + F7 + F7 + F2 + "\r"), {"a.txt": b"1\r\n2\r\n3\r\n"},
         {"a.txt": b"2\r\n1\r\n1\r\n3\r\n"}),
    Case("go-to-line", edit("a.txt", F1 + "3\r" + "#" + F1 + "0\r" + F2 + "\r"), {"a.txt": b"a\nb\nc\n"},
         {"a.txt": b"a\nb\n#c\n"}),
    Case("go-to-line-hex", "edit a.txt\r" + F1 + "1A\r", {"a.txt": b"x\n" * 30}, screen=[" 26,1 "], stop=True),
    Case("go-to-no-line", "edit a.txt\r" + F1 + "5\r", {"a.txt": b"x\n"}, screen=["No Such Line"], stop=True),
    Case("unknown-function-key", "edit a.txt\r" + F11, {"a.txt": b"a"}, screen=["Unknown Command"], stop=True),
    Case("unknown-escape", "edit a.txt\r\x1b\x1b", {"a.txt": b"a"}, screen=["Unknown Command"], stop=True),
    # Save under another, existing name asks first; "no" writes nothing.
    Case("save-as-existing-no", edit("a.txt", F2 + "b.txt\rn"), {"a.txt": b"a", "b.txt": b"b"},
         {"a.txt": b"a", "b.txt": b"b"}),
    Case("save-as-question", "edit a.txt\r" + F2 + "b.txt\r", {"a.txt": b"a", "b.txt": b"b"},
         screen=["File exists. Overwrite (Yes/No/Cancel) ?"], stop=True),
    Case("save-as-existing-yes", edit("a.txt", F2 + "b.txt\ry"), {"a.txt": b"a", "b.txt": b"b"},
         {"a.txt": b"a", "b.txt": b"a"}),
    # Saving onto a read-only file is refused and keeps it.
    Case("save-read-only", edit("a.txt", "x" + F2 + "\r", quit_keys=F3), {"a.txt": b"old\r\n"},
         {"a.txt": b"old\r\n"}, readonly=["a.txt"]),
    Case("type-read-only", "edit a.txt\rx", {"a.txt": b"old\r\n"}, {"a.txt": b"old\r\n"},
         ["ReadOnly", "Read Only File Can Not Be Modified"], readonly=["a.txt"], stop=True),
    # A save the volume refuses creates nothing and keeps the old file.
    Case("save-read-only-volume", "edit a.txt\r" + F2 + "b.txt\r", {"a.txt": b"old\r\n"},
         {"a.txt": b"old\r\n", "b.txt": None}, ["Create File Failed"], readonly=["."], stop=True),
    # A volume that refuses renames (as U-Boot's FAT does): the save writes the file in place,
    # grown or cut to its new size, and leaves no side file.
    Case("save-no-rename-longer", edit("a.txt", "new " + F2 + "\r"), {"a.txt": b"old\r\n"},
         {"a.txt": b"new old\r\n", "EditSave0.tmp": None, "EditSave1.tmp": None}, ["2 Lines Read"],
         absent=["Write File Failed"], options=("--fs-no-rename",)),
    Case("save-no-rename-shorter", edit("a.txt", CTRL["k"] + F2 + "\r"), {"a.txt": b"a long first line\r\nlast"},
         {"a.txt": b"last", "EditSave0.tmp": None}, absent=["Write File Failed"], options=("--fs-no-rename",)),
    # The help screen hides the text, beside its lines and below them on a tall screen.
    Case("help-tall-screen", "edit a.txt\r" + CTRL["e"], {"a.txt": "".join("text line %d\r\n" % n for n in range(60)).encode()},
         stop=True, mode="100x40",
         rows={1: (0, "Help")}, absent=["text line"]),
    # A save into a sub-directory replaces the file there and leaves no side file.
    Case("save-in-directory", edit("sub\\a.txt", "n" + F2 + "\r"), {"sub/a.txt": b"old"}, {"sub/a.txt": b"nold"}),
    # The title bar's name field is 23 columns: a 20-character name in full, 21 cut to 17 and "...".
    Case("title-20", "edit abcdefghijklmnop.txt\r", {"abcdefghijklmnop.txt": b"x"},
         rows={0: (0, "UEFI EDIT abcdefghijklmnop.txt        ASCII                ")}, stop=True),
    Case("title-21", "edit abcdefghijklmnopq.txt\rz", {"abcdefghijklmnopq.txt": b"x"},
         rows={0: (0, "UEFI EDIT abcdefghijklmnopq...        ASCII                Modified")}, stop=True),
    # Status bar: position at column 1, the message after it, the mode field at column 59.
    Case("status-fields", "edit a.txt\r" + DOWN + RIGHT + "\x1b[2~", {"a.txt": b"ab\ncd"},
         rows={24: (0, " 2,2       "), 23: (0, " " * 79)}, screen=["|OVR|   Help: Ctrl-E"], stop=True),
    Case("status-mode-column", "edit a.txt\r", {"a.txt": b"ab"},
         rows={24: (59, "|INS|   Help: Ctrl-E")}, stop=True),
    # A '%' shows as itself; a long line scrolls sideways with the cursor held on column 80.
    Case("percent-shown", "edit a.txt\r", {"a.txt": b"100%N done"}, rows={1: (0, "100%N done")}, stop=True),
    Case("scroll-sideways", "edit a.txt\r" + END, {"a.txt": b"0123456789" * 10},
         rows={1: (0, "123456789" + "0123456789" * 7 + " "), 24: (0, " 1,101 ")}, stop=True),
    Case("scroll-down", "edit a.txt\r" + DOWN * 23, {"a.txt": "".join("l%d\n" % n for n in range(1, 40)).encode()},
         rows={1: (0, "l2 "), 22: (0, "l23 "), 23: (0, "l24 "), 24: (0, " 24,1 ")}, stop=True),
    # Command-line errors and a directory.
    Case("too-many-arguments", "edit a b\r", screen=["edit: Too many arguments."]),
    Case("directory", "edit dir\r", screen=["edit: Directory Can Not Be Edited"]),
    Case("help-screen", "edit a.txt\r" + CTRL["e"] + "x", {"a.txt": b"a"}, {},
         ["Ctrl-G        F1             Go To Line", "Use Ctrl-W to exit this help"], stop=True),
    # On a short screen the help stops above the last row: nothing scrolls the title away.
    Case("help-short-screen", "edit a.txt\r" + CTRL["e"] + "x", {"a.txt": b"a"}, {}, stop=True, mode="80x12",
         rows={0: (0, "UEFI EDIT"), 10: (0, "Ctrl-K        F6             Cut Line")}),
    Case("help-leaves", edit("a.txt", CTRL["e"] + "x" + CTRL["w"] + "y" + F2 + "\r"), {"a.txt": b"a"},
         {"a.txt": b"ya"}),
    # Ctrl-S saves: the console's Ctrl+S hold leaves the key to the editor.
    Case("control-s-saves", edit("a.txt", "x" + CTRL["s"] + "\r"), {"a.txt": b"a\n"}, {"a.txt": b"xa\n"},
         ["2 Lines Wrote"]),
    # A click puts the cursor on the character under the pointer; right of a line's end, one past
    # it; below the last line, on the last line; on the title or status row, on the nearest text row.
    Case("click-on-text", edit("a.txt", click(4, 3) + "X" + F2 + "\r"), {"a.txt": b"abcdef\nsecond\n"},
         {"a.txt": b"abcdef\nsecXond\n"}),
    Case("click-shows-position", "edit a.txt\r" + click(4, 3), {"a.txt": b"abcdef\nsecond\n"},
         rows={24: (0, " 2,4 ")}, stop=True),
    Case("click-past-line-end", edit("a.txt", click(40, 2) + "Y" + F2 + "\r"), {"a.txt": b"ab\ncd"},
         {"a.txt": b"abY\ncd"}),
    Case("click-below-last-line", edit("a.txt", click(2, 20) + "Z" + F2 + "\r"), {"a.txt": b"ab\ncd"},
         {"a.txt": b"ab\ncZd"}),
    Case("click-title-and-status-rows", "edit a.txt\r" + click(3, 1) + "<" + click(1, 25) + ">",
         {"a.txt": "".join("%02d\n" % n for n in range(1, 40)).encode()},
         rows={1: (0, "01<"), 23: (0, ">23"), 24: (0, " 23,2 ")}, stop=True),
    # With the view scrolled sideways (character 41 in screen column 1), a click on column 5 of a
    # long line is character 45; on a shorter line, one past its end.
    Case("click-scrolled-sideways", edit("a.txt", END + click(5, 2) + "Z" + F2 + "\r"),
         {"a.txt": b"x" * 119 + b"\nab"}, {"a.txt": b"x" * 44 + b"Z" + b"x" * 75 + b"\nab"}),
    Case("click-scrolled-short-line", edit("a.txt", END + click(5, 3) + "Q" + F2 + "\r"),
         {"a.txt": b"x" * 119 + b"\nab"}, {"a.txt": b"x" * 119 + b"\nabQ"}),
    # Movement smaller than a cell adds up: two moves of 30 counts make one column (a column is
    # 50 counts at hostfw's resolution), and a press clicks where the pointer is. Huge movements
    # stop at the screen's edges.
    Case("pointer-movement-adds-up", edit("a.txt", move(30, 0) + move(30, 0) + move(0, 50, "L") + move(0, 0) + "M" +
                                          F2 + "\r"),
         {"a.txt": b"abc\ndef"}, {"a.txt": b"abc\ndMef"}),
    Case("pointer-movement-stays-on-screen", edit("a.txt", move(-5000, -5000) + move(0, 0, "L") + "<" +
                                                  move(99999, 99999, "L") + ">" + F2 + "\r"),
         {"a.txt": b"ab\ncd"}, {"a.txt": b"<ab\ncd>"}),
    # Reports that are malformed or cut short type nothing.
    Case("malformed-reports-type-nothing",
         edit("a.txt", "\x1b[<0;5;3;9M\x1b[<99999999;1;1M\x1b[<64;1;1M\x1b_pointer x\x1b\\\x1b[M\x01" + "Z" + F2 + "\r"),
         {"a.txt": b"abc"}, {"a.txt": b"Zabc"}),
]


def run(case, options):
    with hostfw_harness.scratch("edit-run") as tmp:
        root = os.path.join(tmp, "fs")
        os.makedirs(os.path.join(root, "dir"))
        for name, data in case.before.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "wb") as out:
                out.write(data)
        for name in case.readonly:
            mode = stat.S_IRUSR | (stat.S_IXUSR if os.path.isdir(os.path.join(root, name)) else 0)
            os.chmod(os.path.join(root, name), mode)
        image = os.path.join(root, "Shell.efi")
        shutil.copy(options.shell, image)
        keys = hostfw_harness.write_keys(os.path.join(tmp, "keys"), "fs0:\r" + case.keys + ("" if case.stop else "exit\r"))
        screen = os.path.join(tmp, "screen")
        command = hostfw_harness.hostfw_command(options.hostfw, image, root, keys=keys, screen=screen, mode=case.mode,
                                                options=case.options, image_args=["-nostartup", "-noversion"])
        result = hostfw_harness.run(command, timeout=100)
        if result is None:
            print("hostfw did not end (hang)")
            return 1
        # The console stream without escape sequences and blanks: the renderer skips cells that
        # do not change, so only the letters of a message are sure to be there.
        text = re.sub(r"\x1b(\[[0-9;?]*[A-Za-z]|O[A-Za-z])", "", result.stdout.decode("utf-8", errors="replace"))
        plain = re.sub(r"\s+", "", text)
        errors = result.stderr.decode(errors="replace")
        failures = []
        if result.returncode != 0:
            failures.append("hostfw ended with %d" % result.returncode)
        if case.stop:
            # The machine stops inside the editor; what the last screen shows is checked.
            with open(screen, errors="replace") as source:
                shown = source.read()
            plain = re.sub(r"\s+", "", shown)
            lines = shown.split("\n")
            for row, (column, want) in case.rows.items():
                # The screen file drops trailing blanks.
                got = lines[row][column:column + len(want)] if row < len(lines) else ""
                if got.rstrip() != want.rstrip():
                    failures.append("row %d column %d shows %r, expected %r" % (row, column, got, want))
        else:
            failures += [line for line in errors.splitlines() if "leak: Shell" in line]
        failures += [line for line in errors.splitlines() if "fatal" in line.lower()]
        position = 0
        for want in case.screen:
            want = re.sub(r"\s+", "", want)
            found = plain.find(want, position)
            if found < 0:
                failures.append("missing (in order) %r" % want)
            else:
                position = found + len(want)
        failures += ["unexpected %r" % want for want in case.absent if re.sub(r"\s+", "", want) in plain]
        for name in case.readonly:
            os.chmod(os.path.join(root, name), stat.S_IRWXU)
        failures += hostfw_harness.file_failures(root, case.after)
        known = set(case.before) | set(case.after) | {"Shell.efi", "dir"}
        left = sorted(os.path.relpath(os.path.join(top, name), root) for top, _, names in os.walk(root)
                      for name in names if os.path.relpath(os.path.join(top, name), root) not in known)
        if left:
            failures.append("files left behind: %s" % left)
        if failures:
            print("\n".join(failures))
            if os.path.exists(screen):
                with open(screen, errors="replace") as source:
                    print("final screen:\n" + source.read())
            print("hostfw:\n" + "\n".join(errors.splitlines()[-10:]))
            return 1
        return 0


def main():
    return hostfw_harness.main(CASES, run)


if __name__ == "__main__":
    sys.exit(main())
