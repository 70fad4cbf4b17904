#!/usr/bin/env python3
"""The string-package generator: one source file of strings per component becomes the UEFI
string packages of its languages (compiled into the image as the bytes HiiAddPackageList takes)
and a header of string ids.

    StringPackage.py --name NAME --header OUT.h --source OUT.cpp
                     [--package-list GUID [--host-section SECTION] [--resource OUT.res]] INPUT.strings

The source file (UTF-8):

    # A comment. Blank lines are ignored.
    languages en-US fr-FR           the package languages, in order; every string has a text
                                    in each of them
    language-name STR_LANGUAGE      optional: the string whose text names each package's
                                    language (the string package header's LanguageName)

    STR_HELLO                       a string: its name, then one text per language
      en-US "Hello"
      fr-FR "Bonjour"

    STR_HELP_SETSIZE = 782          a fixed id (decimal or 0x hexadecimal)
      en-US ".TH setsize 0 \\"Set file size\\"\\r\\n"
            ".SH NAME\\r\\n"        a line of pieces alone continues the text above it

A text is one or more double-quoted pieces, joined. Escapes: \\\\ \\" \\n \\r \\t \\uXXXX. Texts are
UCS-2: characters outside the Basic Multilingual Plane and NUL are refused. Strings without a
fixed id get the lowest free ids from 1 up, in file order. The header also names the highest id,
NAME + "LastId".

Each language's string package: the package header (type 0x04), HdrSize, StringInfoOffset, a
zero LanguageWindow, LanguageName, the NUL-terminated language; then one EFI_HII_SIBT_STRING_UCS2
(0x14) block per id from 1 to the highest, an id without a string holding an empty one (some
firmware takes no skip blocks), and EFI_HII_SIBT_END (0x00). The compiled array is a UINT32
(little endian) holding the packages' size plus 4, then the packages back to back.

With --package-list GUID the image also carries its whole package list: the package-list header
(GUID, then the list's length), the string packages, the end package (type 0xDF). The header gets
NAME + "PackageListGuid". --host-section puts the list into the generated source as an array in
that ELF section (a host image); --resource writes it as a resource file for the PE/COFF linker:
one resource of type "HII", id 1, neutral language, which the linker puts into the image's
resource section.

Python 3 standard library only.
"""

import argparse
import os
import re
import struct
import sys

SIBT_END = 0x00
SIBT_STRING_UCS2 = 0x14
PACKAGE_TYPE_STRINGS = 0x04
STRING_PACKAGE_FIXED_HEADER = 46   # header word, HdrSize, StringInfoOffset, window, LanguageName
MAX_STRING_ID = 0xFFFF
MAX_PACKAGE_LENGTH = 0xFFFFFF      # 24 bits
PACKAGE_TYPE_END = 0xDF
PACKAGE_LIST_HEADER = 20           # GUID, PackageLength
MAX_PACKAGE_LIST_LENGTH = 0xFFFFFFFF
RESOURCE_TYPE = "HII"              # the resource type name under which a loader looks
RESOURCE_ID = 1
RESOURCE_MEMORY_FLAGS = 0x0030     # moveable, pure: what resource compilers give user data

GUID = re.compile(r"([0-9A-Fa-f]{8})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{12})$")
SECTION = re.compile(r"\.?[A-Za-z0-9_.$]+$")
NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*$")
LANGUAGE = re.compile(r"[A-Za-z]{1,8}(-[A-Za-z0-9]{1,8})*$")
STRING_HEAD = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)\s*(?:=\s*(\S+))?$")
ESCAPES = {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "t": "\t"}


class SourceError(Exception):
    """A fault of the source file, with its place."""

    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: {message}")


class StringEntry:
    def __init__(self, name, fixed_id, line):
        self.name = name
        self.fixed_id = fixed_id
        self.line = line
        self.id = None
        self.texts = {}   # language -> text


class StringSource:
    def __init__(self):
        self.languages = []
        self.language_name = None   # (string name, line)
        self.strings = []


