#!/usr/bin/env python3
"""iSCSI figures: a sequential 64 MiB read through Quenmar's Extended SCSI Pass Thru (512 KiB a
command) against tgtd in a network namespace of its own, beside libiscsi's iscsi-perf on the same
LUN with one request in flight (a ratio); and CHAP digests a second. Printed only; needs root for
the namespace (else says so and ends).

    bench-iscsi.py --build build/host
"""
import argparse
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "network"))
import net_cases  # noqa: E402
from iscsi_bed import IscsiTarget, make_backing, url  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("iscsi read: skipped (a network namespace needs root)")
        return 0
    with net_cases.TestBed() as bed, tempfile.TemporaryDirectory() as work:
        backing, _ = make_backing(work, blocks=131072)
        with IscsiTarget(bed, backing):
            code, output = net_cases.iscsi_probe(args.build, bed, "none read64 chap-digests")
            read = re.search(r"read 64 MiB: Success in (\d+) ms", output)
            chap = re.search(r"(\d+) CHAP digests in (\d+) ms", output)
            if code != 0 or not read or not chap:
                print("iscsi read: the probe failed:\n" + output)
                return 1
            perf = bed.ns_run("iscsi-perf", "-i", "iqn.2026-01.test.bed:perf", "-m", "1", "-b", "1024", "-t", "5",
                              url(), timeout=30, check=False)
            peer = re.search(r"iops average \d+ \((\d+) MB/s\)\s*$", perf.strip().replace("finished.", "").strip())
    ours = 64 / max(int(read.group(1)), 1) * 1000
    print("iscsi sequential read of 64 MiB through the pass-thru: %.0f MiB/s (%s ms)" % (ours, read.group(1)))
    if peer:
        theirs = int(peer.group(1))
        print("iscsi-perf on the same LUN, one request of 512 KiB in flight: %d MiB/s; ratio %.3f"
              % (theirs, ours / max(theirs, 1)))
    else:
        print("iscsi-perf: no figure:\n" + perf)
    count, ms = int(chap.group(1)), max(int(chap.group(2)), 1)
    print("CHAP digests (MD5, 16-byte challenge): %d a second" % (count * 1000 // ms))
    return 0


if __name__ == "__main__":
    sys.exit(main())
