#!/usr/bin/env python3
"""Speed figures of the shell on hostfw (printed, never a pass or fail): start-up against /bin/true
and a trivial image (medians of interleaved runs, with the ratios), start to the first prompt
(-nostartup -nomap), scripts of N and 10*N lines with their time ratio, echo of N lines redirected
to a file, non-volatile set of N/10 and N variables with a --vars file (the ratio), and type and comp
of a large file against reading it on the host.

    bench-shell.py --build HOST_BUILD [--lines N] [--rounds R]
CI=true shortens the run (N = 1,000, one round).
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from BenchTiming import run_seconds  # noqa: E402


def run_shell(build, root, args, keys, options=()):
    keys_file = os.path.join(root, "..", "keys")
    with open(keys_file, "wb") as out:
        out.write(keys.encode("ascii"))
    command = [os.path.join(build, "bin", "hostfw"), "--no-drivers", "--clock", "virtual", "--mode", "80x25",
               "--fs", root, "--keys", keys_file] + list(options) + [os.path.join(build, "images", "Shell.efi")] + args
    return run_seconds(command, 3600)


def seconds(command):
    return run_seconds(command, 600)


def start_up(build, root, rounds):
    """Medians of /bin/true, hostfw with its default drivers running an image that returns at once,
    and the same hostfw starting the shell to its prompt and leaving; the runs interleaved so that
    the machine's load falls on all three alike."""
    keys = os.path.join(root, "..", "start-keys")
    with open(keys, "wb") as out:
        out.write(b"exit\r")
    hostfw = os.path.join(build, "bin", "hostfw")
    commands = {
        "true": ["/bin/true"],
        "trivial": [hostfw, "--clock", "virtual", os.path.join(build, "images", "TestExitApp.efi"), "-return"],
        "shell": [hostfw, "--clock", "virtual", "--fs", root, "--keys", keys,
                  os.path.join(build, "images", "Shell.efi"), "-nostartup", "-nomap"],
    }
    times = {name: [] for name in commands}
    for _ in range(rounds):
        for name, command in commands.items():
            times[name].append(seconds(command))
    return {name: statistics.median(values) for name, values in times.items()}


def write_script(path, lines):
    with open(path, "wb") as out:
        out.write(b"@echo -off\r\n" + b"".join(line.encode("ascii") + b"\r\n" for line in lines))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--lines", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=5)
    options = parser.parse_args()
    if os.environ.get("CI") == "true":
        options.lines, options.rounds = 1000, 1
    tmp = tempfile.mkdtemp(prefix="bench-shell-")
    try:
        root = os.path.join(tmp, "fs")
        os.makedirs(root)
        start = start_up(options.build, root, 11 if os.environ.get("CI") == "true" else 41)
        print(f"start-up: /bin/true {start['true'] * 1000:.2f} ms, hostfw with a trivial image "
              f"{start['trivial'] * 1000:.2f} ms, the shell to its prompt {start['shell'] * 1000:.2f} ms (medians)")
        print(f"ratio trivial image / /bin/true: {start['trivial'] / start['true']:.1f}; "
              f"ratio shell / trivial image: {start['shell'] / start['trivial']:.1f}")
        starts = [run_shell(options.build, root, ["-nostartup", "-nomap"], "exit\r") for _ in range(options.rounds)]
        print(f"shell start to prompt and exit: {statistics.median(starts) * 1000:.1f} ms (median of {options.rounds})")

        figures = {}
        for count in (options.lines, options.lines * 10):
            write_script(os.path.join(root, "lines.nsh"), ["echo %d > NUL" % index for index in range(count)])
            figures[count] = run_shell(options.build, root, ["-nostartup", "-noversion", "-exit", "fs0:\\lines.nsh"], "")
            print(f"script of {count} lines: {figures[count]:.2f} s")
        small, large = options.lines, options.lines * 10
        print(f"ratio {large}/{small} lines: {figures[large] / figures[small]:.1f} (10 is linear)")

        write_script(os.path.join(root, "echo.nsh"),
                     ["fs0:"] + ["echo line %d >> out.txt" % index for index in range(options.lines)])
        seconds = run_shell(options.build, root, ["-nostartup", "-noversion", "-exit", "fs0:\\echo.nsh"], "")
        size = os.path.getsize(os.path.join(root, "out.txt")) if os.path.exists(os.path.join(root, "out.txt")) else 0
        print(f"echo of {options.lines} lines appended to a file: {seconds:.2f} s ({size} bytes)")

        # Non-volatile set: each one a change of the --vars file.
        vars_file = os.path.join(tmp, "vars.bin")
        set_times = {}
        # The time of a run with an empty script is taken off: what is left is the sets.
        write_script(os.path.join(root, "set.nsh"), [])
        empty = min(run_shell(options.build, root, ["-nostartup", "-noversion", "-exit", "fs0:\\set.nsh"], "",
                              options=["--vars", vars_file]) for _ in range(3))
        # setvar writes the firmware's store alone; set also the shell's own variables, which every
        # line's expansion goes through.
        commands = {
            "setvar -nv": lambda index: "setvar v%d -guid 1b2c3d4e-0000-4000-8000-00000000abcd -nv -bs =%08x" % (index, index),
            "set": lambda index: "set v%d %d" % (index, index),
        }
        for name, line in commands.items():
            set_times = {}
            for count in (max(options.lines // 50, 20), max(options.lines // 5, 200)):
                if os.path.exists(vars_file):
                    os.remove(vars_file)
                write_script(os.path.join(root, "set.nsh"), [line(index) for index in range(count)])
                set_times[count] = run_shell(options.build, root, ["-nostartup", "-noversion", "-exit", "fs0:\\set.nsh"],
                                             "", options=["--vars", vars_file]) - empty
                print(f"{name} of {count} non-volatile variables: {set_times[count]:.3f} s "
                      f"({set_times[count] / count * 1000:.2f} ms each)")
            small, large = sorted(set_times)
            print(f"ratio {name} {large}/{small} variables: {set_times[large] / set_times[small]:.1f} (10 is linear)")

        # type and comp of a large file, against the host reading it.
        size = (8 if os.environ.get("CI") == "true" else 64) << 20
        with open(os.path.join(root, "big.bin"), "wb") as out:
            block = bytes(range(256)) * 4096
            for _ in range(size // len(block)):
                out.write(block)
        shutil.copyfile(os.path.join(root, "big.bin"), os.path.join(root, "big2.bin"))
        started = time.monotonic()
        with open(os.path.join(root, "big.bin"), "rb") as source:
            while source.read(1 << 20):
                pass
        host = time.monotonic() - started
        mib = size / (1 << 20)
        print(f"reading {mib:.0f} MiB on the host: {mib / host:.0f} MiB/s")
        for name, line in (("type", "type fs0:\\big.bin > NUL"), ("comp", "comp fs0:\\big.bin fs0:\\big2.bin > NUL")):
            write_script(os.path.join(root, "big.nsh"), [line])
            taken = run_shell(options.build, root, ["-nostartup", "-noversion", "-exit", "fs0:\\big.nsh"], "")
            print(f"{name} of {mib:.0f} MiB: {taken:.2f} s, {mib / taken:.0f} MiB/s")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