def parse_pieces(path, line_number, text):
    """The joined text of a run of double-quoted pieces (and nothing else)."""
    result = []
    index = 0
    length = len(text)
    found = False
    while True:
        while index < length and text[index] in " \t":
            index += 1
        if index == length:
            break
        if text[index] == "#":
            break
        if text[index] != '"':
            raise SourceError(path, line_number, f"expected a double-quoted text at {text[index:]!r}")
        index += 1
        found = True
        while True:
            if index == length:
                raise SourceError(path, line_number, "text without its closing double quote")
            character = text[index]
            if character == '"':
                index += 1
                break
            if character == "\\":
                if index + 1 == length:
                    raise SourceError(path, line_number, "escape at the end of the line")
                code = text[index + 1]
                if code in ESCAPES:
                    result.append(ESCAPES[code])
                    index += 2
                elif code == "u":
                    digits = text[index + 2:index + 6]
                    if not re.fullmatch(r"[0-9A-Fa-f]{4}", digits):
                        raise SourceError(path, line_number, "\\u needs four hexadecimal digits")
                    result.append(chr(int(digits, 16)))
                    index += 6
                else:
                    raise SourceError(path, line_number, f"unknown escape \\{code}")
                continue
            result.append(character)
            index += 1
    if not found:
        raise SourceError(path, line_number, "expected a double-quoted text")
    return "".join(result)


def parse_id(path, line_number, text):
    try:
        value = int(text, 16) if text.lower().startswith("0x") else int(text, 10)
    except ValueError:
        raise SourceError(path, line_number, f"{text!r} is not a string id") from None
    if not 1 <= value <= MAX_STRING_ID:
        raise SourceError(path, line_number, f"string id {value} outside 1..{MAX_STRING_ID}")
    return value


def parse(path, lines):
    source = StringSource()
    current = None        # the string whose texts are being read
    last_language = None  # the language a continuation line extends
    for line_number, raw in enumerate(lines, start=1):
        line = raw.rstrip("\r\n")
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        indented = line[0] in " \t"
        if not indented:
            current, last_language = None, None
            words = stripped.split()
            if words[0] == "languages":
                if source.languages:
                    raise SourceError(path, line_number, "languages given twice")
                if source.strings:
                    raise SourceError(path, line_number, "languages must come before the strings")
                if len(words) < 2:
                    raise SourceError(path, line_number, "languages names none")
                for language in words[1:]:
                    if not LANGUAGE.match(language):
                        raise SourceError(path, line_number, f"{language!r} is not a language tag")
                    if language in source.languages:
                        raise SourceError(path, line_number, f"language {language} given twice")
                    source.languages.append(language)
                continue
            if words[0] == "language-name":
                if len(words) != 2 or not NAME.match(words[1]):
                    raise SourceError(path, line_number, "language-name takes one string name")
                source.language_name = (words[1], line_number)
                continue
            head = STRING_HEAD.match(stripped)
            if not head:
                raise SourceError(path, line_number, f"expected a string name, not {stripped!r}")
            if not source.languages:
                raise SourceError(path, line_number, "strings before the languages line")
            name, fixed = head.group(1), head.group(2)
            if name in ("languages", "language-name"):
                raise SourceError(path, line_number, f"{name} is a keyword")
            current = StringEntry(name, parse_id(path, line_number, fixed) if fixed else None, line_number)
            source.strings.append(current)
            continue
        if current is None:
            raise SourceError(path, line_number, "an indented line outside a string")
        if stripped.startswith('"'):
            if last_language is None:
                raise SourceError(path, line_number, "a continuation before any language of the string")
            current.texts[last_language] += parse_pieces(path, line_number, stripped)
            continue
        language, _, rest = stripped.partition(" ")
        if language not in source.languages:
            raise SourceError(path, line_number, f"language {language!r} is not in the languages line")
        if language in current.texts:
            raise SourceError(path, line_number, f"{current.name} has two {language} texts")
        current.texts[language] = parse_pieces(path, line_number, rest)
        last_language = language
    return source


def check_and_number(path, source):
    if not source.languages:
        raise SourceError(path, 1, "no languages line")
    names = {}
    taken = {}
    for entry in source.strings:
        entry.id = None   # numbered afresh: a source may be built more than once
        if entry.name in names:
            raise SourceError(path, entry.line, f"{entry.name} defined twice (first at line {names[entry.name]})")
        names[entry.name] = entry.line
        for language in source.languages:
            if language not in entry.texts:
                raise SourceError(path, entry.line, f"{entry.name} has no {language} text")
        for language, text in entry.texts.items():
            for character in text:
                code = ord(character)
                if code == 0:
                    raise SourceError(path, entry.line, f"{entry.name} ({language}): NUL in a text")
                if code > 0xFFFF or 0xD800 <= code <= 0xDFFF:
                    raise SourceError(path, entry.line,
                                      f"{entry.name} ({language}): U+{code:04X} is not a UCS-2 character")
        if entry.fixed_id is not None:
            if entry.fixed_id in taken:
                raise SourceError(path, entry.line, f"id {entry.fixed_id} of {entry.name} is also "
                                                    f"{taken[entry.fixed_id].name}'s")
            taken[entry.fixed_id] = entry
            entry.id = entry.fixed_id
    next_id = 1
    for entry in source.strings:
        if entry.id is not None:
            continue
        while next_id in taken:
            next_id += 1
        if next_id > MAX_STRING_ID:
            raise SourceError(path, entry.line, "no string id left")
        entry.id = next_id
        taken[next_id] = entry
    if source.language_name is not None:
        name, line = source.language_name
        if name not in names:
            raise SourceError(path, line, f"language-name names {name}, which is not defined")
    return taken


