// Shared by the HII tests: a machine with the HII protocols, and builders of package bytes.
#pragma once

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/hii/Hii.h"

#include <Protocol/DevicePath.h>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace hiitest {

using Bytes = std::vector<UINT8>;

// PackageList uses this GUID by default, so two lists built without a Guid argument carry the same
// one.
inline constexpr EFI_GUID kListGuid  = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB } };
inline constexpr EFI_GUID kOtherGuid = { 0xC0FFEE00, 0x1234, 0x5678, { 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x02, 0x03, 0x04 } };

inline void
Put16 (Bytes &Out, UINT16 Value)
{
  // The low byte goes first, as UEFI structures are little-endian: 0x1234 is stored as 34 12.
  Out.push_back ((UINT8)Value);
  Out.push_back ((UINT8)(Value >> 8));
}

inline void
Put32 (Bytes &Out, UINT32 Value)
{
  for (int Shift = 0; Shift < 32; Shift += 8) {
    Out.push_back ((UINT8)(Value >> Shift));
  }
}

// Writes each UTF-16 unit and then a terminating zero unit, so an empty text still takes two
// bytes.
inline void
PutText (Bytes &Out, const std::u16string &Text)
{
  for (char16_t Char : Text) {
    Put16 (Out, (UINT16)Char);
  }
  Put16 (Out, 0);
}

// Copies instead of casting because Offset need not be aligned. Nothing checks the range, so the
// caller must keep Offset + 4 within Data.
inline UINT32
Get32 (const Bytes &Data, size_t Offset)
{
  UINT32 Value;
  std::memcpy (&Value, Data.data () + Offset, 4);
  return Value;
}

// A package: the header word (length of Body + 4, Type), then Body.
inline Bytes
Package (UINT8 Type, const Bytes &Body)
{
  Bytes Out;
  // The length fills the low 24 bits and the type the top 8. A GUID package (type 1) without data
  // has a 16-byte body, so its word is 0x01000014. Body must stay small enough that the length
  // does not run into the type bits.
  Put32 (Out, (UINT32)(Body.size () + 4) | ((UINT32)Type << 24));
  Out.insert (Out.end (), Body.begin (), Body.end ());
  return Out;
}

// A package list: header, the packages, the end package.
inline Bytes
PackageList (std::initializer_list<Bytes> Packages, const EFI_GUID &Guid = kListGuid)
{
  Bytes Out;
  Out.reserve (4096);
  Out.resize (sizeof (EFI_GUID));
  std::memcpy (Out.data (), &Guid, sizeof (EFI_GUID));
  // Holds the place of the total length at offset 16, which is known only once every package has
  // been appended.
  Put32 (Out, 0);
  for (const Bytes &Package : Packages) {
    Out.insert (Out.end (), Package.begin (), Package.end ());
  }
  // The end package is a bare header word: type 0xDF, length 4.
  Put32 (Out, 0xDF000004);
  // The total counts the 20-byte list header and the end package too, so a list without packages
  // is 24 bytes long.
  UINT32 Length = (UINT32)Out.size ();
  std::memcpy (Out.data () + 16, &Length, 4);
  return Out;
}

// String blocks.
inline Bytes
Ucs2 (const std::u16string &Text)
{
  Bytes Out{ EFI_HII_SIBT_STRING_UCS2 };
  PutText (Out, Text);
  return Out;
}

// One block defining several consecutive string ids: a 16-bit count, then each text with its own
// terminator.
inline Bytes
Ucs2s (std::initializer_list<std::u16string> Texts)
{
  Bytes Out{ EFI_HII_SIBT_STRINGS_UCS2 };
  Put16 (Out, (UINT16)Texts.size ());
  for (const std::u16string &Text : Texts) {
    PutText (Out, Text);
  }
  return Out;
}

// Passes over Count string ids without defining them, so the block after it starts at a higher id.
// Skip2 does the same with a 16-bit count.
inline Bytes
Skip1 (UINT8 Count)
{
  return Bytes{ EFI_HII_SIBT_SKIP1, Count };
}

