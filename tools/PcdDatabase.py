#!/usr/bin/env python3
"""The PCD database generator: a small text description of the build's dynamic settings becomes
the PEI and the DXE database images the PCD driver reads.

    PcdDatabase.py [--pei OUT.pei] [--dxe OUT.raw] INPUT

The description (UTF-8; '#' starts a comment, blank lines are ignored; a value with blanks is
quoted as in a shell):

    guid NAME XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX    a token space or a variable vendor GUID
    pei | dxe                                         the database the lines below describe
    names                                             the database carries a name table
    skus 0 3 5                                        its SKU-id table (default: 0 alone)
    system-sku ID                                     the header's SKU id (default 0)
    uninitialised SIZE                                zeroed bytes after the image in memory
    token NAME TYPE [KEY=VALUE ...]                   a token, in the database's token order
    sku ID [compare=ID] [NAME=VALUE ...]              a SKU delta record of this database

TYPE is uint8, uint16, uint32, uint64, bool or ptr. Token keys:

    space=GUID        the token space (the C name in the name table; an ex token's GUID)
    ex=NUMBER         an ex token: addressed by its token space and NUMBER
    kind=K            data (default), string, vpd, hii or hii-string
    value=N           the value of a fixed-size token (bool: 0, 1, TRUE, FALSE)
    text=T ascii=T    a pointer value: UCS-2 or ASCII text with its NUL
    bytes=01,02,...   a pointer value as hexadecimal bytes
    max=N current=N   a pointer token's maximum and current size (default: the value's size)
    vpd-offset=N      a VPD token's offset from the VPD base
    variable=NAME vendor=GUID offset=N [attributes=N] [readonly]
                      an HII token's variable, its place in it, its attributes and the lock bit

Tokens without ex= come first in each database, in file order; the ex tokens follow them. Token
numbers run over both databases, PEI first. A SKU record's NAME=VALUE pairs give the bytes of that
token's value for the SKU (the default slot of an HII token); the record patches every byte of it.

Image layout: the 80-byte header, then the local-token, ex-token, GUID, string, size, SKU-id and
name tables, then the values (each aligned to its size) and the HII entries. The output is the
image, padded to a multiple of 8, followed by the SKU delta records.
"""

import argparse
import shlex
import struct
import sys
import uuid

SIGNATURE = "3C7D193C-682C-4C14-A68F-552DEA4F437E"
BUILD_VERSION = 7
HEADER_SIZE = 80

KIND_BITS = {"data": 0x00000000, "string": 0x10000000, "vpd": 0x40000000,
             "hii": 0x80000000, "hii-string": 0x90000000}
TYPES = {"uint8": 1, "uint16": 2, "uint32": 4, "uint64": 8, "bool": 1, "ptr": 0}
TOKEN_KEYS = {"space", "ex", "kind", "value", "text", "ascii", "bytes", "max", "current",
              "vpd-offset", "variable", "vendor", "offset", "attributes", "readonly"}
OFFSET_LIMIT = 0x100000   # bits 0-19 of a token word


class DescriptionError(Exception):
    pass


def number(text, what):
    try:
        return int(text, 0)
    except ValueError:
        raise DescriptionError(f"{what}: '{text}' is not a number")


def guid_bytes(text):
    try:
        return uuid.UUID(text).bytes_le
    except ValueError:
        raise DescriptionError(f"'{text}' is not a GUID")


