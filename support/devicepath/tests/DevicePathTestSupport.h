// Byte and text helpers for the device-path tests: nodes and paths as byte vectors, the
// conversions wrapped so that every result is checked and freed.
#pragma once

#include "FakeBootServices.h"

#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace devpath_test {

using ByteVector = std::vector<uint8_t>;

// A node: header with the right length, then Data.
inline ByteVector
Node (uint8_t Type, uint8_t SubType, const ByteVector &Data = {})
{
  size_t     Length = 4 + Data.size ();
  ByteVector Bytes  = { Type, SubType, (uint8_t)(Length & 0xFF), (uint8_t)(Length >> 8) };
  Bytes.insert (Bytes.end (), Data.begin (), Data.end ());
  return Bytes;
}

inline const ByteVector kEndEntire   = { 0x7F, 0xFF, 0x04, 0x00 };
inline const ByteVector kEndInstance = { 0x7F, 0x01, 0x04, 0x00 };

// Nodes concatenated, then the end node.
inline ByteVector
Path (std::initializer_list<ByteVector> Nodes)
{
  ByteVector Bytes;
  for (const ByteVector &N : Nodes) {
    Bytes.insert (Bytes.end (), N.begin (), N.end ());
  }
  Bytes.insert (Bytes.end (), kEndEntire.begin (), kEndEntire.end ());
  return Bytes;
}

inline void
Append (ByteVector &Bytes, const ByteVector &More)
{
  Bytes.insert (Bytes.end (), More.begin (), More.end ());
}

inline ByteVector
Le16 (unsigned Value)
{
  return { (uint8_t)Value, (uint8_t)(Value >> 8) };
}

inline ByteVector
Le32 (uint32_t Value)
{
  return { (uint8_t)Value, (uint8_t)(Value >> 8), (uint8_t)(Value >> 16), (uint8_t)(Value >> 24) };
}

inline ByteVector
Le64 (uint64_t Value)
{
  ByteVector Bytes;
  for (int Index = 0; Index < 8; Index++) {
    Bytes.push_back ((uint8_t)(Value >> (8 * Index)));
  }
  return Bytes;
}

// Concatenation of byte pieces.
inline ByteVector
Cat (std::initializer_list<ByteVector> Pieces)
{
  ByteVector Bytes;
  for (const ByteVector &Piece : Pieces) {
    Append (Bytes, Piece);
  }
  return Bytes;
}

inline ByteVector
Zeros (size_t Count)
{
  return ByteVector (Count, 0);
}

// The GUID's 16 stored bytes.
inline ByteVector
GuidBytes (const EFI_GUID &Guid)
{
  const uint8_t *Raw = reinterpret_cast<const uint8_t *> (&Guid);
  return ByteVector (Raw, Raw + sizeof (EFI_GUID));
}

inline ByteVector
AsciiZ (const char *Text)
{
  return ByteVector (Text, Text + std::strlen (Text) + 1);
}

inline ByteVector
Ucs2Z (const char16_t *Text)
{
  ByteVector Bytes;
  for (; *Text != 0; Text++) {
    Append (Bytes, Le16 (*Text));
  }
  Append (Bytes, { 0, 0 });
  return Bytes;
}

inline std::string
Narrow (const std::u16string &Text)
{
  std::string Out;
  for (char16_t Char : Text) {
    Out += (Char < 0x80) ? (char)Char : '?';
  }
  return Out;
}

inline std::string
Hex (const ByteVector &Bytes)
{
  static const char Digits[] = "0123456789ABCDEF";
  std::string       Out;
  for (uint8_t Byte : Bytes) {
    Out += Digits[Byte >> 4];
    Out += Digits[Byte & 0xF];
    Out += ' ';
  }
  return Out;
}

// DevicePathToText of Bytes; "<NULL>" for a NULL result. The input sits in a buffer of its
// exact size, so any read past it is an address-sanitizer report.
inline std::u16string
ToText (const ByteVector &Bytes, bool DisplayOnly = false, bool AllowShortcuts = false)
{
  ByteVector Copy   = Bytes;
  CHAR16    *Result = DevicePathToText (reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Copy.data ()),
                                        DisplayOnly, AllowShortcuts);
  if (Result == nullptr) {
    return u"<NULL>";
  }
  std::u16string Text (Result);
  FreePool (Result);
  return Text;
}

// The bytes of DevicePathFromText (Text) up to and with its end node; Ok is false for NULL.
inline ByteVector
FromText (const std::u16string &Text, bool *Ok = nullptr)
{
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromText (Text.c_str ());
  if (Ok != nullptr) {
    *Ok = (Path != nullptr);
  }
  if (Path == nullptr) {
    return {};
  }
  UINTN Size = GetDevicePathSize (Path);
  EXPECT_NE (Size, 0u) << "DevicePathFromText gave an invalid path for " << Narrow (Text);
  const uint8_t *Raw = reinterpret_cast<const uint8_t *> (Path);
  ByteVector     Bytes (Raw, Raw + Size);
  FreePool (Path);
  return Bytes;
}

}  // namespace devpath_test
