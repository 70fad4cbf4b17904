// Package bytes built and taken apart by the tests.
#include "HiiTestSupport.h"

#include <cstring>

namespace hiitest {

namespace {

void
Append32 (BYTES *Bytes, UINT32 Value)
{
  for (int Shift = 0; Shift < 32; Shift += 8) {
    Bytes->push_back ((UINT8)(Value >> Shift));
  }
}

UINT32
Read32 (const UINT8 *Bytes)
{
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) | ((UINT32)Bytes[3] << 24);
}

UINT16
Read16 (const UINT8 *Bytes)
{
  return (UINT16)(Bytes[0] | (Bytes[1] << 8));
}

}  // namespace

BYTES
Package (UINT8 Type, const BYTES &Body)
{
  BYTES Bytes;
  Append32 (&Bytes, (UINT32)(Body.size () + 4) | ((UINT32)Type << 24));
  Bytes.insert (Bytes.end (), Body.begin (), Body.end ());
  return Bytes;
}

BYTES
CompiledPackage (const BYTES &Package)
{
  BYTES Bytes;
  Append32 (&Bytes, (UINT32)(Package.size () + 4));
  Bytes.insert (Bytes.end (), Package.begin (), Package.end ());
  return Bytes;
}

BYTES
PackageList (const EFI_GUID &Guid, const std::vector<BYTES> &Packages)
{
  BYTES Bytes ((const UINT8 *)&Guid, (const UINT8 *)&Guid + sizeof (Guid));
  size_t Total = 20 + 4;
  for (const BYTES &Item : Packages) {
    Total += Item.size ();
  }
  Append32 (&Bytes, (UINT32)Total);
  for (const BYTES &Item : Packages) {
    Bytes.insert (Bytes.end (), Item.begin (), Item.end ());
  }
  Append32 (&Bytes, 0xDF000004);
  return Bytes;
}

BYTES
StringPackage (const std::string &Language, const std::vector<std::u16string> &Texts)
{
  BYTES Body;
  UINT32 HeaderSize = 46 + (UINT32)Language.size () + 1;
  Append32 (&Body, HeaderSize);
  Append32 (&Body, HeaderSize);
  Body.insert (Body.end (), 32, 0);   // LanguageWindow
  Body.push_back (0);                 // LanguageName
  Body.push_back (0);
  Body.insert (Body.end (), Language.begin (), Language.end ());
  Body.push_back (0);
  for (const std::u16string &Text : Texts) {
    if (Text.empty ()) {
      Body.push_back (EFI_HII_SIBT_SKIP1);
      Body.push_back (1);
      continue;
    }
    Body.push_back (EFI_HII_SIBT_STRING_UCS2);
    for (char16_t Character : Text) {
      Body.push_back ((UINT8)Character);
      Body.push_back ((UINT8)(Character >> 8));
    }
    Body.push_back (0);
    Body.push_back (0);
  }
  Body.push_back (EFI_HII_SIBT_END);
  return Package (EFI_HII_PACKAGE_STRINGS, Body);
}

bool
ParseStringPackage (const UINT8 *Bytes, size_t Size, STRING_TABLE *Table)
{
  if (Size < 47) {
    ADD_FAILURE () << "string package of " << Size << " bytes";
    return false;
  }
  UINT32 Length     = Read32 (Bytes) & 0xFFFFFF;
  UINT32 HeaderSize = Read32 (Bytes + 4);
  UINT32 InfoOffset = Read32 (Bytes + 8);
  if ((Read32 (Bytes) >> 24) != EFI_HII_PACKAGE_STRINGS || Length != Size || HeaderSize > Size || InfoOffset > Size ||
      HeaderSize < 47) {
    ADD_FAILURE () << "string package header: length " << Length << " of " << Size << ", HdrSize " << HeaderSize;
    return false;
  }
  Table->LanguageName = Read16 (Bytes + 44);
  Table->Language.assign ((const char *)Bytes + 46, strnlen ((const char *)Bytes + 46, HeaderSize - 46));
  Table->Strings.clear ();
  size_t         Offset = InfoOffset;
  EFI_STRING_ID  Id     = 1;
  auto ReadText = [&] (std::u16string *Text) {
    for (;;) {
      if (Offset + 2 > Size) {
        return false;
      }
      char16_t Character = Read16 (Bytes + Offset);
      Offset += 2;
      if (Character == 0) {
        return true;
      }
      Text->push_back (Character);
    }
  };
  while (Offset < Size) {
    UINT8 Type = Bytes[Offset++];
    switch (Type) {
      case EFI_HII_SIBT_END:
        return true;
      case EFI_HII_SIBT_STRING_UCS2: {
        std::u16string Text;
        if (!ReadText (&Text)) {
          ADD_FAILURE () << "string " << Id << " runs past the package";
          return false;
        }
        Table->Strings[Id++] = Text;
        break;
      }
      case EFI_HII_SIBT_STRINGS_UCS2: {
        if (Offset + 2 > Size) {
          return false;
        }
        UINT16 Count = Read16 (Bytes + Offset);
        Offset += 2;
        for (UINT16 Index = 0; Index < Count; Index++) {
          std::u16string Text;
          if (!ReadText (&Text)) {
            return false;
          }
          Table->Strings[Id++] = Text;
        }
        break;
      }
      case EFI_HII_SIBT_SKIP1:
        if (Offset + 1 > Size) {
          return false;
        }
        Id = (EFI_STRING_ID)(Id + Bytes[Offset++]);
        break;
      case EFI_HII_SIBT_SKIP2:
        if (Offset + 2 > Size) {
          return false;
        }
        Id = (EFI_STRING_ID)(Id + Read16 (Bytes + Offset));
        Offset += 2;
        break;
      case EFI_HII_SIBT_DUPLICATE: {
        if (Offset + 2 > Size) {
          return false;
        }
        EFI_STRING_ID Original = Read16 (Bytes + Offset);
        Offset += 2;
        Table->Strings[Id++] = Table->Strings[Original];
        break;
      }
      default:
        ADD_FAILURE () << "string block type 0x" << std::hex << (int)Type << " not expected";
        return false;
    }
  }
  ADD_FAILURE () << "string package without an end block";
  return false;
}

std::vector<BYTES>
SplitPackageList (const BYTES &List)
{
  std::vector<BYTES> Packages;
  if (List.size () < 20) {
    ADD_FAILURE () << "package list of " << List.size () << " bytes";
    return Packages;
  }
  UINT32 Length = Read32 (List.data () + 16);
  EXPECT_EQ (Length, List.size ());
  size_t Offset = 20;
  while (Offset + 4 <= List.size () && Offset < Length) {
    UINT32 PackageLength = Read32 (List.data () + Offset) & 0xFFFFFF;
    if (PackageLength < 4 || Offset + PackageLength > List.size ()) {
      ADD_FAILURE () << "package at " << Offset << " of length " << PackageLength;
      break;
    }
    Packages.emplace_back (List.begin () + Offset, List.begin () + Offset + PackageLength);
    Offset += PackageLength;
  }
  return Packages;
}

}  // namespace hiitest
