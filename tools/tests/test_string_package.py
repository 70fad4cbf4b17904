"""Tests of the string-package generator: the package bytes, the ids, and the refused sources."""

import os
import shutil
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


GUID_TEXT = "5D0B7C3E-2A91-4F68-B3D4-8E17C6A9F052"
GUID_BYTES = bytes.fromhex("3E7C0B5D912A684FB3D48E17C6A9F052")   # three fields little endian, then 8 bytes
TWO_LANGUAGES = "languages en-US fr-FR\nSTR_A\n  en-US \"a\"\n  fr-FR \"b\"\n"


def run_tool(directory, text, *options):
    """Runs the generator on text; (completed process, {output name: path})."""
    strings = os.path.join(directory, "Demo.strings")
    with open(strings, "w", encoding="utf-8") as file:
        file.write(text)
    outputs = {name: os.path.join(directory, "out", name) for name in ("DemoStrings.h", "DemoStrings.cpp", "Demo.res")}
    options = [option.format(**{key.replace(".", "_"): value for key, value in outputs.items()}) for option in options]
    done = subprocess.run([sys.executable, "-B", TOOL, "--name", "DemoStrings", "--header", outputs["DemoStrings.h"],
                           "--source", outputs["DemoStrings.cpp"], *options, strings], capture_output=True, text=True)
    return done, outputs


class PackageListTest(unittest.TestCase):
    def test_list_is_header_packages_and_end_package(self):
        source = StringPackage.parse("test.strings", TWO_LANGUAGES.splitlines(keepends=True))
        packages = StringPackage.build_packages("test.strings", source)
        data = StringPackage.package_list(StringPackage.parse_guid(GUID_TEXT), packages)
        self.assertEqual(data[:16], GUID_BYTES)
        self.assertEqual(struct.unpack_from("<I", data, 16)[0], len(data))
        self.assertEqual(data[20:-4], packages)
        self.assertEqual(data[-4:], b"\x04\x00\x00\xDF")
        # The same packages as the compiled array HiiAddPackageList takes.
        self.assertEqual(split_packages(StringPackage.build("test.strings", source)),
                         [data[20:20 + len(packages) // 2], data[20 + len(packages) // 2:-4]])

    def test_guid_texts(self):
        for text, valid in [(GUID_TEXT, True), (GUID_TEXT.lower(), True), ("{" + GUID_TEXT + "}", False),
                            (GUID_TEXT[:-1], False), (GUID_TEXT + "0", False), (GUID_TEXT.replace("-", ""), False),
                            ("5D0B7C3E-2A91-4F68-B3D4-8E17C6A9F05G", False), ("", False)]:
            with self.subTest(text):
                if valid:
                    self.assertEqual(StringPackage.parse_guid(text), GUID_BYTES)
                else:
                    with self.assertRaises(ValueError):
                        StringPackage.parse_guid(text)

    def test_resource_file_layout(self):
        # An empty entry first, then the resource: type "HII", id 1, neutral language, DWORD padding.
        data = StringPackage.resource_file(b"ABCDE")
        self.assertEqual(data[:32], struct.pack("<IIHHHHIHHII", 0, 32, 0xFFFF, 0, 0xFFFF, 0, 0, 0, 0, 0, 0))
        self.assertEqual(data[32:68], struct.pack("<II", 5, 36) + "HII\0".encode("utf-16-le") +
                         struct.pack("<HHIHHII", 0xFFFF, 1, 0, 0x30, 0, 0, 0))
        self.assertEqual(data[68:], b"ABCDE\0\0\0")

    @unittest.skipUnless(shutil.which("llvm-rc-14"), "llvm-rc-14 is not installed")
    def test_resource_file_equals_the_resource_compilers(self):
        with tempfile.TemporaryDirectory() as directory:
            for size in (24, 25, 26, 27, 300):
                with self.subTest(size=size):
                    data = bytes(range(256)) * 2
                    data = data[:size]
                    with open(os.path.join(directory, "list.bin"), "wb") as file:
                        file.write(data)
                    with open(os.path.join(directory, "list.rc"), "w", encoding="ascii") as file:
                        file.write('LANGUAGE 0, 0\n1 HII "list.bin"\n')
                    compiled = os.path.join(directory, "list.res")
                    subprocess.run(["llvm-rc-14", "/fo", compiled, "list.rc"], cwd=directory, check=True,
                                   capture_output=True)
                    with open(compiled, "rb") as file:
                        self.assertEqual(StringPackage.resource_file(data), file.read())

    def test_command_line_outputs(self):
        with tempfile.TemporaryDirectory() as directory:
            done, outputs = run_tool(directory, TWO_LANGUAGES, "--package-list", GUID_TEXT,
                                     "--host-section", ".hostfw.hii", "--resource", "{Demo_res}")
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(outputs["DemoStrings.h"], encoding="utf-8") as file:
                self.assertIn("constexpr EFI_GUID DemoStringsPackageListGuid = { 0x5D0B7C3E, 0x2A91, 0x4F68, "
                              "{ 0xB3, 0xD4, 0x8E, 0x17, 0xC6, 0xA9, 0xF0, 0x52 } };", file.read())
            with open(outputs["DemoStrings.cpp"], encoding="utf-8") as file:
                text = file.read()
            self.assertIn('__attribute__ ((section (".hostfw.hii"), used, aligned (4))) static const UINT8 '
                          'DemoStringsPackageList[] = {\n  0x3E, 0x7C, 0x0B, 0x5D,', text)
            with open(outputs["Demo.res"], "rb") as file:
                resource = file.read()
            (length,) = struct.unpack_from("<I", resource, 32 + 36 + 16)
            self.assertEqual(resource[68:84], GUID_BYTES)
            self.assertEqual(struct.unpack_from("<I", resource, 32)[0], length)

            # Without the option nothing of the list appears.
            done, outputs = run_tool(directory, TWO_LANGUAGES)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(outputs["DemoStrings.cpp"], encoding="utf-8") as file:
                self.assertNotIn("PackageList", file.read())

    def test_refused_options_write_nothing(self):
        cases = [
            (("--package-list", "5D0B7C3E"), "is not a GUID"),
            (("--resource", "{Demo_res}"), "need --package-list"),
            (("--host-section", ".hostfw.hii"), "need --package-list"),
            (("--package-list", GUID_TEXT, "--host-section", 'x") int y; //'), "is not a section name"),
        ]
        for options, message in cases:
            with self.subTest(options[:2]), tempfile.TemporaryDirectory() as directory:
                done, outputs = run_tool(directory, TWO_LANGUAGES, *options)
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr)
                self.assertFalse(any(os.path.exists(path) for path in outputs.values()))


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
            self.assertIn("constexpr EFI_STRING_ID DemoStringsLastId = 0x0007;", text)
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
