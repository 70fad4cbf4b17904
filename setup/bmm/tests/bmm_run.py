#!/usr/bin/env python3
"""Scripted key sessions of the Boot Maintenance Manager: hostfw boots like a firmware (the setup
browser, the display engine and Talvane from its images directory), keys are typed from the front
page on, and the final screen and the variable file (decoded record by record) are checked. A case
is a sequence of runs over one variable file.

    bmm_run.py --hostfw HOSTFW --list        names of the cases
    bmm_run.py --hostfw HOSTFW CASE          runs one case; exit 0 pass, 1 fail, 77 skipped
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

UP, DOWN, ENTER, ESC, F10 = "\x1b[A", "\x1b[B", "\r", "\x1b", "\x1b[21~"
GLOBAL = bytes.fromhex("61dfe48bca93d211aa0d00e098032b8c")
# From the front page into the Boot Maintenance Manager (its fourth line).
BMM = DOWN * 3 + ENTER
SAVE = F10 + "Y"
# Console Options, then COM Attribute Setup Page, then the first terminal.
FIRST_TERMINAL = DOWN * 2 + ENTER + DOWN * 5 + ENTER + ENTER


def variables(path):
    """{name: (attributes, data)} of the variable file (records: name size, data size, name, GUID,
    attributes, data, CRC)."""
    result = {}
    try:
        blob = open(path, "rb").read()
    except OSError:
        return result
    position = 0
    while position + 8 <= len(blob):
        name_size, data_size = struct.unpack_from("<II", blob, position)
        start = position + 8
        end = start + name_size + 16 + 4 + data_size + 4
        if name_size == 0 or end > len(blob):
            break
        name = blob[start:start + name_size].decode("utf-16-le").rstrip("\0")
        guid = blob[start + name_size:start + name_size + 16]
        attributes, = struct.unpack_from("<I", blob, start + name_size + 16)
        data = blob[start + name_size + 20:start + name_size + 20 + data_size]
        if guid == GLOBAL:
            result[name] = (attributes, data)
        position = end
    return result


def uart_nodes(path_bytes):
    """(baud, data bits, parity, stop bits) of every UART node of a device path."""
    nodes, position = [], 0
    while position + 4 <= len(path_bytes):
        kind, sub, length = path_bytes[position], path_bytes[position + 1], struct.unpack_from("<H", path_bytes, position + 2)[0]
        if length < 4:
            break
        if kind == 3 and sub == 14 and length >= 19:
            nodes.append((struct.unpack_from("<Q", path_bytes, position + 8)[0],) + tuple(path_bytes[position + 16:position + 19]))
        position += length
    return nodes


def check_in_order(text, wanted):
    problems, position = [], 0
    for want in wanted:
        found = text.find(want, position)
        if found < 0:
            problems.append(f"missing{' after offset %d' % position if position else ''}: {want!r}")
        else:
            position = found + len(want)
    return problems


PAGE_DRIVERS = ("SetupBrowser", "Kelvath", "Lumbrin")


def run(hostfw, tmp, keys, extra=(), output=None):
    paths = {name: os.path.join(tmp, name) for name in ("keys", "screen.txt", "vars.bin", "debug.log")}
    with open(paths["keys"], "wb") as out:
        out.write(keys.encode("utf-8"))
    # The drivers the pages need, no more: the others' own variable writes would count among
    # --vars-refuse-write's and slow every run down.
    images = os.path.join(os.path.dirname(os.path.abspath(hostfw)), "..", "images")
    drivers = [argument for name in PAGE_DRIVERS for argument in ("--driver", os.path.join(images, name + ".efi"))]
    command = [hostfw, "--clock", "virtual", "--mode", "80x25", "--fs", os.path.join(tmp, "fs"), "--vars",
               paths["vars.bin"], "--keys", paths["keys"], "--screen", paths["screen.txt"], "--debug-log",
               paths["debug.log"]] + drivers + list(extra)
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=60)
    except subprocess.TimeoutExpired:
        return None, ["hostfw did not end"]
    if output is not None:
        output.append(done.stdout.decode("utf-8", errors="replace"))
    screen = open(paths["screen.txt"], encoding="utf-8", errors="replace").read()
    log = open(paths["debug.log"], encoding="utf-8", errors="replace").read()
    problems = []
    if done.returncode != 0:
        problems.append(f"hostfw ended with {done.returncode}: {log[-300:]}")
    if "ASSERT" in log:
        problems.append("an assertion on the debug log")
    return screen, problems


def case_main_page(hostfw, tmp):
    screen, problems = run(hostfw, tmp, BMM)
    return problems + check_in_order(screen or "", ["Boot Maintenance Manager", "Boot Options", "Driver Options",
                                                   "Console Options", "Boot From File", "Boot Next Value", "<NONE>",
                                                   "Auto Boot Time-out", "[5]"])


def case_timeout_only(hostfw, tmp):
    _, problems = run(hostfw, tmp, BMM)
    before = variables(os.path.join(tmp, "vars.bin"))
    _, more = run(hostfw, tmp, BMM + DOWN * 5 + ENTER + "7" + ENTER + SAVE)
    problems += more
    after = variables(os.path.join(tmp, "vars.bin"))
    if after.get("Timeout", (0, b""))[1] != b"\x07\x00":
        problems.append(f"Timeout is {after.get('Timeout')}")
    changed = sorted(name for name in set(before) | set(after) if name != "Timeout" and before.get(name) != after.get(name))
    if changed:
        problems.append(f"written besides Timeout: {changed}")
    # The page shows the saved time-out (the PCD token backed by Timeout) at the next start.
    screen, more = run(hostfw, tmp, BMM)
    return problems + more + check_in_order(screen or "", ["Auto Boot Time-out", "[7]"])


def case_terminal_baud_rate(hostfw, tmp):
    # 115200 is the first row: one Down gives 57600.
    _, problems = run(hostfw, tmp, BMM + FIRST_TERMINAL + ENTER + DOWN + ENTER + SAVE)
    found = variables(os.path.join(tmp, "vars.bin"))
    for name in ("ConIn", "ConOut", "ErrOut"):
        nodes = uart_nodes(found.get(name, (0, b""))[1])
        if not nodes or nodes[0][0] != 57600:
            problems.append(f"{name}: UART nodes {nodes}")
    screen, more = run(hostfw, tmp, BMM + FIRST_TERMINAL)
    return problems + more + check_in_order(screen or "", ["Set COM Baud Rate", "<57600>", "<8>", "<None>", "<One>",
                                                          "<VT_100>"])


def case_order_page(hostfw, tmp):
    screen, problems = run(hostfw, tmp, BMM + ENTER + DOWN * 3 + ENTER)
    return problems + check_in_order(screen or "", ["Change Boot Order", "Change the order", "UEFI Shell",
                                                   "Commit Changes and Exit", "Discard Changes and Exit"])


def case_discard_keeps_options(hostfw, tmp):
    # Delete Boot Option: tick the first of the two boxes, then "Discard Changes and Exit" (past
    # the second box and "Commit Changes and Exit"); then the same with the commit.
    _, problems = run(hostfw, tmp, BMM + ENTER + DOWN * 2 + ENTER + " " + DOWN * 3 + ENTER)
    found = variables(os.path.join(tmp, "vars.bin"))
    if "Boot0000" not in found:
        problems.append("Boot0000 was deleted by a discard")
    _, more = run(hostfw, tmp, BMM + ENTER + DOWN * 2 + ENTER + " " + DOWN * 2 + ENTER)
    found = variables(os.path.join(tmp, "vars.bin"))
    order = found.get("BootOrder", (0, b""))[1]
    numbers = [struct.unpack_from("<H", order, i)[0] for i in range(0, len(order), 2)]
    # (hostfw makes its shell option again at each boot, outside BootOrder.)
    if 0 in numbers or not all(f"Boot{n:04X}" in found for n in numbers):
        problems.append(f"after the commit: BootOrder {numbers}, variables {sorted(found)}")
    return problems + more


def case_console_pages(hostfw, tmp):
    screen, problems = run(hostfw, tmp, BMM + DOWN * 2 + ENTER + DOWN * 2 + ENTER)
    # The terminal's own device is chosen, the first port's terminal too, the second's not.
    return problems + check_in_order(screen or "", ["Console Output Device Select", "[X]", "[X]", "/Serial(0x0)",
                                                   "[ ]", "/Serial(0x1)", "Commit Changes and Exit"])


SWEEP_WRITES = range(1, 41)   # the writes refused in turn (--writes FIRST-LAST: a part of them)


def case_refused_write_sweep(hostfw, tmp):
    """Every write of a session that deletes an option, reorders, changes the time-out and a
    terminal is refused in turn (one per run, from a fresh variable file): whatever failed, BootOrder
    names only options that exist and every console variable is still there."""
    keys = (BMM + DOWN * 5 + ENTER + "9" + ENTER + SAVE + UP * 5 + ENTER + DOWN * 2 + ENTER + " " + DOWN * 2 + ENTER +
            DOWN * 2 + ENTER + FIRST_TERMINAL + ENTER + DOWN + ENTER + SAVE)
    problems = []
    vars_file = os.path.join(tmp, "vars.bin")
    for nth in SWEEP_WRITES:
        if os.path.exists(vars_file):
            os.remove(vars_file)
        screen, more = run(hostfw, tmp, keys, ["--vars-refuse-write", str(nth)])
        problems += [f"write {nth} refused: {problem}" for problem in more
                     if "ended with" not in problem or "ended with 3" in problem]
        found = variables(vars_file)
        order = found.get("BootOrder", (0, b""))[1]
        numbers = [struct.unpack_from("<H", order, i)[0] for i in range(0, len(order) - 1, 2)]
        missing = [n for n in numbers if f"Boot{n:04X}" not in found]
        if missing:
            problems.append(f"write {nth} refused: BootOrder names missing options {missing}")
        for name in ("ConIn", "ConOut", "ErrOut"):
            if name not in found:
                problems.append(f"write {nth} refused: {name} is gone")
    return problems


def case_add_through_file_explorer_and_boot(hostfw, tmp):
    """Boot Options, Add Boot Option: the volume, the EFI folder (below the new-file and
    new-folder entries and a blank line), the application (below them, "." and ".."), a
    description, commit; then the Boot Manager boots the new option."""
    application = os.path.join(os.path.dirname(os.path.abspath(hostfw)), "..", "images", "BootTargetApp.efi")
    os.makedirs(os.path.join(tmp, "fs", "EFI"), exist_ok=True)
    with open(application, "rb") as source, open(os.path.join(tmp, "fs", "EFI", "App.efi"), "wb") as target:
        target.write(source.read())
    keys = (BMM + ENTER + DOWN + ENTER + ENTER + DOWN * 3 + ENTER + DOWN * 5 + ENTER + ENTER + "My App" + ENTER +
            DOWN * 2 + ENTER)
    screen, problems = run(hostfw, tmp, keys)
    problems += check_in_order(screen or "", ["Boot Options", "Add Boot Option"])
    found = variables(os.path.join(tmp, "vars.bin"))
    order = found.get("BootOrder", (0, b""))[1]
    numbers = [struct.unpack_from("<H", order, i)[0] for i in range(0, len(order) - 1, 2)]
    added = [n for n in numbers if "My App".encode("utf-16-le") in found.get(f"Boot{n:04X}", (0, b""))[1]]
    if len(added) != 1 or added[0] != numbers[-1]:
        return problems + [f"no new last option 'My App' in BootOrder {numbers}"]
    attributes, data = found[f"Boot{added[0]:04X}"]
    if struct.unpack_from("<I", data, 0)[0] != 1 or "\\EFI\\App.efi".encode("utf-16-le") not in data:
        problems.append(f"Boot{added[0]:04X} holds {data!r}")
    # The Boot Manager lists it last: the front page's second line, then the last option.
    output = []
    _, more = run(hostfw, tmp, DOWN * 2 + ENTER + UP + ENTER, output=output)
    if f"BootTargetApp ran as Boot{added[0]:04x}" not in output[0]:
        problems.append("the new option did not boot: " + output[0][-400:])
    return problems + more


CASES = {
    "add-through-file-explorer-and-boot": case_add_through_file_explorer_and_boot,
    "refused-write-sweep": case_refused_write_sweep,
    "main-page": case_main_page,
    "timeout-only-change": case_timeout_only,
    "terminal-baud-rate": case_terminal_baud_rate,
    "boot-order-page": case_order_page,
    "delete-then-discard": case_discard_keeps_options,
    "console-output-page": case_console_pages,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hostfw", required=True)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--writes", help="FIRST-LAST: the writes the sweep refuses (default 1-40)")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    if args.writes:
        global SWEEP_WRITES
        first, _, last = args.writes.partition("-")
        SWEEP_WRITES = range(int(first), int(last or first) + 1)
    if args.list:
        print("\n".join(CASES))
        return 0
    images = os.path.join(os.path.dirname(os.path.abspath(args.hostfw)), "..", "images")
    missing = [name for name in ("SetupBrowser", "Lumbrin", "Talvane", "Shell")
               if not os.path.exists(os.path.join(images, name + ".efi"))]
    if missing:
        print(f"SKIP: not built: {' '.join(missing)}")
        return 77
    if args.case not in CASES:
        print(f"unknown case {args.case}", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="bmm-run-") as tmp:
        os.makedirs(os.path.join(tmp, "fs"))
        problems = CASES[args.case](args.hostfw, tmp)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
