#!/usr/bin/env python3
"""Writes two HII package lists as drvcfg exports them (a GUID package, a device-path package
of a hardware vendor node, the end package) as the import fuzz target's seed.

    MakeSeed.py OUTPUT
"""
import struct
import sys

GUID = bytes(range(16))


def package(kind, body):
    return struct.pack("<I", (len(body) + 4) | (kind << 24)) + body


def package_list(packages):
    body = b"".join(packages) + package(0xDF, b"")
    return GUID + struct.pack("<I", len(body) + 20) + body


def vendor_path(tag):
    return bytes([1, 4, 20, 0]) + GUID[:15] + bytes([tag]) + bytes([0x7F, 0xFF, 4, 0])


with open(sys.argv[1], "wb") as out:
    out.write(package_list([package(1, GUID + b"one"), package(8, vendor_path(1))]))
    out.write(package_list([package(8, vendor_path(2)), package(1, GUID)]))
