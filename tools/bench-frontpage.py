#!/usr/bin/env python3
"""Speed figure of the front page on hostfw (printed, never a pass or fail): from hostfw's start to
the front page's first paint. hostfw boots like a firmware with no keys to read: the front page
is drawn, waits for its first key, and the machine ends there, so the run's wall time is the time
to the first paint (and hostfw's exit). The screen file proves the page was painted.

    bench-frontpage.py --build HOST_BUILD [--rounds R]
"""

import argparse
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from BenchTiming import run_seconds  # noqa: E402

# Banner line 3 of the front page: the firmware version text.
PAINTED = "Firmware 1.0"


def run_once(build, work):
    screen = os.path.join(work, "screen.txt")
    if os.path.exists(screen):
        os.unlink(screen)
    command = [os.path.join(build, "bin", "hostfw"), "--clock", "virtual", "--mode", "80x25",
               "--vars", os.path.join(work, "vars.bin"), "--screen", screen, "--debug-log", os.path.join(work, "log")]
    seconds = run_seconds(command, 600)
    try:
        with open(screen, encoding="utf-8", errors="replace") as text:
            painted = PAINTED in text.read()
    except OSError:
        painted = False
    return seconds, painted


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.build, "images", "Talvane.efi")):
        print("front page first paint: Talvane not built")
        return 0
    with tempfile.TemporaryDirectory(prefix="bench-frontpage-") as work:
        run_once(args.build, work)   # the first boot writes the variable file
        runs = [run_once(args.build, work) for _ in range(args.rounds)]
    if not all(painted for _, painted in runs):
        print("front page first paint: not painted (no setup browser or display engine in this build)")
        return 0
    median = statistics.median(seconds for seconds, _ in runs)
    print(f"front page first paint (hostfw start to the first key wait, median of {args.rounds}): "
          f"{median * 1000:.0f} ms")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
