#!/usr/bin/env python3
"""Speed figures of the IPv4 driver on hostfw against Linux (printed, never a pass or fail):
the echo round trip Linux -> firmware against Linux -> Linux over a veth pair in the same kind of
namespaces, and a flood of echo requests from Linux with the replies counted. Needs root (it
makes its own namespaces, as the network test bed does); without root it says so and stops.

    bench-network.py --build HOST_BUILD [--count N] [--flood N]
"""

import argparse
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "network"))
import net_cases  # noqa: E402


def average_rtt(text):
    match = re.search(r"= [\d.]+/([\d.]+)/", text)
    return float(match.group(1)) if match else None


def linux_to_linux(count):
    """Round trip between two namespaces over a veth pair, on 127.10.0.0/16 like the test bed."""
    with net_cases.TestBed() as bed:
        peer = bed.ns + "p"
        net_cases.run(["ip", "netns", "add", peer])
        try:
            bed.ns_run("ip", "link", "add", "veth0", "type", "veth", "peer", "name", "veth1")
            bed.ns_run("ip", "link", "set", "veth1", "netns", peer)
            bed.ns_run("sysctl", "-q", "-w", "net.ipv4.conf.veth0.route_localnet=1")
            bed.ns_run("ip", "addr", "add", "127.10.1.1/24", "dev", "veth0")
            bed.ns_run("ip", "link", "set", "veth0", "up")
            inside = ["ip", "netns", "exec", peer]
            net_cases.run(inside + ["ip", "link", "set", "lo", "up"])
            net_cases.run(inside + ["sysctl", "-q", "-w", "net.ipv4.conf.all.route_localnet=1"])
            net_cases.run(inside + ["sysctl", "-q", "-w", "net.ipv4.conf.veth1.route_localnet=1"])
            net_cases.run(inside + ["ip", "addr", "add", "127.10.1.2/24", "dev", "veth1"])
            net_cases.run(inside + ["ip", "link", "set", "veth1", "up"])
            text = bed.ns_run("ping", "-n", "-q", "-c", str(count), "-i", "0.01", "-W", "1", "127.10.1.2",
                              timeout=60, check=False)
            return average_rtt(text)
        finally:
            net_cases.run(["ip", "netns", "del", peer], check=False)


def linux_to_firmware(build, count, flood):
    with net_cases.TestBed() as bed:
        serve = 20 + flood // 100
        probe = net_cases.hostfw([str(serve)], build, ["tap:tap0@" + bed.ns], wait=False, image="Ip4Probe.efi")
        try:
            net_cases.wait_for_line(probe, "serving for", 20)
            text = bed.ns_run("ping", "-n", "-q", "-c", str(count), "-i", "0.01", "-W", "1", net_cases.OUR_IP,
                              timeout=120, check=False)
            rtt = average_rtt(text)
            flooded = bed.ns_run("ping", "-n", "-q", "-f", "-c", str(flood), "-w", str(serve - 5), net_cases.OUR_IP,
                                 timeout=serve + 30, check=False)
            match = re.search(r"(\d+) packets transmitted, (\d+) received", flooded)
            sent, received = (int(match.group(1)), int(match.group(2))) if match else (0, 0)
            seconds = re.search(r"time (\d+)ms", flooded)
            return rtt, sent, received, int(seconds.group(1)) / 1000 if seconds else None
        finally:
            probe.terminate()
            probe.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--count", type=int, default=100)
    parser.add_argument("--flood", type=int, default=10000)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("network bench: skipped (needs root for its namespaces)")
        return 0
    try:
        ours, sent, received, seconds = linux_to_firmware(os.path.abspath(args.build), args.count, args.flood)
        theirs = linux_to_linux(args.count)
    except (net_cases.BedError, subprocess.TimeoutExpired) as error:
        print("network bench: could not run: %s" % error)
        return 0
    if ours is None or theirs is None:
        print("network bench: no round-trip figure (Linux -> firmware %s, Linux -> Linux %s)" % (ours, theirs))
    else:
        print("echo round trip: Linux -> firmware %.3f ms, Linux -> Linux %.3f ms (ratio %.1f)"
              % (ours, theirs, ours / theirs if theirs else float("inf")))
    print("echo flood from Linux: %d sent, %d answered, %d lost%s"
          % (sent, received, sent - received, " in %.1f s" % seconds if seconds else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