inline Bytes
Skip2 (UINT16 Count)
{
  Bytes Out{ EFI_HII_SIBT_SKIP2 };
  Put16 (Out, Count);
  return Out;
}

// Gives the next string id the text that Id already has.
inline Bytes
Duplicate (UINT16 Id)
{
  Bytes Out{ EFI_HII_SIBT_DUPLICATE };
  Put16 (Out, Id);
  return Out;
}

inline Bytes
Blocks (std::initializer_list<Bytes> Parts)
{
  Bytes Out;
  for (const Bytes &Part : Parts) {
    Out.insert (Out.end (), Part.begin (), Part.end ());
  }
  return Out;
}

// A string package for Language whose blocks are Blocks followed by the end block.
inline Bytes
StringPackage (const std::string &Language, const Bytes &StringBlocks, UINT16 LanguageName = 0)
{
  Bytes  Body;
  // 46 is the fixed part: the 4-byte package header, two 4-byte offsets, the 32-byte window and
  // the 2-byte name id. The language and its zero follow, so "en-US" gives 46 + 5 + 1 = 52.
  UINT32 HdrSize = (UINT32)(46 + Language.size () + 1);
  Put32 (Body, HdrSize);
  // The offset of the string blocks equals the header size, so they start right after the
  // language. Both values count from the package header that Package puts in front of Body.
  Put32 (Body, HdrSize);
  Body.resize (Body.size () + 32, 0);   // LanguageWindow
  Put16 (Body, LanguageName);
  Body.insert (Body.end (), Language.begin (), Language.end ());
  Body.push_back (0);
  Body.insert (Body.end (), StringBlocks.begin (), StringBlocks.end ());
  // Added here, so StringBlocks must not bring its own end block.
  Body.push_back (EFI_HII_SIBT_END);
  return Package (EFI_HII_PACKAGE_STRINGS, Body);
}

inline Bytes
GuidPackage (const EFI_GUID &Guid, const Bytes &Data = {})
{
  Bytes Body;
  Body.reserve (sizeof (EFI_GUID) + Data.size ());
  Body.resize (sizeof (EFI_GUID));
  std::memcpy (Body.data (), &Guid, sizeof (EFI_GUID));
  Body.insert (Body.end (), Data.begin (), Data.end ());
  return Package (EFI_HII_PACKAGE_TYPE_GUID, Body);
}

// A hardware vendor node with Guid, then the end node.
inline Bytes
VendorPath (const EFI_GUID &Guid)
{
  Bytes Path;
  Path.reserve (24);
  // Type 1, subtype 4, then the little-endian length 20: a 4-byte node header and the 16-byte
  // GUID.
  Path.insert (Path.end (), { 0x01, 0x04, 20, 0 });
  Path.resize (20);
  std::memcpy (Path.data () + 4, &Guid, sizeof (EFI_GUID));
  Path.insert (Path.end (), { 0x7F, 0xFF, 4, 0 });
  return Path;
}

// Each unit is cut to one char, so only ASCII text comes through unchanged.
inline std::string
Narrow (const std::u16string &Text)
{
  return std::string (Text.begin (), Text.end ());
}

inline std::string
Narrow (const CHAR16 *Text)
{
  return Text == nullptr ? "<NULL>" : Narrow (std::u16string (Text));
}

// A hosted machine with the HII protocols and nothing else.
class HiiTest : public ::testing::Test {
protected:
  EFI_HII_DATABASE_PROTOCOL       *Db      = nullptr;
  EFI_HII_STRING_PROTOCOL         *Strings = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = nullptr;
  EFI_HII_FONT_PROTOCOL           *Font    = nullptr;
  EFI_HII_IMAGE_PROTOCOL          *Image   = nullptr;

