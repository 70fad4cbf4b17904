// A fake HII database and string protocol: package lists kept as their packages, string packages
// as tables of strings, exported in the registered layout.
#include "HiiTestSupport.h"

#include "core/Core.h"

#include <cstring>
#include <list>
#include <memory>

namespace hiitest {

namespace {

// Keeps package lists in memory and serves them through the HII database and string protocols. A
// registered list arrives as bytes; ParseList splits it into stored packages and turns each string
// package into a table that the string functions read and edit. Export goes the other way:
// SerializeList rebuilds string packages from their tables, so edited strings appear in the
// exported bytes, and copies the other packages as they came. The state lives in mFake, which
// InstallFakeHii creates and UninstallFakeHii destroys, so the protocol functions may run only
// between those two calls.
struct STORED_PACKAGE {
  UINT8 Type;
  BYTES Bytes;          // everything but string packages
  // -1 for other packages; SerializeList and the update code test the sign to tell the two kinds
  // apart.
  int   StringTable;    // string packages: the index in STORED_LIST::Tables
};

// Packages gives the order of export and Tables the order of languages. A string package refers to
// its table by index, so moving tables between lists means renumbering, as FakeUpdatePackageList
// does.
struct STORED_LIST {
  EFI_GUID                    Guid;
  EFI_HANDLE                  DriverHandle;
  std::vector<STORED_PACKAGE> Packages;
  std::vector<STRING_TABLE>   Tables;
};

// The two protocol structures are embedded and their addresses are handed out on installation, so
// the object must stay in place until they are uninstalled.
struct FAKE_HII {
  EFI_HII_DATABASE_PROTOCOL      Database;
  EFI_HII_STRING_PROTOCOL        String;
  EFI_HANDLE                     Handle = nullptr;
  std::map<UINTN, STORED_LIST>   Lists;   // by handle value, in registration order of the values
  // Grows by one for each registered list and is not wound back on removal, so the handle of a
  // removed list stays unknown instead of naming a newer list.
  UINTN                          NextHandle = 0x4848000;
  // The bytes of each list accepted by FakeNewPackageList, in order. Removing or updating a list
  // leaves its entry as it was.
  std::vector<BYTES>             Registered;
};

std::unique_ptr<FAKE_HII> mFake;

// Packages follow each other without padding, so the address may be unaligned; memcpy allows that
// where a cast and dereference would not.
UINT32
Read32 (const UINT8 *Bytes)
{
  UINT32 Value;
  memcpy (&Value, Bytes, sizeof (Value));
  return Value;
}

// Low byte first, as UEFI data is laid out: 0x0102 becomes 02 01.
void
Append16 (BYTES *Bytes, UINT16 Value)
{
  Bytes->push_back ((UINT8)Value);
  Bytes->push_back ((UINT8)(Value >> 8));
}

void
Append32 (BYTES *Bytes, UINT32 Value)
{
  for (int Shift = 0; Shift < 32; Shift += 8) {
    Bytes->push_back ((UINT8)(Value >> Shift));
  }
}

BYTES
SerializeTable (const STRING_TABLE &Table)
{
  BYTES Body;
  // The fixed part is 46 bytes: 4 of package header, two 4-byte sizes, 32 bytes of language window
  // and a 2-byte name id. With en-US and its NUL the header takes 46 + 5 + 1 = 52 bytes. Body
  // itself lacks the 4-byte package header, but the size must count it.
  UINT32 HeaderSize = 46 + (UINT32)Table.Language.size () + 1;
  Append32 (&Body, HeaderSize);
  // The second value is the offset of the string blocks, which start directly after the header, so
  // it equals the header size.
  Append32 (&Body, HeaderSize);
  Body.insert (Body.end (), 32, 0);
  Append16 (&Body, Table.LanguageName);
  Body.insert (Body.end (), Table.Language.begin (), Table.Language.end ());
  Body.push_back (0);
  // The id that the next string block will get. Blocks carry no id of their own; a reader counts
  // them from 1, so gaps must be written out.
  EFI_STRING_ID Next = 1;
  for (const auto &[Id, Text] : Table.Strings) {
    while (Next < Id) {
      // A SKIP1 block holds its count in one byte. From Next 2 to Id 300 the gap is 298, written
      // as a skip of 255 and one of 43.
      UINTN Gap = MIN ((UINTN)(Id - Next), (UINTN)0xFF);
      Body.push_back (EFI_HII_SIBT_SKIP1);
      Body.push_back ((UINT8)Gap);
      Next = (EFI_STRING_ID)(Next + Gap);
    }
    Body.push_back (EFI_HII_SIBT_STRING_UCS2);
    for (char16_t Character : Text) {
      Append16 (&Body, Character);
    }
    // The terminator is part of a UCS-2 block; without it the reader would run into the next
    // block.
    Append16 (&Body, 0);
    Next = (EFI_STRING_ID)(Id + 1);
  }
  Body.push_back (EFI_HII_SIBT_END);
  return Package (EFI_HII_PACKAGE_STRINGS, Body);
}

// Tables are serialized afresh on each call, so strings changed since registration are included.
BYTES
SerializeList (const STORED_LIST &List)
{
  std::vector<BYTES> Packages;
  for (const STORED_PACKAGE &Stored : List.Packages) {
    Packages.push_back (Stored.StringTable >= 0 ? SerializeTable (List.Tables[(size_t)Stored.StringTable]) : Stored.Bytes);
  }
  return PackageList (List.Guid, Packages);
}

// The packages of a list given to the database; false for a malformed list.
bool
ParseList (const EFI_HII_PACKAGE_LIST_HEADER *Header, STORED_LIST *List)
{
  const UINT8 *Bytes  = reinterpret_cast<const UINT8 *> (Header);
  UINT32       Length = Header->PackageLength;
  // The least that can be valid is the 20-byte list header and a 4-byte end package.
  if (Length < sizeof (EFI_HII_PACKAGE_LIST_HEADER) + 4) {
    return false;
  }
  List->Guid = Header->PackageListGuid;
  size_t Offset = sizeof (EFI_HII_PACKAGE_LIST_HEADER);
  for (;;) {
    // The 4-byte package header must lie within the list before it is read.
    if (Offset + 4 > Length) {
      return false;   // no end package
    }
    // The header packs the length into the low 24 bits and the type into the top 8: 0x04000010 is
    // a package of type 4 and 16 bytes.
    UINT32 Word          = Read32 (Bytes + Offset);
    UINT32 PackageLength = Word & 0xFFFFFF;
    UINT8  Type          = (UINT8)(Word >> 24);
    // A length below 4 could not cover its own header, and a length of 0 would keep the loop at
    // the same offset for ever.
    if (PackageLength < 4 || Offset + PackageLength > Length) {
      return false;
    }
    if (Type == EFI_HII_PACKAGE_END) {
      // The end package must finish exactly at the stated list length; bytes left after it make
      // the list malformed.
      return Offset + PackageLength == Length;
    }
    STORED_PACKAGE Stored = { Type, {}, -1 };
    if (Type == EFI_HII_PACKAGE_STRINGS) {
      STRING_TABLE Table;
      if (!ParseStringPackage (Bytes + Offset, PackageLength, &Table)) {
        return false;
      }
      // Taken before the table is added, so it is the index the table is about to get.
      Stored.StringTable = (int)List->Tables.size ();
      List->Tables.push_back (Table);
    } else {
      Stored.Bytes.assign (Bytes + Offset, Bytes + Offset + PackageLength);
    }
    List->Packages.push_back (Stored);
    Offset += PackageLength;
  }
}

// Null for an unknown or removed handle. The pointer leads into the map and is valid until that
// list is erased.
STORED_LIST *
FindList (EFI_HII_HANDLE Handle)
{
  auto Found = mFake->Lists.find ((UINTN)Handle);
  return Found == mFake->Lists.end () ? nullptr : &Found->second;
}

// Compares the whole tag, case included, so "fr" does not find "fr-FR". If two tables share a
// language, the first one is used.
STRING_TABLE *
FindTable (STORED_LIST *List, const char *Language)
{
  for (STRING_TABLE &Table : List->Tables) {
    if (Table.Language == Language) {
      return &Table;
    }
  }
  return nullptr;
}

// ---- Database ---------------------------------------------------------------------------------

EFI_STATUS EFIAPI
FakeNewPackageList (const EFI_HII_DATABASE_PROTOCOL *This, const EFI_HII_PACKAGE_LIST_HEADER *PackageList,
                    EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle)
{
  if (PackageList == nullptr || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Parsed into a local list, so a malformed list leaves the database, the handle counter and
  // Registered untouched.
  STORED_LIST List = {};
  List.DriverHandle = DriverHandle;
  if (!ParseList (PackageList, &List)) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *> (PackageList);
  mFake->Registered.emplace_back (Bytes, Bytes + PackageList->PackageLength);
  UINTN Value = mFake->NextHandle++;
  mFake->Lists[Value] = List;
  *Handle = (EFI_HII_HANDLE)Value;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeRemovePackageList (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle)
{
  return mFake->Lists.erase ((UINTN)Handle) == 1 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
FakeUpdatePackageList (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                       const EFI_HII_PACKAGE_LIST_HEADER *PackageList)
{
  STORED_LIST *List = FindList (Handle);
  if (PackageList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The new packages are parsed in full before anything changes, so a malformed update leaves the
  // old list intact.
  STORED_LIST New = {};
  if (!ParseList (PackageList, &New)) {
    return EFI_INVALID_PARAMETER;
  }
  // Packages of every type the new list holds are replaced by the new list's.
  STORED_LIST Result = {};
  // The list keeps its own GUID and driver handle; the GUID in the update's header is not taken
  // over.
  Result.Guid         = List->Guid;
  Result.DriverHandle = List->DriverHandle;
  // Copies from From the packages whose type is present in New, or absent from it, as Replaced
  // says. For example, an update with one string package drops both the English and the French
  // package of the old list but keeps its forms.
  auto Keep = [&] (const STORED_LIST &From, bool Replaced) {
    for (const STORED_PACKAGE &Stored : From.Packages) {
      bool TypeIsNew = false;
      for (const STORED_PACKAGE &Other : New.Packages) {
        TypeIsNew |= Other.Type == Stored.Type;
      }
      if (TypeIsNew != Replaced) {
        continue;
      }
      STORED_PACKAGE Copy = Stored;
      if (Stored.StringTable >= 0) {
        // Tables are numbered anew in Result, because the index in From no longer fits once tables
        // have been dropped or another list's tables come before it.
        Copy.StringTable = (int)Result.Tables.size ();
        Result.Tables.push_back (From.Tables[(size_t)Stored.StringTable]);
      }
      Result.Packages.push_back (Copy);
    }
  };
  Keep (*List, false);
  // Each package of New has a type that New holds, so this pass takes them all, after the old
  // packages that were kept.
  Keep (New, true);
  *List = Result;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeListPackageLists (const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, const EFI_GUID *PackageGuid,
                      UINTN *HandleBufferLength, EFI_HII_HANDLE *Handle)
{
  if (HandleBufferLength == nullptr || (*HandleBufferLength != 0 && Handle == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HII_HANDLE> Found;
  for (auto &[Value, List] : mFake->Lists) {
    bool Holds = PackageType == EFI_HII_PACKAGE_TYPE_ALL;
    for (const STORED_PACKAGE &Stored : List.Packages) {
      if (Stored.Type != PackageType) {
        continue;
      }
      // A GUID package matches only if the 16 bytes after its 4-byte header equal PackageGuid,
      // hence the minimum of 20 bytes. With a null PackageGuid no GUID package matches.
      Holds |= PackageType != EFI_HII_PACKAGE_TYPE_GUID ||
               (PackageGuid != nullptr && Stored.Bytes.size () >= 20 && memcmp (Stored.Bytes.data () + 4, PackageGuid, 16) == 0);
    }
    if (Holds) {
      Found.push_back ((EFI_HII_HANDLE)Value);
    }
  }
  // Comes before the size check, so an empty result is EFI_NOT_FOUND even for a size query.
  if (Found.empty ()) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Found.size () * sizeof (EFI_HII_HANDLE);
  // The length is in bytes: two lists on a 64-bit host need 16. A call with length 0 and no buffer
  // ends here and learns the size.
  if (*HandleBufferLength < Needed) {
    *HandleBufferLength = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy (Handle, Found.data (), Needed);
  *HandleBufferLength = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeExportPackageLists (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *BufferSize,
                        EFI_HII_PACKAGE_LIST_HEADER *Buffer)
{
  if (BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  BYTES Bytes;
  if (Handle != nullptr) {
    STORED_LIST *List = FindList (Handle);
    if (List == nullptr) {
      return EFI_NOT_FOUND;
    }
    Bytes = SerializeList (*List);
  } else {
    // A null handle exports the lists one after another in ascending handle order, each with its
    // own header and end package.
    for (auto &[Value, List] : mFake->Lists) {
      BYTES One = SerializeList (List);
      Bytes.insert (Bytes.end (), One.begin (), One.end ());
    }
  }
  if (*BufferSize < Bytes.size ()) {
    *BufferSize = Bytes.size ();
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy (Buffer, Bytes.data (), Bytes.size ());
  *BufferSize = Bytes.size ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeRegisterPackageNotify (const EFI_HII_DATABASE_PROTOCOL *, UINT8, const EFI_GUID *, EFI_HII_DATABASE_NOTIFY,
                           EFI_HII_DATABASE_NOTIFY_TYPE, EFI_HANDLE *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
FakeUnregisterPackageNotify (const EFI_HII_DATABASE_PROTOCOL *, EFI_HANDLE)
{
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
FakeFindKeyboardLayouts (const EFI_HII_DATABASE_PROTOCOL *, UINT16 *, EFI_GUID *)
{
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
FakeGetKeyboardLayout (const EFI_HII_DATABASE_PROTOCOL *, const EFI_GUID *, UINT16 *, EFI_HII_KEYBOARD_LAYOUT *)
{
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
FakeSetKeyboardLayout (const EFI_HII_DATABASE_PROTOCOL *, const EFI_GUID *)
{
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
FakeGetPackageListHandle (const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE PackageListHandle, EFI_HANDLE *DriverHandle)
{
  STORED_LIST *List = FindList (PackageListHandle);
  if (DriverHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *DriverHandle = List->DriverHandle;
  return EFI_SUCCESS;
}

// ---- Strings ----------------------------------------------------------------------------------

EFI_STATUS EFIAPI
FakeNewString (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, EFI_STRING_ID *StringId,
               const CHAR8 *Language, const CHAR16 *LanguageName, const CHAR16 *String, const EFI_FONT_INFO *Font)
{
  if (StringId == nullptr || Language == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  STORED_LIST *List = FindList (PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  // An unknown language gets an empty table and a package that refers to it. The package is added
  // first, while Tables.size() is still the index of the coming table.
  if (FindTable (List, Language) == nullptr) {
    STRING_TABLE Table;
    Table.Language = Language;
    List->Packages.push_back ({ EFI_HII_PACKAGE_STRINGS, {}, (int)List->Tables.size () });
    List->Tables.push_back (Table);
  }
  // The highest id over all tables of the list, so the new one is free in each of them. Tables
  // ending at 2, 2 and 5 give 6.
  EFI_STRING_ID Highest = 0;
  for (const STRING_TABLE &Table : List->Tables) {
    if (!Table.Strings.empty ()) {
      Highest = MAX (Highest, Table.Strings.rbegin ()->first);
    }
  }
  // Ids have 16 bits; one more would wrap to 0, which the other string functions reject as
  // invalid.
  if (Highest == 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The new id holds the text in every language until a language sets its own.
  EFI_STRING_ID Id = (EFI_STRING_ID)(Highest + 1);
  // This also lets FakeSetString give the other languages their own text, since it accepts only
  // ids already in the table.
  for (STRING_TABLE &Table : List->Tables) {
    Table.Strings[Id] = String;
  }
  *StringId = Id;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeGetString (const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language, EFI_HII_HANDLE PackageList,
               EFI_STRING_ID StringId, EFI_STRING String, UINTN *StringSize, EFI_FONT_INFO **Font)
{
  if (Language == nullptr || StringSize == nullptr || StringId == 0 || (String == nullptr && *StringSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  STORED_LIST *List = FindList (PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  STRING_TABLE *Table = FindTable (List, Language);
  // A missing language and a missing id give different errors, so a caller can tell which of the
  // two was wrong.
  if (Table == nullptr) {
    return EFI_INVALID_LANGUAGE;
  }
  auto Found = Table->Strings.find (StringId);
  if (Found == Table->Strings.end ()) {
    return EFI_NOT_FOUND;
  }
  // Sizes are in bytes and include the NUL: Hello needs 6 * 2 = 12.
  UINTN Needed = (Found->second.size () + 1) * sizeof (CHAR16);
  if (*StringSize < Needed) {
    *StringSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy (String, Found->second.c_str (), Needed);
  *StringSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeSetString (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
               const CHAR8 *Language, const CHAR16 *String, const EFI_FONT_INFO *Font)
{
  if (Language == nullptr || String == nullptr || StringId == 0) {
    return EFI_INVALID_PARAMETER;
  }
  STORED_LIST *List = FindList (PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  STRING_TABLE *Table = FindTable (List, Language);
  // Replaces only. Neither a new language nor a new id can be created here; that is left to
  // FakeNewString.
  if (Table == nullptr || Table->Strings.count (StringId) == 0) {
    return EFI_NOT_FOUND;
  }
  Table->Strings[StringId] = String;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeGetLanguages (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, CHAR8 *Languages,
                  UINTN *LanguagesSize)
{
  if (LanguagesSize == nullptr || (Languages == nullptr && *LanguagesSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  STORED_LIST *List = FindList (PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::string Joined;
  // Joins the tags in table order. en-US;fr-FR;x-UEFI-ns has 21 characters and needs 22 bytes; a
  // list without string packages gives an empty string of size 1.
  for (const STRING_TABLE &Table : List->Tables) {
    Joined += (Joined.empty () ? "" : ";") + Table.Language;
  }
  if (*LanguagesSize < Joined.size () + 1) {
    *LanguagesSize = Joined.size () + 1;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy (Languages, Joined.c_str (), Joined.size () + 1);
  *LanguagesSize = Joined.size () + 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeGetSecondaryLanguages (const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE, const CHAR8 *, CHAR8 *, UINTN *)
{
  return EFI_NOT_FOUND;
}

}  // namespace

void
InstallFakeHii ()
{
  mFake = std::make_unique<FAKE_HII> ();
  // The initializers are positional and must follow the member order of the protocol structure.
  mFake->Database = { FakeNewPackageList,     FakeRemovePackageList,    FakeUpdatePackageList,
                      FakeListPackageLists,   FakeExportPackageLists,   FakeRegisterPackageNotify,
                      FakeUnregisterPackageNotify, FakeFindKeyboardLayouts, FakeGetKeyboardLayout,
                      FakeSetKeyboardLayout,  FakeGetPackageListHandle };
  mFake->String   = { FakeNewString, FakeGetString, FakeSetString, FakeGetLanguages, FakeGetSecondaryLanguages };
  // The handle starts out null, so the core creates a new one for both protocols. On failure the
  // assertion returns from this function only, and mFake stays set.
  ASSERT_EQ (hostfw::CoreInstallMultipleProtocolInterfaces (&mFake->Handle, &gEfiHiiDatabaseProtocolGuid,
                                                            &mFake->Database, &gEfiHiiStringProtocolGuid,
                                                            &mFake->String, nullptr),
             EFI_SUCCESS);
}

void
UninstallFakeHii ()
{
  // Makes a call without an installed fake, or a second call, harmless.
  if (mFake == nullptr) {
    return;
  }
  // Must come before the reset: the core holds pointers into the object that the reset frees.
  hostfw::CoreUninstallMultipleProtocolInterfaces (mFake->Handle, &gEfiHiiDatabaseProtocolGuid, &mFake->Database,
                                                  &gEfiHiiStringProtocolGuid, &mFake->String, nullptr);
  mFake.reset ();
}

bool
FakeHiiInstalled ()
{
  return mFake != nullptr;
}

const std::vector<BYTES> &
FakeHiiRegisteredLists ()
{
  // Gives the function something to refer to when no fake is installed. Otherwise the reference is
  // into mFake and ends with UninstallFakeHii.
  static const std::vector<BYTES> None;
  return mFake != nullptr ? mFake->Registered : None;
}

}  // namespace hiitest
