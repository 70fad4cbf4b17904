#!/usr/bin/env python3
"""DHCP time to lease: Transport4's DHCP4 client in hostfw against dnsmasq in a network namespace
of its own (DISCOVER to ACK, dnsmasq without its ping check), the median of several runs.
Printed only; needs root for the namespace (else says so and ends).

    bench-dhcp.py --build build/host [--runs N]
"""
import argparse
import os
import re
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "network"))
import net_cases  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("dhcp lease: skipped (a network namespace needs root)")
        return 0
    times = []
    with net_cases.TestBed() as bed, tempfile.TemporaryDirectory() as work:
        net_cases.dnsmasq(bed, work)
        for _ in range(args.runs):
            code, output = net_cases.hostfw(["-dhcp", "-time"], args.build, ["tap:tap0@" + bed.ns],
                                            image="Transport4Probe.efi")
            found = re.search(r"lease after (\d+) ms", output)
            if code != 0 or not found:
                print("dhcp lease: a run failed:\n" + output)
                return 1
            times.append(int(found.group(1)))
    print("dhcp lease against dnsmasq (DISCOVER to ACK): median %d ms over %d runs (min %d, max %d)"
          % (statistics.median(times), len(times), min(times), max(times)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
