"""Tests of the PCD database generator: the image layout the driver reads, the SKU delta records,
and the refused descriptions."""

import os
import struct
import sys
import unittest
import uuid

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import PcdDatabase  # noqa: E402

SPACE = "6E0C4A1B-8F21-4C3D-9A5E-0B1C2D3E4F50"
VENDOR = "9B3F7D4E-B254-4F60-8D81-3E4F50617283"

DESCRIPTION = f"""
guid gSpace {SPACE}
guid gVendor {VENDOR}
pei
token PeiByte uint8 value=0x11
token PeiEx uint32 space=gSpace ex=0x10 value=0xA0
dxe
names
skus 0 3
token Flag bool value=TRUE
token Text ptr kind=string text=Hi max=8
token Setting uint16 kind=hii variable=Setup vendor=gVendor offset=2 attributes=3 readonly value=0x0102
token DxeEx uint16 space=gSpace ex=0x11 value=5
sku 3 Flag=FALSE Setting=0x0A0B
"""


def generate(text):
    guids, databases = PcdDatabase.parse(text)
    pei = PcdDatabase.build(databases["pei"], guids, 0)
    dxe = PcdDatabase.build(databases["dxe"], guids, len(databases["pei"].tokens))
    return pei, dxe


def header(image):
    fields = struct.unpack_from("<16sIIQIIIIIIIIIHHH", image, 0)
    names = ("signature", "version", "length", "sku", "reserved", "zeroed", "local", "ex", "guid", "string",
             "size", "skus", "names", "local_count", "ex_count", "guid_count")
    return dict(zip(names, fields))


def word(image, index):
    return struct.unpack_from("<I", image, header(image)["local"] + 4 * index)[0]


class LayoutTest(unittest.TestCase):
    def test_header_and_tables(self):
        pei, dxe = generate(DESCRIPTION)
        for image in (pei, dxe):
            fields = header(image)
            self.assertEqual(uuid.UUID(bytes_le=fields["signature"]), uuid.UUID(PcdDatabase.SIGNATURE))
            self.assertEqual(fields["version"], 7)
            self.assertLessEqual(fields["length"], len(image))
        self.assertEqual(header(pei)["names"], 0)
        fields = header(dxe)
        self.assertEqual((fields["local_count"], fields["ex_count"], fields["guid_count"]), (4, 1, 2))
        # Kinds and datum types in the words; the ex entry numbers the token system-wide (PEI first).
        self.assertEqual(word(dxe, 0) & 0x0FF00000, 0x01100000)
        self.assertEqual(word(dxe, 1) & 0xD0000000, 0x10000000)
        self.assertEqual(word(dxe, 2) & 0xDF000000, 0x82000000)
        ex_number, token, guid_index = struct.unpack_from("<IHH", dxe, fields["ex"])
        self.assertEqual((ex_number, token), (0x11, 6))
        self.assertEqual(dxe[fields["guid"] + 16 * guid_index:][:16], uuid.UUID(SPACE).bytes_le)
        # The HII entry: name, default, vendor, offset, attributes, read-only bit.
        entry = word(dxe, 2) & 0x20EFFFFF
        name, default, vendor, offset, attributes, flags = struct.unpack_from("<IIHHIH", dxe, entry)
        self.assertEqual(dxe[fields["string"] + name:][:12], "Setup\0".encode("utf-16-le"))
        self.assertEqual(dxe[default:default + 2], b"\x02\x01")
        self.assertEqual((offset, attributes, flags), (2, 3, 1))
        self.assertEqual(dxe[fields["guid"] + 16 * vendor:][:16], uuid.UUID(VENDOR).bytes_le)
        # The pointer token's size pair and its string value.
        self.assertEqual(struct.unpack_from("<HH", dxe, fields["size"]), (8, 6))
        (string_offset,) = struct.unpack_from("<I", dxe, word(dxe, 1) & 0x20EFFFFF)
        self.assertEqual(dxe[fields["string"] + string_offset:][:6], "Hi\0".encode("utf-16-le"))
        self.assertEqual(struct.unpack_from("<QQQ", dxe, fields["skus"]), (2, 0, 3))

    def test_sku_delta_record(self):
        _, dxe = generate(DESCRIPTION)
        start = (header(dxe)["length"] + 7) // 8 * 8
        sku, compared, length = struct.unpack_from("<QQI", dxe, start)
        self.assertEqual((sku, compared, length, len(dxe)), (3, 0, 20 + 4 * 3, start + length))
        patches = [struct.unpack_from("<I", dxe, start + 20 + 4 * index)[0] for index in range(3)]
        flag_at = word(dxe, 0) & 0x20EFFFFF
        entry = word(dxe, 2) & 0x20EFFFFF
        (default,) = struct.unpack_from("<I", dxe, entry + 4)
        self.assertEqual(patches, [flag_at, default | 0x0B000000, default + 1 | 0x0A000000])


class RefusedTest(unittest.TestCase):
    CASES = [
        ("token A float", "unknown type"),
        ("token A uint8 value=256", "does not fit"),
        ("token A uint8 colour=red", "unknown key"),
        ("token A uint8 ex=1", "needs space="),
        ("token A uint8 space=gNone ex=1", "unknown GUID"),
        ("token A uint8 kind=hii variable=V offset=0", "needs vendor="),
        ("token A uint8 kind=vpd", "needs vpd-offset="),
        ("token A uint16 kind=string", "a string token is a ptr token"),
        ("token A ptr text=Long max=2", "above max"),
        ("sku 3 Missing=1", "no token Missing"),
        ("bogus", "unknown keyword"),
    ]

    def test_refused_descriptions(self):
        for line, message in self.CASES:
            with self.subTest(line=line):
                with self.assertRaises(PcdDatabase.DescriptionError) as raised:
                    generate(f"dxe\n{line}\n")
                self.assertIn(message, str(raised.exception))

    def test_a_line_before_a_database(self):
        with self.assertRaises(PcdDatabase.DescriptionError) as raised:
            generate("token A uint8\n")
        self.assertIn("line 1", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
