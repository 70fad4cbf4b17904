#!/usr/bin/env python3
"""Seeded random key storms against the edit and hexedit commands: hostfw runs Shell.efi with
"-exit" and a script that starts the editor on a small volume (hexedit also on disk blocks or RAM),
a random run of keys and pointer reports is typed, then the editor is left without saving. A storm
fails when hostfw crashes, a sanitizer reports, the run hangs, the editor is still running when
the keys end, memory is leaked, a file no key names is touched, or (family "keep", which types no
key that can save) a file or the disk image changed or a new file appeared.

    key_storm.py --hostfw HOSTFW --shell SHELL --editor edit --family keep --seeds 1-20 [--jobs N]
    key_storm.py ... --keys-of SEED     prints the setting and keys of one storm (for a reproducer)
    key_storm.py ... --keys FILE        types the keys of FILE in the setting of the first --seeds

Family "any" also types the save, quit and open keys, so its own files may change.
"""

import argparse
import concurrent.futures
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile

F_KEYS = ["\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~",
          "\x1b[21~", "\x1b[23~", "\x1b[24~"]
MOVES = {"up": "\x1b[A", "down": "\x1b[B", "right": "\x1b[C", "left": "\x1b[D", "home": "\x1b[H", "end": "\x1b[F",
         "pgup": "\x1b[5~", "pgdn": "\x1b[6~", "ins": "\x1b[2~", "del": "\x1b[3~"}
ESC, BACKSPACE, ENTER, TAB = "\x1b", "\x7f", "\r", "\t"


def ctrl(letter):
    return chr(ord(letter) - ord("a") + 1)


# Keys that can write a file or memory (directly, or by a "save?" question a later "y" answers).
SAVING = {
    "edit": {ctrl("s"), ctrl("q"), ctrl("o"), F_KEYS[1], F_KEYS[2], F_KEYS[7]},
    "hexedit": {ctrl("s"), ctrl("q"), ctrl("o"), ctrl("i"), ctrl("m"), TAB, ENTER, "\n", F_KEYS[1], F_KEYS[2],
                F_KEYS[7], F_KEYS[8], F_KEYS[9]},
}

# Leaves any prompt (Esc), the help screen (Ctrl-W), then the editor, answering "no" to saving.
# Once the editor ends the shell ends too, and the rest is never read.
LEAVE = (ESC + ESC + ESC + ctrl("w") + ctrl("q") + "n") * 3

SCREENS = [(80, 25), (40, 10), (200, 60), (20, 5), (81, 24), (132, 43)]


