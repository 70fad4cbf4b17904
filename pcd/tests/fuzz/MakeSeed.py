#!/usr/bin/env python3
"""A seed of PcdDatabaseFuzz: MakeSeed.py OUT PEI DXE writes the UINT16 size of PEI, PEI, DXE."""
import struct
import sys

out, pei, dxe = sys.argv[1:4]
with open(pei, "rb") as source:
    pei_bytes = source.read()
with open(dxe, "rb") as source:
    dxe_bytes = source.read()
with open(out, "wb") as seed:
    seed.write(struct.pack("<H", len(pei_bytes)) + pei_bytes + dxe_bytes)