def string_package(language, by_id, language_name_id):
    blocks = bytearray()
    highest = max(by_id) if by_id else 0
    # Ids without a string are empty strings rather than skip blocks: firmware exists whose HII
    # database takes nothing but UCS-2 string blocks and the end block.
    for string_id in range(1, highest + 1):
        text = by_id[string_id].texts[language] if string_id in by_id else ""
        blocks.append(SIBT_STRING_UCS2)
        blocks += text.encode("utf-16-le") + b"\0\0"
    blocks.append(SIBT_END)
    language_bytes = language.encode("ascii") + b"\0"
    header_size = STRING_PACKAGE_FIXED_HEADER + len(language_bytes)
    length = header_size + len(blocks)
    if length > MAX_PACKAGE_LENGTH:
        raise ValueError(f"the {language} string package would be {length} bytes, above 24 bits")
    header = struct.pack("<III", length | (PACKAGE_TYPE_STRINGS << 24), header_size, header_size)
    header += b"\0" * 32 + struct.pack("<H", language_name_id) + language_bytes
    return header + bytes(blocks)


def build_packages(path, source):
    """The string packages of every language, back to back."""
    by_id = check_and_number(path, source)
    names = {entry.name: entry for entry in source.strings}
    language_name_id = names[source.language_name[0]].id if source.language_name else 0
    return b"".join(string_package(language, by_id, language_name_id) for language in source.languages)


def build(path, source):
    """The compiled array: the packages' size plus 4, then the packages."""
    packages = build_packages(path, source)
    return struct.pack("<I", len(packages) + 4) + packages


def parse_guid(text):
    """The 16 bytes of a GUID written 8-4-4-4-12 (EFI_GUID: three little-endian fields, 8 bytes)."""
    match = GUID.match(text)
    if not match:
        raise ValueError(f"{text!r} is not a GUID (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)")
    data1, data2, data3, clock, node = match.groups()
    return struct.pack("<IHH", int(data1, 16), int(data2, 16), int(data3, 16)) + bytes.fromhex(clock + node)


def package_list(guid, packages):
    """A whole package list as NewPackageList takes it: header, packages, end package."""
    end = struct.pack("<I", 4 | (PACKAGE_TYPE_END << 24))
    length = PACKAGE_LIST_HEADER + len(packages) + len(end)
    if length > MAX_PACKAGE_LIST_LENGTH:
        raise ValueError(f"the package list would be {length} bytes, above 32 bits")
    return guid + struct.pack("<I", length) + packages + end


def resource_name(value):
    """A name or type field of a resource header: 0xFFFF and an ordinal, or a UTF-16 string."""
    if isinstance(value, int):
        return struct.pack("<HH", 0xFFFF, value)
    return value.encode("utf-16-le") + b"\0\0"


def resource_entry(resource_type, resource_id, memory_flags, language, data):
    """One entry of a resource file: its header (DWORD-aligned), then the data, DWORD-padded."""
    names = resource_name(resource_type) + resource_name(resource_id)
    names += b"\0" * (-len(names) % 4)
    header_size = 8 + len(names) + 16
    header = struct.pack("<II", len(data), header_size) + names
    header += struct.pack("<IHHII", 0, memory_flags, language, 0, 0)
    return header + data + b"\0" * (-len(data) % 4)


def resource_file(data):
    """A resource file holding the package list as the one resource of type "HII". A resource file
    starts with an empty entry (ordinal type and name 0), which tells it from other formats."""
    return resource_entry(0, 0, 0, 0, b"") + resource_entry(RESOURCE_TYPE, RESOURCE_ID, RESOURCE_MEMORY_FLAGS, 0, data)


def guid_initializer(guid):
    data1, data2, data3 = struct.unpack_from("<IHH", guid)
    rest = ", ".join(f"0x{byte:02X}" for byte in guid[8:])
    return f"{{ 0x{data1:08X}, 0x{data2:04X}, 0x{data3:04X}, {{ {rest} }} }}"


def array_lines(data):
    lines = []
    for offset in range(0, len(data), 16):
        chunk = data[offset:offset + 16]
        lines.append("  " + " ".join(f"0x{byte:02X}," for byte in chunk))
    return lines