def u16(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


FILES = {
    "empty": b"",
    "one-byte": b"x",
    "line-ends": b"a\r\nb\nc\rd\n\r\r\n\n",
    "ucs2": u16("ab\r\ncd\r\n\u00e9\u4e2d"),
    "long-lines": b"\r\n".join(bytes(chr(65 + n), "ascii") * (230 + 7 * n) for n in range(3)),
    "binary": bytes(range(256)) + b"\x00\xff\xfe",
    "odd-tag": b"\xff\xfea",
    "read-only": b"ro\r\nline\r\n",   # made read-only on the host
    "many-lines": b"".join(b"%d\t%s\n" % (n, b"w" * (n * 7 % 90)) for n in range(90)),
}


DISK = bytes(range(256)) * 64


def click(rng, columns, rows):
    # Mostly on screen, sometimes off it or malformed; press and release in the SGR form.
    column = rng.choice([rng.randint(1, columns), rng.randint(0, columns + 5), 99999])
    row = rng.choice([rng.randint(1, rows), rng.randint(0, rows + 5), 0])
    button = rng.choice([0, 0, 0, 1, 2, 32, 64])
    return "\x1b[<%d;%d;%dM\x1b[<%d;%d;%dm" % (button, column, row, button, column, row)


def pointer(rng):
    span = rng.choice([10, 100, 1000, 999999])
    buttons = rng.choice(["-", "-", "L", "R", "LR"])
    return "\x1b_pointer %d %d %s\x1b\\" % (rng.randint(-span, span), rng.randint(-span, span), buttons)


def text(rng, size):
    return "".join(rng.choice("ab0F9 .%\\:*\u00e9\u4e2d") for _ in range(size))


def macro(rng, editor):
    """A run of keys that reaches deeper: a command with an answer, a repeated edit."""
    number = rng.choice(["0", "1", "2", "3", "9", "10", "1F", "FFFF", "FFFFFFFF", "FFFFFFFFFFFFFFFFFFFF", "-1", "x"])
    name = rng.choice(["other.txt", "f.txt", "F.TXT", "dir", "new.txt", "a:b", "sub\\x.txt", "..", " ", "*",
                       "fs9:\\n.txt", "x" * 120])
    if editor == "edit":
        runs = [F_KEYS[0] + number + ENTER, ctrl("g") + number + ENTER,
                F_KEYS[3] + text(rng, rng.randint(0, 45)) + ENTER + "y" * rng.randint(0, 30) + "n",
                F_KEYS[4] + text(rng, rng.randint(0, 3)) + ENTER + text(rng, rng.randint(0, 45)) + ENTER +
                "".join(rng.choice("ynac") for _ in range(rng.randint(0, 20))),
                ctrl("k") * rng.randint(1, 40), ctrl("u") * rng.randint(1, 40), F_KEYS[5] * rng.randint(1, 10) +
                F_KEYS[6] * rng.randint(1, 10), ctrl("t") * rng.randint(1, 3), ENTER * rng.randint(5, 70),
                text(rng, rng.randint(50, 400)), MOVES["del"] * rng.randint(5, 80), BACKSPACE * rng.randint(5, 80),
                MOVES["pgdn"] * rng.randint(1, 5) + MOVES["end"] + MOVES["right"] * 3,
                F_KEYS[1] + name + ENTER + rng.choice("yncx"), F_KEYS[7] + name + ENTER,
                F_KEYS[2] + rng.choice("yncx"), F_KEYS[7] + rng.choice("yn") + name + ENTER]
    else:
        runs = [F_KEYS[0] + number + ENTER, F_KEYS[3] + F_KEYS[0] + number + ENTER + F_KEYS[4],
                F_KEYS[3] + MOVES["down"] * rng.randint(0, 30) + F_KEYS[4] + rng.choice([F_KEYS[5], ctrl("x")]),
                F_KEYS[6] * rng.randint(1, 10), ctrl("v") * rng.randint(1, 10),
                "".join(rng.choice("0123456789abcdefABCDEFxz") for _ in range(rng.randint(10, 300))),
                MOVES["del"] * rng.randint(5, 80), BACKSPACE * rng.randint(5, 80),
                MOVES["pgdn"] * rng.randint(1, 5) + MOVES["end"] + MOVES["right"] * 3 + "7",
                F_KEYS[1] + name + ENTER + rng.choice("yncx"), F_KEYS[7] + rng.choice("yn") + name + ENTER,
                F_KEYS[8] + rng.choice("yn") + rng.choice(["blk0", "x", "fs0"]) + ENTER + number + ENTER + number +
                ENTER,
                F_KEYS[9] + rng.choice("yn") + number + ENTER + number + ENTER,
                F_KEYS[2] + rng.choice("yncx")]
    return rng.choice(runs)


def storm_keys(rng, editor, family, columns, rows, count):
    saving = SAVING[editor] if family == "keep" else set()
    pool = []
    for _ in range(count):
        kind = rng.random()
        if kind < 0.04:
            run = macro(rng, editor)
            if saving and any(key in run for key in saving if len(key) > 1 or key in (ctrl("s"), ctrl("q"))):
                continue
            if saving and editor == "hexedit" and ENTER in run:
                continue
            pool.append(run)
            continue
        if kind < 0.35:
            key = rng.choice("abcxyzYNnyac0123456789ABCDEF%\\/.:* ~")
        elif kind < 0.40:
            # Wide and odd characters, bytes that are not UTF-8 (surrogate-escaped), NUL, Ctrl-\ to Ctrl-_.
            key = rng.choice(["\u00e9", "\u4e2d", "\uff21", "\u20ac", "\ufeff", "\uffff", "\U0001f600", "\udcff",
                              "\udce4\udcb8", "\x00", "\x1c", "\x1d", "\x1e", "\x1f", "\u0085", "\u2028"])
        elif kind < 0.52:
            key = ctrl(rng.choice("abcdefghijklmnopqrstuvwxyz"))
        elif kind < 0.64:
            key = rng.choice(F_KEYS)
        elif kind < 0.82:
            key = rng.choice(list(MOVES.values()))
        elif kind < 0.88:
            key = rng.choice([BACKSPACE, ENTER, ENTER, ESC, TAB, "\n"])
        elif kind < 0.91:
            # Keys with modifiers: Ctrl/Shift/Alt arrows and function keys.
            key = "\x1b[1;%d%s" % (rng.choice([2, 3, 5, 6]), rng.choice("ABCDHFPQRS"))
        elif kind < 0.96:
            key = click(rng, columns, rows)
        else:
            key = pointer(rng)
        if key in saving or (key.startswith("\x1b[1;") and key[-1] in "PQRS" and saving):
            continue
        # A lone Esc before '[', 'O' or '_' would start a sequence the storm did not choose.
        if pool and pool[-1] == ESC and key[0] in "[O_":
            continue
        pool.append(key)
    return "".join(pool)


def setting(seed, editor, family):
    """The screen, file and keys of storm SEED."""
    rng = random.Random("%s-%s-%d" % (editor, family, seed))
    columns, rows = rng.choice(SCREENS)
    # hexedit also edits disk blocks, and (when no key can save) the first bytes of the machine's RAM.
    sources = ["disk"] + (["memory"] if family == "keep" else []) if editor == "hexedit" else []
    name = rng.choice(sorted(FILES) + sources)
    keys = storm_keys(rng, editor, family, columns, rows, rng.choice([20, 60, 150, 400, 1500]))
    return columns, rows, name, keys


def read(path):
    """The bytes of a regular file, None when there is none."""
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as source:
        return source.read()


def run(hostfw, shell, editor, family, columns, rows, name, keys, timeout):
    """Runs one storm; returns a list of failures (empty: passed)."""
    tmp = tempfile.mkdtemp(prefix="key-storm-%d-" % os.getpid())
    try:
        root = os.path.join(tmp, "fs")
        os.makedirs(os.path.join(root, "dir"))
        # No key names this file: whatever was saved, it stays.
        with open(os.path.join(root, "dir", "keep.txt"), "wb") as out:
            out.write(b"kept")
        before = {"f.txt": FILES.get(name, b"x"), "other.txt": b"other\r\n"}
        for file, data in before.items():
            with open(os.path.join(root, file), "wb") as out:
                out.write(data)
        if name == "read-only":
            os.chmod(os.path.join(root, "f.txt"), stat.S_IRUSR)
        image = os.path.join(root, "Shell.efi")
        shutil.copy(shell, image)
        # hexedit needs a current directory: a script sets it and starts the editor.
        # The "disk" setting edits two blocks of this image instead of the file.
        disk = os.path.join(tmp, "disk.img")
        with open(disk, "wb") as out:
            out.write(DISK)
        with open(os.path.join(root, "storm.nsh"), "w") as out:
            target = {"disk": "-d blk0 1 2", "memory": "-m 40000000 100"}.get(name, "f.txt")
            out.write("fs0:\r\n%s %s\r\n" % (editor, target))
        keys_path = os.path.join(tmp, "keys")
        with open(keys_path, "wb") as out:
            out.write((keys + LEAVE).encode("utf-8", errors="surrogateescape"))
        args = [hostfw, "--verbose", "--no-drivers", "--clock", "virtual", "--strict", "--no-reboot", "--mode",
                "%dx%d" % (columns, rows), "--fs", root, "--disk", disk, "--keys", keys_path, "--screen", os.path.join(tmp, "screen"),
                image, "-nostartup", "-noversion", "-exit", "fs0:\\storm.nsh"]
        try:
            result = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    timeout=timeout)
        except subprocess.TimeoutExpired:
            return ["hang: no end within %d s" % timeout]
        if os.path.exists(os.path.join(root, "f.txt")):
            os.chmod(os.path.join(root, "f.txt"), stat.S_IRUSR | stat.S_IWUSR)
        errors = result.stderr.decode(errors="replace")
        failures = []
        if result.returncode != 0:
            failures.append("hostfw ended with %d" % result.returncode)
        for line in errors.splitlines():
            if ("AddressSanitizer" in line or "runtime error" in line or "LeakSanitizer" in line or "fatal" in line.lower()
                    or "leak: Shell" in line):
                failures.append(line)
            elif "in use at exit" in line and "editor still running" not in failures:
                failures.append("editor still running")
        if read(os.path.join(root, "dir", "keep.txt")) != b"kept":
            failures.append("dir\\keep.txt lost or changed")
        if family == "keep":
            if read(disk) != DISK:
                failures.append("disk image changed")
            for file, data in before.items():
                now = read(os.path.join(root, file))
                if now != data:
                    failures.append("%s %s" % (file, "lost" if now is None else "changed"))
            left = sorted(os.path.relpath(os.path.join(top, file), root) for top, _, files in os.walk(root)
                          for file in files)
            ours = {"Shell.efi", "storm.nsh", os.path.join("dir", "keep.txt")}
            new = [file for file in left if file not in before and file not in ours]
            if new:
                failures.append("new files: %s" % new)
        if failures:
            failures.append("last hostfw lines:\n" + "\n".join(errors.splitlines()[-15:]))
        return failures
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def seeds_of(text):
    seeds = []
    for part in text.split(","):
        if "-" in part:
            low, high = part.split("-")
            seeds += range(int(low), int(high) + 1)
        else:
            seeds.append(int(part))
    return seeds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hostfw", required=True)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--editor", choices=["edit", "hexedit"], required=True)
    parser.add_argument("--family", choices=["keep", "any"], required=True)
    parser.add_argument("--seeds", default="1-10")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--timeout", type=int, default=30)
    parser.add_argument("--keys-of", type=int)
    parser.add_argument("--keys")
    options = parser.parse_args()
    if options.keys_of is not None:
        columns, rows, name, keys = setting(options.keys_of, options.editor, options.family)
        print("%dx%d %s %r" % (columns, rows, name, keys))
        return 0
    seeds = seeds_of(options.seeds)
    if options.keys is not None:
        columns, rows, name, _ = setting(seeds[0], options.editor, options.family)
        with open(options.keys, encoding="utf-8", errors="surrogateescape") as source:
            keys = source.read()
        failures = run(options.hostfw, options.shell, options.editor, options.family, columns, rows, name, keys,
                       options.timeout)
        print("\n".join(failures) or "passed")
        return 1 if failures else 0

    def one(seed):
        columns, rows, name, keys = setting(seed, options.editor, options.family)
        return seed, columns, rows, name, run(options.hostfw, options.shell, options.editor, options.family, columns,
                                              rows, name, keys, options.timeout)

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for seed, columns, rows, name, failures in pool.map(one, seeds):
            if failures:
                failed += 1
                print("seed %d (%dx%d, %s):\n  %s" % (seed, columns, rows, name, "\n  ".join(failures)), flush=True)
    print("%d of %d storms failed" % (failed, len(seeds)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