class Token:
    def __init__(self, name, type_name, keys):
        if type_name not in TYPES:
            raise DescriptionError(f"token {name}: unknown type '{type_name}'")
        unknown = set(keys) - TOKEN_KEYS
        if unknown:
            raise DescriptionError(f"token {name}: unknown key '{sorted(unknown)[0]}'")
        self.name = name
        self.type = type_name
        self.keys = keys
        self.kind = keys.get("kind", "data")
        if self.kind not in KIND_BITS:
            raise DescriptionError(f"token {name}: unknown kind '{self.kind}'")
        self.space = keys.get("space")
        self.ex = number(keys["ex"], f"token {name} ex") if "ex" in keys else None
        if self.ex is not None and self.space is None:
            raise DescriptionError(f"token {name}: an ex token needs space=")
        self.value = self.value_bytes(keys, name)
        if self.type == "ptr":
            self.max = number(keys["max"], f"token {name} max") if "max" in keys else len(self.value)
            self.current = number(keys["current"], f"token {name} current") if "current" in keys else len(self.value)
            if len(self.value) > self.max or self.current > self.max or self.max > 0xFFFF:
                raise DescriptionError(f"token {name}: value or current size above max")
            self.value = self.value + bytes(self.max - len(self.value))
        else:
            self.max = TYPES[self.type]
        if self.kind in ("hii", "hii-string"):
            for key in ("variable", "vendor", "offset"):
                if key not in keys:
                    raise DescriptionError(f"token {name}: an HII token needs {key}=")
        if self.kind == "string" and self.type != "ptr":
            raise DescriptionError(f"token {name}: a string token is a ptr token")
        if self.ex is not None and not 0 < self.ex <= 0xFFFFFFFF:
            raise DescriptionError(f"token {name}: ex number {self.ex} out of range")
        if self.kind == "vpd" and "vpd-offset" not in keys:
            raise DescriptionError(f"token {name}: a VPD token needs vpd-offset=")
        self.number = 0   # system-wide, set once both databases are known

    def value_bytes(self, keys, name):
        if self.type != "ptr":
            text = keys.get("value", "0")
            if self.type == "bool" and text.upper() in ("TRUE", "FALSE"):
                value = 1 if text.upper() == "TRUE" else 0
            else:
                value = number(text, f"token {name} value")
            size = TYPES[self.type]
            if value < 0 or value >= 1 << (8 * size):
                raise DescriptionError(f"token {name}: value {text} does not fit {self.type}")
            return value.to_bytes(size, "little")
        return pointer_bytes(keys, f"token {name}")

    def word(self, offset):
        if offset >= OFFSET_LIMIT:
            raise DescriptionError(f"token {self.name}: value offset 0x{offset:x} too large")
        word = offset | (TYPES[self.type] << 24) | KIND_BITS[self.kind]
        if self.type == "bool":
            word |= 1 << 20
        return word


def pointer_bytes(keys, what):
    given = [key for key in ("text", "ascii", "bytes") if key in keys]
    if len(given) > 1:
        raise DescriptionError(f"{what}: one of text=, ascii= and bytes=")
    if "text" in keys:
        return (keys["text"] + "\0").encode("utf-16-le")
    if "ascii" in keys:
        return (keys["ascii"] + "\0").encode("ascii")
    if "bytes" in keys:
        try:
            return bytes(int(part, 16) for part in keys["bytes"].split(",") if part != "")
        except ValueError:
            raise DescriptionError(f"{what}: bytes= takes hexadecimal bytes separated by commas")
    return b""


class Database:
    def __init__(self, name):
        self.name = name
        self.tokens = []
        self.names = False
        self.skus = [0]
        self.system_sku = 0
        self.uninitialised = 0
        self.deltas = []   # (sku, compare, {token name: value text})

    def ordered(self):
        return [t for t in self.tokens if t.ex is None] + [t for t in self.tokens if t.ex is not None]


def parse(text):
    guids = {}
    databases = {"pei": Database("pei"), "dxe": Database("dxe")}
    current = None
    for line_number, line in enumerate(text.splitlines(), 1):
        try:
            words = shlex.split(line, comments=True)
        except ValueError as error:
            raise DescriptionError(f"line {line_number}: {error}")
        if not words:
            continue
        try:
            keyword, rest = words[0], words[1:]
            if keyword == "guid":
                if len(rest) != 2:
                    raise DescriptionError("guid NAME GUID")
                guids[rest[0]] = guid_bytes(rest[1])
            elif keyword in databases:
                current = databases[keyword]
            elif current is None:
                raise DescriptionError(f"'{keyword}' before 'pei' or 'dxe'")
            elif keyword == "names":
                current.names = True
            elif keyword == "skus":
                current.skus = [number(word, "skus") for word in rest]
            elif keyword == "system-sku":
                current.system_sku = number(rest[0], "system-sku")
            elif keyword == "uninitialised":
                current.uninitialised = number(rest[0], "uninitialised")
            elif keyword == "token":
                if len(rest) < 2:
                    raise DescriptionError("token NAME TYPE [KEY=VALUE ...]")
                current.tokens.append(Token(rest[0], rest[1], key_values(rest[2:])))
            elif keyword == "sku":
                if not rest:
                    raise DescriptionError("sku ID [compare=ID] [NAME=VALUE ...]")
                values = key_values(rest[1:])
                compare = number(values.pop("compare", "0"), "compare")
                current.deltas.append((number(rest[0], "sku"), compare, values))
            else:
                raise DescriptionError(f"unknown keyword '{keyword}'")
        except DescriptionError as error:
            raise DescriptionError(f"line {line_number}: {error}")
    for database in databases.values():
        for token in database.tokens:
            for key in ("space", "vendor"):
                if key in token.keys and token.keys[key] not in guids:
                    raise DescriptionError(f"token {token.name}: unknown GUID '{token.keys[key]}'")
    return guids, databases


