#!/usr/bin/env python3
"""The HII package list of a PE/COFF image, read from its resource section the way a UEFI loader
finds it: the resource data directory, the type entry named "HII", the first entry below it (the
name), the first below that (the language), and the data entry's RVA and size.

    ImageHiiResource.py IMAGE --expect FILE.res    exit 0 when IMAGE's package list is the HII
                                                   resource of FILE.res, 1 (with the reason) if not
    ImageHiiResource.py IMAGE --none               exit 0 when IMAGE carries no package list

Bounds are checked at every step: a damaged image gives a message, never an exception trace.

Python 3 standard library only.
"""

import argparse
import struct
import sys

RESOURCE_DIRECTORY = 2           # index of the resource table among the data directories
PE32_PLUS_MAGIC = 0x20B
PE32_MAGIC = 0x10B
HII_TYPE = "HII"
MAX_DEPTH_ENTRIES = 0x10000      # more entries than this in one directory is a damaged table


class ImageError(Exception):
    """The image is not a PE/COFF image, or its resource table is damaged."""


def read(data, offset, fmt, what):
    size = struct.calcsize(fmt)
    if offset < 0 or offset + size > len(data):
        raise ImageError(f"{what} at 0x{offset:X} lies outside the file ({len(data)} bytes)")
    return struct.unpack_from(fmt, data, offset)


class PeImage:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ImageError("not a PE/COFF image (no MZ header)")
        (pe_offset,) = read(data, 0x3C, "<I", "e_lfanew")
        if read(data, pe_offset, "<4s", "PE signature")[0] != b"PE\0\0":
            raise ImageError("not a PE/COFF image (no PE signature)")
        coff = pe_offset + 4
        _, sections, _, _, _, optional_size, _ = read(data, coff, "<HHIIIHH", "COFF header")
        optional = coff + 20
        (magic,) = read(data, optional, "<H", "optional header")
        if magic == PE32_PLUS_MAGIC:
            directories_at, count_at = optional + 112, optional + 108
        elif magic == PE32_MAGIC:
            directories_at, count_at = optional + 96, optional + 92
        else:
            raise ImageError(f"optional header magic 0x{magic:X} is neither PE32 nor PE32+")
        if directories_at - optional > optional_size:
            raise ImageError("optional header too short for its data directories")
        (directory_count,) = read(data, count_at, "<I", "NumberOfRvaAndSizes")
        directory_count = min(directory_count, (optional_size - (directories_at - optional)) // 8)
        self.directories = [read(data, directories_at + 8 * index, "<II", "data directory")
                            for index in range(directory_count)]
        self.sections = []
        table = optional + optional_size
        for index in range(sections):
            name, virtual_size, address, raw_size, raw_offset = read(data, table + 40 * index, "<8sIIII", "section header")
            self.sections.append((name.rstrip(b"\0"), address, max(virtual_size, raw_size), raw_size, raw_offset))

    def bytes_at(self, rva, size, what):
        """The image's bytes at [rva, rva + size) as loaded: from the section holding them."""
        for _, address, span, raw_size, raw_offset in self.sections:
            if address <= rva and rva + size <= address + span:
                start = rva - address
                if start + size > raw_size or raw_offset + start + size > len(self.data):
                    raise ImageError(f"{what} at RVA 0x{rva:X} is not in the file")
                return self.data[raw_offset + start:raw_offset + start + size]
        raise ImageError(f"{what} at RVA 0x{rva:X} (+{size}) is in no section")

    def resource_table(self):
        """(RVA, bytes) of the resource table, or None when the image has none."""
        if len(self.directories) <= RESOURCE_DIRECTORY or self.directories[RESOURCE_DIRECTORY][1] == 0:
            return None
        rva, size = self.directories[RESOURCE_DIRECTORY]
        return rva, self.bytes_at(rva, size, "resource table")


def directory_entries(table, offset):
    """The (name, value) entries of the resource directory at offset: name is a string or an id;
    value is ("directory", offset) or ("data", offset)."""
    named, ids = read(table, offset + 12, "<HH", "resource directory")
    if named + ids > MAX_DEPTH_ENTRIES:
        raise ImageError("resource directory with too many entries")
    entries = []
    for index in range(named + ids):
        name, target = read(table, offset + 16 + 8 * index, "<II", "resource directory entry")
        if name & 0x80000000:
            (length,) = read(table, name & 0x7FFFFFFF, "<H", "resource name")
            start = (name & 0x7FFFFFFF) + 2
            if start + 2 * length > len(table):
                raise ImageError("resource name outside the resource table")
            name = table[start:start + 2 * length].decode("utf-16-le", "replace")
        kind = "directory" if target & 0x80000000 else "data"
        entries.append((name, (kind, target & 0x7FFFFFFF)))
    return entries


def find_package_list(image_bytes):
    """The bytes of the image's HII resource, or None when it has none."""
    image = PeImage(image_bytes)
    found = image.resource_table()
    if found is None:
        return None
    _, table = found
    seen = {0}
    hii = [value for name, value in directory_entries(table, 0) if name == HII_TYPE]
    if not hii:
        return None
    value = hii[0]
    for level in ("name", "language"):
        kind, offset = value
        if kind != "directory" or offset in seen:
            raise ImageError(f"the HII resource has no {level} directory")
        seen.add(offset)
        entries = directory_entries(table, offset)
        if not entries:
            raise ImageError(f"the HII resource's {level} directory is empty")
        value = entries[0][1]
    kind, offset = value
    if kind != "data":
        raise ImageError("the HII resource's language entry is not a data entry")
    rva, size, _, _ = read(table, offset, "<IIII", "resource data entry")
    return image.bytes_at(rva, size, "HII resource data")


def resource_file_data(res_bytes):
    """The data of the resource of type "HII" in a resource file (.res)."""
    offset = 0
    while offset + 8 <= len(res_bytes):
        data_size, header_size = struct.unpack_from("<II", res_bytes, offset)
        if header_size < 16 or offset + header_size + data_size > len(res_bytes):
            raise ImageError("damaged resource file")
        field = res_bytes[offset + 8:offset + 8 + 8]
        if field == HII_TYPE.encode("utf-16-le") + b"\0\0":
            start = offset + header_size
            return res_bytes[start:start + data_size]
        offset += header_size + data_size + (-data_size % 4)
    raise ImageError("the resource file holds no HII resource")


def main(argv):
    parser = argparse.ArgumentParser(description="Check the HII package list of a PE/COFF image.")
    parser.add_argument("image")
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--expect", metavar="FILE.res", help="the resource file the image was linked with")
    group.add_argument("--none", action="store_true", help="the image must carry no package list")
    arguments = parser.parse_args(argv)
    try:
        with open(arguments.image, "rb") as file:
            image_bytes = file.read()
        found = find_package_list(image_bytes)
        if arguments.none:
            if found is not None:
                raise ImageError(f"carries a package list of {len(found)} bytes")
            return 0
        with open(arguments.expect, "rb") as file:
            wanted = resource_file_data(file.read())
    except (OSError, ImageError) as error:
        print(f"ImageHiiResource.py: {arguments.image}: {error}", file=sys.stderr)
        return 1
    if found is None:
        print(f"ImageHiiResource.py: {arguments.image}: no HII resource", file=sys.stderr)
        return 1
    if found != wanted:
        print(f"ImageHiiResource.py: {arguments.image}: its HII resource ({len(found)} bytes) is not the package "
              f"list of {arguments.expect} ({len(wanted)} bytes)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
