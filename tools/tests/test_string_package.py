"""Tests of the string-package generator: the package bytes, the ids, and the refused sources."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "StringPackage.py")
sys.path.insert(0, os.path.join(HERE, ".."))
import StringPackage  # noqa: E402


def generate(text):
    source = StringPackage.parse("test.strings", text.splitlines(keepends=True))
    return source, StringPackage.build("test.strings", source)


def split_packages(data):
    """The string packages of a compiled array, checking its size word."""
    (size_word,) = struct.unpack_from("<I", data, 0)
    assert size_word == len(data), (size_word, len(data))
    packages, offset = [], 4
    while offset < len(data):
        (word,) = struct.unpack_from("<I", data, offset)
        length = word & 0xFFFFFF
        packages.append(data[offset:offset + length])
        offset += length
    return packages


def read_package(package):
    """(language, language name id, {id: text}) of one string package, from the UEFI layout."""
    word, header_size, info_offset = struct.unpack_from("<III", package, 0)
    assert word >> 24 == 0x04 and (word & 0xFFFFFF) == len(package)
    assert package[12:44] == b"\0" * 32
    (language_name,) = struct.unpack_from("<H", package, 44)
    language = package[46:header_size].split(b"\0")[0].decode("ascii")
    assert header_size == 46 + len(language) + 1 and info_offset == header_size
    strings, offset, string_id = {}, info_offset, 1
    while True:
        block = package[offset]
        offset += 1
        if block == 0x00:
            assert offset == len(package)
            return language, language_name, strings
        if block == 0x14:
            end = offset
            while package[end:end + 2] != b"\0\0":
                end += 2
            strings[string_id] = package[offset:end].decode("utf-16-le")
            offset, string_id = end + 2, string_id + 1
        else:
            raise AssertionError(f"block 0x{block:02x}")


class PackageBytesTest(unittest.TestCase):
    def test_one_package_per_language_with_the_texts(self):
        source, data = generate(
            "# a comment\n"
            "languages en-US fr-FR\n"
            "\n"
            "STR_HELLO\n"
            "  en-US \"Hello\"\n"
            "  fr-FR \"Bonjour\"   # a comment after the text\n"
            "STR_LONG\n"
            "  en-US \"one, \" \"two, \"\n"
            "        \"three\\r\\n\"\n"
            "  fr-FR \"un \\\"deux\\\" \\u20AC\\t\\\\\"\n")
        packages = split_packages(data)
        self.assertEqual(len(packages), 2)
        self.assertEqual(read_package(packages[0]), ("en-US", 0, {1: "Hello", 2: "one, two, three\r\n"}))
        self.assertEqual(read_package(packages[1]), ("fr-FR", 0, {1: "Bonjour", 2: "un \"deux\" \u20ac\t\\"}))
        # The first string block follows the header at once: 46 bytes, the language and its NUL.
        self.assertEqual(packages[0][52:55], b"\x14H\0")

    def test_fixed_ids_are_kept_and_gaps_filled(self):
        source, data = generate(
            "languages en-US\n"
            "STR_A\n  en-US \"a\"\n"
            "STR_HELP = 782\n  en-US \"help\"\n"
            "STR_B = 0x2\n  en-US \"b\"\n"
            "STR_C\n  en-US \"c\"\n"
            "STR_FAR = 1100\n  en-US \"far\"\n")
        ids = {entry.name: entry.id for entry in source.strings}
        # Automatic ids are the lowest free ones, in file order.
        self.assertEqual(ids, {"STR_A": 1, "STR_HELP": 782, "STR_B": 2, "STR_C": 3, "STR_FAR": 1100})
        (package,) = split_packages(data)
        strings = read_package(package)[2]
        self.assertEqual(len(strings), 1100)
        self.assertEqual({key: strings[key] for key in (1, 2, 3, 782, 1100)},
                         {1: "a", 2: "b", 3: "c", 782: "help", 1100: "far"})
        # Ids without a string hold empty ones: UCS-2 blocks only, no skip blocks.
        self.assertEqual({strings[key] for key in strings if key not in (1, 2, 3, 782, 1100)}, {""})

    def test_gap_is_empty_string_blocks(self):
        _, data = generate("languages en-US\nSTR_A = 1\n  en-US \"a\"\nSTR_B = 4\n  en-US \"b\"\n")
        (package,) = split_packages(data)
        self.assertEqual(package[52:], b"\x14a\0\0\0" + b"\x14\0\0" * 2 + b"\x14b\0\0\0" + b"\x00")

    def test_language_name_string(self):
        _, data = generate(
            "languages en-US fr-FR\nlanguage-name STR_LANGUAGE\n"
            "STR_X\n  en-US \"x\"\n  fr-FR \"x\"\n"
            "STR_LANGUAGE\n  en-US \"English\"\n  fr-FR \"Fran\\u00E7ais\"\n")
        english, french = split_packages(data)
        self.assertEqual(read_package(english)[1], 2)
        self.assertEqual(read_package(french)[2][2], "Fran\u00e7ais")

    def test_empty_text_is_a_string(self):
        _, data = generate("languages en-US\nSTR_EMPTY\n  en-US \"\"\n")
        (package,) = split_packages(data)
        self.assertEqual(read_package(package)[2], {1: ""})


class RefusedSourceTest(unittest.TestCase):
    CASES = [
        ("no languages", "STR_A\n  en-US \"a\"\n", "strings before the languages line"),
        ("missing text", "languages en-US fr-FR\nSTR_A\n  en-US \"a\"\n", "STR_A has no fr-FR text"),
        ("unknown language", "languages en-US\nSTR_A\n  de-DE \"a\"\n", "not in the languages line"),
        ("two texts", "languages en-US\nSTR_A\n  en-US \"a\"\n  en-US \"b\"\n", "two en-US texts"),
        ("duplicate name", "languages en-US\nSTR_A\n  en-US \"a\"\nSTR_A\n  en-US \"b\"\n", "defined twice"),
        ("duplicate id", "languages en-US\nSTR_A = 5\n  en-US \"a\"\nSTR_B = 5\n  en-US \"b\"\n", "id 5 of STR_B"),
        ("id 0", "languages en-US\nSTR_A = 0\n  en-US \"a\"\n", "outside 1..65535"),
        ("id too large", "languages en-US\nSTR_A = 0x10000\n  en-US \"a\"\n", "outside 1..65535"),
        ("not UCS-2", "languages en-US\nSTR_A\n  en-US \"\U0001F600\"\n", "not a UCS-2 character"),
        ("NUL", "languages en-US\nSTR_A\n  en-US \"a\\u0000b\"\n", "NUL in a text"),
        ("unclosed", "languages en-US\nSTR_A\n  en-US \"a\n", "closing double quote"),
        ("bad escape", "languages en-US\nSTR_A\n  en-US \"\\q\"\n", "unknown escape"),
        ("bare words", "languages en-US\nSTR_A\n  en-US a\n", "double-quoted text"),
        ("bad name", "languages en-US\n9STR\n  en-US \"a\"\n", "expected a string name"),
        ("bad tag", "languages en_US\n", "not a language tag"),
        ("stray continuation", "languages en-US\nSTR_A\n  \"a\"\n", "continuation before any language"),
        ("unknown language-name", "languages en-US\nlanguage-name STR_Q\nSTR_A\n  en-US \"a\"\n", "not defined"),
    ]

    def test_faults_are_reported_with_their_line(self):
        for name, text, message in self.CASES:
            with self.subTest(name):
                with self.assertRaises(StringPackage.SourceError) as raised:
                    generate(text)
                self.assertIn(message, str(raised.exception))
                self.assertRegex(str(raised.exception), r"^test\.strings:\d+: ")


class CommandLineTest(unittest.TestCase):
    def test_header_and_source_are_written(self):
        with tempfile.TemporaryDirectory() as directory:
            strings = os.path.join(directory, "Demo.strings")
            with open(strings, "w", encoding="utf-8") as file:
                file.write("languages en-US\nSTR_TITLE = 7\n  en-US \"Display ACPI information.\"\nSTR_B\n  en-US \"b\"\n")
            header, source = os.path.join(directory, "out", "DemoStrings.h"), os.path.join(directory, "out", "DemoStrings.cpp")
            done = subprocess.run([sys.executable, "-B", TOOL, "--name", "DemoStrings", "--header", header,
                                   "--source", source, strings], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(header, encoding="utf-8") as file:
                text = file.read()
            self.assertIn("constexpr EFI_STRING_ID STR_B = 0x0001;", text)
            self.assertIn("constexpr EFI_STRING_ID STR_TITLE = 0x0007;", text)
            self.assertIn("extern const UINT8 DemoStrings[];", text)
            with open(source, encoding="utf-8") as file:
                text = file.read()
            self.assertIn('#include "DemoStrings.h"', text)
            self.assertIn("const UINT8 DemoStrings[] = {", text)

    def test_a_fault_fails_the_run_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as directory:
            strings = os.path.join(directory, "Bad.strings")
            with open(strings, "w", encoding="utf-8") as file:
                file.write("languages en-US\nSTR_A\n")
            header = os.path.join(directory, "Bad.h")
            done = subprocess.run([sys.executable, "-B", TOOL, "--name", "BadStrings", "--header", header,
                                   "--source", os.path.join(directory, "Bad.cpp"), strings],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 1)
            self.assertIn("Bad.strings:2: STR_A has no en-US text", done.stderr)
            self.assertFalse(os.path.exists(header))


if __name__ == "__main__":
    unittest.main()
