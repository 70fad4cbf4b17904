#!/usr/bin/env python3
"""Speed figures of the shell on hostfw (printed, never a pass or fail): start to the first prompt
(-nostartup -nomap, median of several runs), scripts of N and 10*N lines with their time ratio, and
echo of N lines redirected to a file.

    bench-shell.py --build HOST_BUILD [--lines N] [--rounds R]
CI=true shortens the run (N = 1,000, one round).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def run_shell(build, root, args, keys):
    keys_file = os.path.join(root, "..", "keys")
    with open(keys_file, "wb") as out:
        out.write(keys.encode("ascii"))
    command = [os.path.join(build, "bin", "hostfw"), "--no-drivers", "--clock", "virtual", "--mode", "80x25",
               "--fs", root, "--keys", keys_file, os.path.join(build, "images", "Shell.efi")] + args
    started = time.monotonic()
    subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=3600, check=False)
    return time.monotonic() - started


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
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