def key_values(words):
    values = {}
    for word in words:
        key, equals, value = word.partition("=")
        values[key] = value if equals else ""
    return values


class Builder:
    """Byte areas of one image, placed one after the other."""

    def __init__(self):
        self.strings = bytearray()

    def add_string(self, data, align=2):
        while len(self.strings) % align:
            self.strings.append(0)
        offset = len(self.strings)
        self.strings += data
        return offset


def build(database, guids, pei_count):
    tokens = database.ordered()
    first = 1 if database.name == "pei" else pei_count + 1
    if first + len(tokens) - 1 > 0xFFFF:
        raise DescriptionError(f"the {database.name} database: more tokens than 16-bit token numbers")
    for index, token in enumerate(tokens):
        token.number = first + index

    guid_table = []
    def guid_index(name):
        if name not in guid_table:
            guid_table.append(name)
        return guid_table.index(name)
    for token in tokens:
        if token.ex is not None:
            guid_index(token.space)
    for token in tokens:
        if "vendor" in token.keys:
            guid_index(token.keys["vendor"])

    strings = Builder()
    # Values area, laid out after the tables: (token, bytes, alignment); offsets fixed below.
    values = bytearray()
    places = {}   # token name -> (value offset in the values area, patch target)

    def place(data, align):
        while len(values) % align:
            values.append(0)
        offset = len(values)
        values.extend(data)
        return offset

    hii_entries = []
    for token in tokens:
        if token.kind == "data":
            places[token.name] = ("values", place(token.value, max(1, min(8, token.max if token.type != "ptr" else 1))))
        elif token.kind == "string":
            string_offset = strings.add_string(token.value)
            places[token.name] = ("values-u32", place(struct.pack("<I", string_offset), 4), string_offset)
        elif token.kind == "vpd":
            places[token.name] = ("values-u32", place(struct.pack("<I", number(token.keys["vpd-offset"], "vpd-offset")), 4), None)
        else:
            name_offset = strings.add_string((token.keys["variable"] + "\0").encode("utf-16-le"))
            if token.kind == "hii-string":
                default = ("string", strings.add_string(token.value))
            else:
                default = ("values", place(token.value, max(1, min(8, token.max if token.type != "ptr" else 1))))
            hii_entries.append((token, name_offset, default))

    c_names = []
    if database.names:
        for token in tokens:
            space = token.space or "gEfiQuolmModulePkgTokenSpaceGuid"
            c_names.append((strings.add_string((space + "\0").encode("ascii"), 1),
                            strings.add_string((token.name + "\0").encode("ascii"), 1)))

    pointer_tokens = [t for t in tokens if t.type == "ptr"]
    # Table offsets.
    offset = HEADER_SIZE
    local_offset = offset
    offset += 4 * len(tokens)
    ex_offset = offset
    offset += 8 * sum(1 for t in tokens if t.ex is not None)
    guid_offset = offset
    offset += 16 * len(guid_table)
    offset = align_up(offset, 2)
    string_offset = offset
    offset += len(strings.strings)
    offset = align_up(offset, 2)
    size_offset = offset
    offset += 4 * len(pointer_tokens)
    offset = align_up(offset, 8)
    sku_offset = offset
    offset += 8 + 8 * len(database.skus)
    name_offset = 0
    if database.names:
        name_offset = offset
        offset += 8 * len(tokens)
    offset = align_up(offset, 8)
    values_offset = offset
    offset += len(values)
    offset = align_up(offset, 4)
    hii_offset = offset
    offset += 20 * len(hii_entries)
    length = offset

    image = bytearray(length)
    struct.pack_into("<16sIIQIIIIIIIIIHHH", image, 0, guid_bytes(SIGNATURE), BUILD_VERSION, length,
                     database.system_sku, 0, database.uninitialised, local_offset, ex_offset, guid_offset,
                     string_offset, size_offset, sku_offset, name_offset, len(tokens),
                     sum(1 for t in tokens if t.ex is not None), len(guid_table))
    # Where each token's value bytes lie in the image (for the SKU patches).
    value_at = {}
    hii_index = 0
    for index, token in enumerate(tokens):
        placed = places.get(token.name)
        if token.kind in ("hii", "hii-string"):
            entry_offset = hii_offset + 20 * hii_index
            hii_index += 1
            word_offset = entry_offset
        elif placed[0] == "values":
            word_offset = values_offset + placed[1]
            value_at[token.name] = word_offset
        else:
            word_offset = values_offset + placed[1]
            if placed[2] is not None:
                value_at[token.name] = string_offset + placed[2]
        struct.pack_into("<I", image, local_offset + 4 * index, token.word(word_offset))
    ex_index = 0
    for token in tokens:
        if token.ex is not None:
            struct.pack_into("<IHH", image, ex_offset + 8 * ex_index, token.ex, token.number, guid_index(token.space))
            ex_index += 1
    for index, name in enumerate(guid_table):
        image[guid_offset + 16 * index:guid_offset + 16 * (index + 1)] = guids[name]
    image[string_offset:string_offset + len(strings.strings)] = strings.strings
    for index, token in enumerate(pointer_tokens):
        struct.pack_into("<HH", image, size_offset + 4 * index, token.max, token.current)
    struct.pack_into("<Q", image, sku_offset, len(database.skus))
    for index, sku in enumerate(database.skus):
        struct.pack_into("<Q", image, sku_offset + 8 + 8 * index, sku)
    for index, (space, name) in enumerate(c_names):
        struct.pack_into("<II", image, name_offset + 8 * index, space, name)
    image[values_offset:values_offset + len(values)] = values
    for index, (token, variable_name, default) in enumerate(hii_entries):
        if default[0] == "string":
            default_offset = default[1]
            value_at[token.name] = string_offset + default[1]
        else:
            default_offset = values_offset + default[1]
            value_at[token.name] = default_offset
        attributes = number(token.keys.get("attributes", "0"), "attributes")
        offset_in_variable = number(token.keys["offset"], "offset")
        if offset_in_variable > 0xFFFF:
            raise DescriptionError(f"token {token.name}: offset above 0xFFFF")
        struct.pack_into("<IIHHIH", image, hii_offset + 20 * index, variable_name, default_offset,
                         guid_index(token.keys["vendor"]), offset_in_variable, attributes,
                         1 if "readonly" in token.keys else 0)

    output = bytearray(image)
    by_name = {t.name: t for t in tokens}
    for sku, compare, changes in database.deltas:
        patches = bytearray()
        for name, text in changes.items():
            token = by_name.get(name)
            if token is None:
                raise DescriptionError(f"sku {sku}: no token {name} in the {database.name} database")
            if name not in value_at:
                raise DescriptionError(f"sku {sku}: token {name} has no value in the image")
            if token.type == "ptr":
                data = pointer_bytes(key_values([text_key(text)]), f"sku {sku} {name}")
                if len(data) > token.max:
                    raise DescriptionError(f"sku {sku}: value of {name} above its max")
            else:
                data = Token(name, token.type, {"value": text}).value
            if value_at[name] + len(data) > 0xFFFFFF:
                raise DescriptionError(f"sku {sku}: value of {name} beyond a patch's 24-bit offset")
            for index, byte in enumerate(data):
                patches += struct.pack("<I", (value_at[name] + index) | (byte << 24))
        output += bytes(align_up(len(output), 8) - len(output))
        output += struct.pack("<QQI", sku, compare, 20 + len(patches)) + patches
    return bytes(output)


def text_key(text):
    """A SKU value of a pointer token: text:T, ascii:T or bytes:01,02."""
    kind, colon, value = text.partition(":")
    if not colon or kind not in ("text", "ascii", "bytes"):
        raise DescriptionError(f"pointer SKU value '{text}': text:T, ascii:T or bytes:01,02")
    return f"{kind}={value}"


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def main(arguments):
    parser = argparse.ArgumentParser(description="PCD database images from a description")
    parser.add_argument("--pei", help="the PEI database image (with its SKU delta records)")
    parser.add_argument("--dxe", help="the DXE database section (with its SKU delta records)")
    parser.add_argument("input")
    options = parser.parse_args(arguments)
    try:
        with open(options.input, encoding="utf-8") as source:
            guids, databases = parse(source.read())
        pei = build(databases["pei"], guids, 0)
        dxe = build(databases["dxe"], guids, len(databases["pei"].tokens))
    except (DescriptionError, OSError, UnicodeError) as error:
        print(f"{options.input}: {error}", file=sys.stderr)
        return 1
    for path, data in ((options.pei, pei), (options.dxe, dxe)):
        if path:
            with open(path, "wb") as output:
                output.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