  // A failed ASSERT_EQ leaves SetUp at once, and the protocol pointers not yet located stay null.
  void SetUp () override
  {
    hostfw::Options Opts;
    Opts.Strict = true;
    Opts.Clock  = hostfw::ClockMode::Virtual;
    hostfw::CoreInitialize (Opts);
    hostfw::HiiInstall ();
    EFI_BOOT_SERVICES *Bs = hostfw::BootServices ();
    ASSERT_EQ (Bs->LocateProtocol (&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
    ASSERT_EQ (Bs->LocateProtocol (&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&Strings), EFI_SUCCESS);
    ASSERT_EQ (Bs->LocateProtocol (&gEfiHiiConfigRoutingProtocolGuid, nullptr, (VOID **)&Routing), EFI_SUCCESS);
    ASSERT_EQ (Bs->LocateProtocol (&gEfiHiiFontProtocolGuid, nullptr, (VOID **)&Font), EFI_SUCCESS);
    ASSERT_EQ (Bs->LocateProtocol (&gEfiHiiImageProtocolGuid, nullptr, (VOID **)&Image), EFI_SUCCESS);
  }

  void TearDown () override { hostfw::CoreTeardown (); }

  EFI_HII_HANDLE Add (const Bytes &List, EFI_HANDLE Driver = nullptr)
  {
    EFI_HII_HANDLE Handle = nullptr;
    // EXPECT_EQ rather than ASSERT_EQ, which cannot be used in a function that returns a value.
    EXPECT_EQ (Db->NewPackageList (Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *> (List.data ()), Driver,
                                   &Handle),
               EFI_SUCCESS);
    return Handle;
  }

  // Hands the status back unchecked, so a test can also expect a failure.
  EFI_STATUS Update (EFI_HII_HANDLE Handle, const Bytes &List)
  {
    return Db->UpdatePackageList (Db, Handle, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *> (List.data ()));
  }

  // The export of Handle (NULL: all), after the size probe the library makes.
  Bytes Export (EFI_HII_HANDLE Handle)
  {
    UINTN Size = 0;
    EFI_STATUS Status = Db->ExportPackageLists (Db, Handle, &Size, nullptr);
    // Success with a size of zero means there was nothing to export.
    if (Status == EFI_SUCCESS) {
      return {};
    }
    EXPECT_EQ (Status, EFI_BUFFER_TOO_SMALL);
    Bytes Out (Size);
    EXPECT_EQ (Db->ExportPackageLists (Db, Handle, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *> (Out.data ())),
               EFI_SUCCESS);
    // The real export must report the same size as the probe did.
    EXPECT_EQ (Size, Out.size ());
    return Out;
  }

  // GetString through the size probe; the status of the failing call, else the text.
  std::string Get (EFI_HII_HANDLE Handle, const char *Language, EFI_STRING_ID Id, EFI_STATUS *Status = nullptr)
  {
    UINTN      Size   = 0;
    EFI_STATUS Result = Strings->GetString (Strings, Language, Handle, Id, nullptr, &Size, nullptr);
    if (Result == EFI_BUFFER_TOO_SMALL) {
      std::u16string Text (Size / 2, u'\0');
      Result = Strings->GetString (Strings, Language, Handle, Id, Text.data (), &Size, nullptr);
      if (Result == EFI_SUCCESS) {
        // Size is in bytes and includes the terminator: "Hi" reports 6, so Text gets 3 units and
        // is cut back to 2.
        Text.resize (Size / 2 - 1);
        if (Status != nullptr) {
          *Status = Result;
        }
        return Narrow (Text);
      }
    }
    // Reached when the probe or the second call did not deliver a text; Status tells this apart
    // from a string that really reads "<error>".
    if (Status != nullptr) {
      *Status = Result;
    }
    return "<error>";
  }

  std::string Languages (EFI_HII_HANDLE Handle)
  {
    // A language list that does not fit in 256 bytes with its terminator also comes back as
    // "<error>".
    CHAR8 Buffer[256];
    UINTN Size = sizeof (Buffer);
    if (Strings->GetLanguages (Strings, Handle, Buffer, &Size) != EFI_SUCCESS) {
      return "<error>";
    }
    return Buffer;
  }
};

}  // namespace hiitest
