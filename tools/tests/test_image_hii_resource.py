"""Tests of the PE/COFF side of image package lists: the generator's resource file linked by
lld-link into an AArch64 image, found again the way a loader walks the resource table (checked
against llvm-readobj's reading), and damaged images refused with a message."""

import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
CHECK_TOOL = os.path.join(HERE, "..", "ImageHiiResource.py")
sys.path.insert(0, os.path.join(HERE, ".."))
import ImageHiiResource  # noqa: E402
import StringPackage  # noqa: E402

TOOLS = ("clang++-14", "lld-link-14")
LINK_FLAGS = ["/subsystem:efi_application", "/entry:EfiMain", "/nodefaultlib", "/machine:arm64", "/opt:ref",
              "/debug:none", "/merge:.rdata=.text"]
STRINGS = ("languages en-US fr-FR\n"
           "STR_A\n  en-US \"Hello\"\n  fr-FR \"Bonjour\"\n"
           "STR_B = 5\n  en-US \"odd\"\n  fr-FR \"impair!\"\n")
GUID = "5D0B7C3E-2A91-4F68-B3D4-8E17C6A9F052"


def package_list():
    source = StringPackage.parse("test.strings", STRINGS.splitlines(keepends=True))
    return StringPackage.package_list(StringPackage.parse_guid(GUID), StringPackage.build_packages("test.strings", source))


@unittest.skipUnless(all(shutil.which(tool) for tool in TOOLS), "clang++-14 and lld-link-14 are needed")
class LinkedImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        work = cls.directory.name
        with open(os.path.join(work, "main.cpp"), "w") as file:
            file.write('extern "C" unsigned long long EfiMain (void *, void *) { return 0; }\n')
        subprocess.run(["clang++-14", "--target=aarch64-unknown-windows", "-ffreestanding", "-c", "main.cpp",
                        "-o", "main.obj"], cwd=work, check=True, capture_output=True)
        cls.list = package_list()
        cls.resource = os.path.join(work, "list.res")
        with open(cls.resource, "wb") as file:
            file.write(StringPackage.resource_file(cls.list))
        cls.with_list = os.path.join(work, "with.efi")
        cls.without_list = os.path.join(work, "without.efi")
        subprocess.run(["lld-link-14", *LINK_FLAGS, "/out:with.efi", "main.obj", "list.res"], cwd=work, check=True,
                       capture_output=True)
        subprocess.run(["lld-link-14", *LINK_FLAGS, "/out:without.efi", "main.obj"], cwd=work, check=True,
                       capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def image(self, path):
        with open(path, "rb") as file:
            return file.read()

    def check(self, *arguments):
        return subprocess.run([sys.executable, "-B", CHECK_TOOL, *arguments], capture_output=True, text=True)

    def test_the_linked_image_carries_the_list(self):
        self.assertEqual(ImageHiiResource.find_package_list(self.image(self.with_list)), self.list)
        self.assertIsNone(ImageHiiResource.find_package_list(self.image(self.without_list)))

    @unittest.skipUnless(shutil.which("llvm-readobj-14"), "llvm-readobj-14 is not installed")
    def test_an_independent_reader_sees_the_same_resource(self):
        done = subprocess.run(["llvm-readobj-14", "--coff-resources", self.with_list], capture_output=True, text=True,
                              check=True)
        self.assertIn("Type: HII [", done.stdout)
        self.assertIn("Name: (ID 1) [", done.stdout)
        self.assertIn(f"DataSize: {len(self.list)}\n", done.stdout)
        # The first row of its data dump is the package-list header's GUID.
        row = re.search(r"0000: ([0-9A-F]{8}) ([0-9A-F]{8}) ([0-9A-F]{8}) ([0-9A-F]{8})", done.stdout)
        self.assertIsNotNone(row, done.stdout)
        self.assertEqual(bytes.fromhex("".join(row.groups())), self.list[:16])

    def test_command_line(self):
        self.assertEqual(self.check(self.with_list, "--expect", self.resource).returncode, 0)
        self.assertEqual(self.check(self.without_list, "--none").returncode, 0)
        done = self.check(self.without_list, "--expect", self.resource)
        self.assertEqual((done.returncode, done.stderr.strip()[-15:]), (1, "no HII resource"))
        done = self.check(self.with_list, "--none")
        self.assertEqual(done.returncode, 1)
        self.assertIn(f"carries a package list of {len(self.list)} bytes", done.stderr)
        with tempfile.TemporaryDirectory() as directory:
            other = os.path.join(directory, "other.res")
            with open(other, "wb") as file:
                file.write(StringPackage.resource_file(self.list[:-1] + b"\0"))
            done = self.check(self.with_list, "--expect", other)
            self.assertEqual(done.returncode, 1)
            self.assertIn("is not the package list of", done.stderr)

    def test_damaged_images_give_a_message(self):
        image = self.image(self.with_list)
        (pe_offset,) = struct.unpack_from("<I", image, 0x3C)
        optional = pe_offset + 24
        resource_directory = optional + 112 + 2 * 8

        def patched(offset, fmt, *values):
            data = bytearray(image)
            struct.pack_into(fmt, data, offset, *values)
            return bytes(data)

        cases = [
            ("empty", b"", "no MZ header"),
            ("not PE", b"MZ" + bytes(200), "no PE signature"),
            ("e_lfanew past the end", patched(0x3C, "<I", 0xFFFFFF00), "outside the file"),
            ("unknown magic", patched(optional, "<H", 0x30B), "neither PE32 nor PE32+"),
            ("resource RVA in no section", patched(resource_directory, "<I", 0x7FFF0000), "in no section"),
            ("resource size too large", patched(resource_directory + 4, "<I", 0x10000000), "in no section"),
            ("cut in the middle", image[:len(image) // 2], "not in the file"),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                with self.assertRaises(ImageHiiResource.ImageError) as raised:
                    ImageHiiResource.find_package_list(data)
                self.assertIn(message, str(raised.exception))

    def test_any_damaged_byte_of_the_tables_is_refused_or_read_cleanly(self):
        # Every byte of the headers and of the resource table set to random values: the reader
        # returns bytes, None or raises ImageError, nothing else.
        image = self.image(self.with_list)
        reader = ImageHiiResource.PeImage(image)
        rva, _ = reader.directories[ImageHiiResource.RESOURCE_DIRECTORY]
        table_start = next(raw + rva - address for _, address, span, _, raw in reader.sections
                           if address <= rva < address + span)
        places = list(range(0, 0x200)) + list(range(table_start, table_start + 0x60))
        rng = random.Random(7)
        for place in places:
            for value in (0x00, 0xFF, rng.randrange(256)):
                data = bytearray(image)
                data[place] = value
                try:
                    ImageHiiResource.find_package_list(bytes(data))
                except ImageHiiResource.ImageError:
                    pass


if __name__ == "__main__":
    unittest.main()
