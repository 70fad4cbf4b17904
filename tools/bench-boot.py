#!/usr/bin/env python3
"""Boot-time figures of hostfw: a disk with N GPT partitions, booted to an image that returns at
once; the wall time of each run and the ratio between the largest and the smallest count.
Figures only: no limit is checked.

  bench-boot.py --build build/host [--partitions 1000,16000] [--rounds 3]
  bench-boot.py --make-gpt IMAGE N   (the disk alone)
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time
import uuid
import zlib

BLOCK = 512
ENTRY = 128
BASIC_DATA = uuid.UUID("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7").bytes_le


def make_gpt(path, partitions):
    """A sparse disk image: protective MBR, both GPT headers and entry arrays, each partition one
    block long."""
    array_blocks = (partitions * ENTRY + BLOCK - 1) // BLOCK
    first_usable = 2 + array_blocks
    last_block = first_usable + partitions + array_blocks + 1
    last_usable = last_block - array_blocks - 1
    entries = bytearray(array_blocks * BLOCK)
    for index in range(partitions):
        start = first_usable + index
        unique = uuid.UUID(int=(0x4853_5446_0000 << 64) | (index + 1)).bytes_le
        struct.pack_into("<16s16sQQQ", entries, index * ENTRY, BASIC_DATA, unique, start, start, 0)
    entries_crc = zlib.crc32(bytes(entries[:partitions * ENTRY])) & 0xFFFFFFFF

    def header(my_lba, alternate, entries_lba):
        fields = struct.pack("<8sIIIIQQQQ16sQIII", b"EFI PART", 0x00010000, 92, 0, 0, my_lba, alternate,
                             first_usable, last_usable, uuid.UUID(int=1).bytes_le, entries_lba, partitions,
                             ENTRY, entries_crc)
        crc = zlib.crc32(fields) & 0xFFFFFFFF
        fields = fields[:16] + struct.pack("<I", crc) + fields[20:]
        return fields + bytes(BLOCK - len(fields))

    mbr = bytearray(BLOCK)
    struct.pack_into("<BBBBBBBBII", mbr, 446, 0, 0, 2, 0, 0xEE, 0xFF, 0xFF, 0xFF, 1,
                     min(last_block, 0xFFFFFFFF))
    mbr[510:512] = b"\x55\xaa"
    with open(path, "wb") as image:
        image.write(mbr)
        image.write(header(1, last_block, 2))
        image.write(entries)
        image.seek((last_usable + 1) * BLOCK)
        image.write(entries)
        image.write(header(last_block, 1, last_usable + 1))
        image.truncate((last_block + 1) * BLOCK)


def boot_seconds(hostfw, image, disk):
    started = time.monotonic()
    result = subprocess.run([hostfw, "--strict", "--clock", "virtual", "--disk", disk, image, "-return"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            timeout=600)
    elapsed = time.monotonic() - started
    if result.returncode != 0:
        sys.exit("hostfw exited %d: %s" % (result.returncode, result.stderr.decode(errors="replace")))
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build")
    parser.add_argument("--partitions", default="1000,16000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--make-gpt", nargs=2, metavar=("IMAGE", "N"))
    args = parser.parse_args()
    if args.make_gpt:
        make_gpt(args.make_gpt[0], int(args.make_gpt[1]))
        return
    if not args.build:
        parser.error("--build is needed")
    hostfw = os.path.join(args.build, "bin", "hostfw")
    image = os.path.join(args.build, "images", "TestExitApp.efi")
    counts = [int(Count) for Count in args.partitions.split(",")]
    best = {}
    with tempfile.TemporaryDirectory(prefix="hostfw-bench-") as scratch:
        for count in counts:
            disk = os.path.join(scratch, "gpt-%d.img" % count)
            make_gpt(disk, count)
            best[count] = min(boot_seconds(hostfw, image, disk) for _ in range(args.rounds))
            print("boot with %6d partitions: %8.3f s (best of %d)" % (count, best[count], args.rounds), flush=True)
            os.unlink(disk)
    low, high = min(counts), max(counts)
    if low != high and best[low] > 0:
        print("ratio %d/%d partitions: %.1f (linear growth: %.0f)" % (high, low, best[high] / best[low], high / low))


if __name__ == "__main__":
    main()