def header_text(name, input_name, source, guid=None):
    lines = [
        f"// Generated from {input_name} by tools/StringPackage.py: do not edit.",
        "#pragma once",
        "",
        "#include <Uefi.h>",
        "#include <Uefi/UefiInternalFormRepresentation.h>",
        "",
    ]
    for entry in sorted(source.strings, key=lambda item: item.id):
        lines.append(f"constexpr EFI_STRING_ID {entry.name} = 0x{entry.id:04X};")
    last = max((entry.id for entry in source.strings), default=0)
    lines += [
        "",
        "// The highest id of the package: ids run from 1 to it (an id without a string is empty).",
        f"constexpr EFI_STRING_ID {name}LastId = 0x{last:04X};",
        "",
        f"// The string packages of {', '.join(source.languages)}: HiiAddPackageList (Guid, Handle, {name}, NULL).",
        f"extern const UINT8 {name}[];",
        "",
    ]
    if guid is not None:
        lines += [
            "// The GUID of the package list the image carries (its package list protocol).",
            f"constexpr EFI_GUID {name}PackageListGuid = {guid_initializer(guid)};",
            "",
        ]
    return "\n".join(lines)


def source_text(name, header_name, input_name, data, image_list=None, section=None):
    lines = [
        f"// Generated from {input_name} by tools/StringPackage.py: do not edit.",
        f'#include "{header_name}"',
        "",
        f"alignas (4) const UINT8 {name}[] = {{",
    ]
    lines += array_lines(data)
    lines += ["};", ""]
    if image_list is not None and section is not None:
        # Kept by "used" though nothing refers to it: the loader reads it from the image file.
        lines += [
            "// The image's package list, which the loader finds in this section.",
            f'__attribute__ ((section ("{section}"), used, aligned (4))) static const UINT8 {name}PackageList[] = {{',
        ]
        lines += array_lines(image_list)
        lines += ["};", ""]
    return "\n".join(lines)


def write_file(path, content):
    """Writes through a temporary file, so that a failed run leaves no half-written output."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    temporary = path + ".tmp"
    if isinstance(content, str):
        with open(temporary, "w", encoding="utf-8", newline="\n") as output:
            output.write(content)
    else:
        with open(temporary, "wb") as output:
            output.write(content)
    os.replace(temporary, path)


def main(argv):
    parser = argparse.ArgumentParser(description="Generate a UEFI string package and its header of ids.")
    parser.add_argument("--name", required=True, help="the C++ name of the package array")
    parser.add_argument("--header", required=True, help="the header of string ids to write")
    parser.add_argument("--source", required=True, help="the C++ source holding the package bytes")
    parser.add_argument("--package-list", metavar="GUID",
                        help="also emit the image's whole package list, with this GUID")
    parser.add_argument("--host-section", metavar="SECTION",
                        help="put the package list into the source, in this ELF section")
    parser.add_argument("--resource", metavar="OUT.res",
                        help="write the package list as a resource file for the PE/COFF linker")
    parser.add_argument("input", help="the .strings source file")
    arguments = parser.parse_args(argv)
    if not NAME.match(arguments.name):
        print(f"StringPackage.py: {arguments.name!r} is not a C++ name", file=sys.stderr)
        return 2
    if (arguments.host_section or arguments.resource) and not arguments.package_list:
        print("StringPackage.py: --host-section and --resource need --package-list", file=sys.stderr)
        return 2
    if arguments.host_section and not SECTION.match(arguments.host_section):
        print(f"StringPackage.py: {arguments.host_section!r} is not a section name", file=sys.stderr)
        return 2
    guid = None
    if arguments.package_list:
        try:
            guid = parse_guid(arguments.package_list)
        except ValueError as error:
            print(f"StringPackage.py: {error}", file=sys.stderr)
            return 2
    try:
        with open(arguments.input, encoding="utf-8") as source_file:
            lines = source_file.readlines()
    except (OSError, UnicodeDecodeError) as error:
        print(f"StringPackage.py: {arguments.input}: {error}", file=sys.stderr)
        return 1
    try:
        source = parse(arguments.input, lines)
        packages = build_packages(arguments.input, source)
        data = struct.pack("<I", len(packages) + 4) + packages
        image_list = package_list(guid, packages) if guid is not None else None
    except (SourceError, ValueError) as error:
        print(f"StringPackage.py: {error}", file=sys.stderr)
        return 1
    input_name = os.path.basename(arguments.input)
    write_file(arguments.header, header_text(arguments.name, input_name, source, guid))
    write_file(arguments.source, source_text(arguments.name, os.path.basename(arguments.header), input_name, data,
                                             image_list, arguments.host_section))
    if arguments.resource:
        write_file(arguments.resource, resource_file(image_list))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
