#!/usr/bin/env python3
"""Writes a dmpstore save file of three records (valid CRC-32s) as the fuzz target's seed.

    MakeSeed.py OUTPUT
"""
import struct
import sys
import zlib

GUID = bytes(range(16))


def record(name, attributes, data):
    encoded = (name + "\0").encode("utf-16-le")
    body = struct.pack("<II", len(encoded), len(data)) + encoded + GUID + struct.pack("<I", attributes) + data
    return body + struct.pack("<I", zlib.crc32(body))


with open(sys.argv[1], "wb") as out:
    out.write(record("Boot0000", 7, b"\x01\x00\x00\x00") + record("A", 3, b"") + record("Lang", 6, b"eng"))
