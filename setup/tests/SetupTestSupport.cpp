// The setup pages' test helpers.
#include "SetupTestSupport.h"

#include <Protocol/DevicePath.h>
#include <Protocol/Pcd.h>

#include <hii/HiiFormLib.h>
#include <hii/HiiLib.h>

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <map>

namespace setuptest {

namespace {

BOOLEAN mTestKey = FALSE;

BOOLEAN EFIAPI
FakeTokenGetBool (UINTN TokenNumber)
{
  return TokenNumber == 2 ? mTestKey : FALSE;
}

PCD_PROTOCOL mPcd = {};

// Every op-code of every forms package of the list, with its depth from the package's start.
std::vector<IFR_OP>
AllOpCodes (EFI_HII_HANDLE Handle)
{
  std::vector<IFR_OP>          Result;
  EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
  UINTN                        Size = 0;
  EXPECT_EQ (HiiExportPackageListAlloc (Handle, &List, &Size), EFI_SUCCESS);
  if (List == nullptr) {
    return Result;
  }
  const UINT8 *Bytes = (const UINT8 *)List;
  for (size_t Offset = sizeof (EFI_HII_PACKAGE_LIST_HEADER); Offset + 4 <= Size;) {
    UINT32 Header  = Bytes[Offset] | Bytes[Offset + 1] << 8 | Bytes[Offset + 2] << 16 | (UINT32)Bytes[Offset + 3] << 24;
    size_t Length  = Header & 0xFFFFFF;
    UINT8  Type    = (UINT8)(Header >> 24);
    if (Length < 4 || Offset + Length > Size) {
      ADD_FAILURE () << "bad package at " << Offset;
      break;
    }
    if (Type == EFI_HII_PACKAGE_FORMS) {
      UINTN Depth = 0;
      for (size_t Op = Offset + 4; Op + 2 <= Offset + Length;) {
        UINT8 OpLength = Bytes[Op + 1] & 0x7F;
        if (OpLength < 2 || Op + OpLength > Offset + Length) {
          ADD_FAILURE () << "bad op-code at " << Op;
          break;
        }
        IFR_OP Item { Bytes[Op], Depth, BYTES (Bytes + Op, Bytes + Op + OpLength) };
        if (Bytes[Op] == EFI_IFR_END_OP && Depth > 0) {
          Depth--;
          Item.Depth = Depth;
        }
        Result.push_back (Item);
        if ((Bytes[Op + 1] & 0x80) != 0) {
          Depth++;
        }
        Op += OpLength;
      }
    }
    Offset += Length;
  }
  FreePool (List);
  return Result;
}

}  // namespace

std::vector<IFR_OP>
FormOpCodes (EFI_HII_HANDLE Handle, EFI_FORM_ID FormId)
{
  std::vector<IFR_OP> All = AllOpCodes (Handle);
  std::vector<IFR_OP> Form;
  for (size_t Index = 0; Index < All.size (); Index++) {
    if (All[Index].OpCode != EFI_IFR_FORM_OP || All[Index].U16 (2) != FormId) {
      continue;
    }
    UINTN FormDepth = All[Index].Depth;
    for (size_t Inner = Index + 1; Inner < All.size (); Inner++) {
      if (All[Inner].OpCode == EFI_IFR_END_OP && All[Inner].Depth == FormDepth) {
        break;
      }
      IFR_OP Item = All[Inner];
      Item.Depth -= FormDepth + 1;
      Form.push_back (Item);
    }
    break;
  }
  return Form;
}

std::vector<IFR_OP>
FormSetOpCodes (EFI_HII_HANDLE Handle)
{
  return OfKind (AllOpCodes (Handle), EFI_IFR_FORM_SET_OP);
}

std::vector<IFR_OP>
OfKind (const std::vector<IFR_OP> &OpCodes, UINT8 OpCode)
{
  std::vector<IFR_OP> Result;
  for (const IFR_OP &Item : OpCodes) {
    if (Item.OpCode == OpCode) {
      Result.push_back (Item);
    }
  }
  return Result;
}

std::u16string
Text (EFI_HII_HANDLE Handle, EFI_STRING_ID Id)
{
  if (Id == 0) {
    return u"";
  }
  CHAR16 *String = HiiFetchString (Handle, Id);
  return String == nullptr ? u"" : bmtest::TakeString (String);
}

std::vector<std::u16string>
Prompts (EFI_HII_HANDLE Handle, const std::vector<IFR_OP> &OpCodes, UINT8 OpCode)
{
  std::vector<std::u16string> Result;
  for (const IFR_OP &Item : OfKind (OpCodes, OpCode)) {
    Result.push_back (Text (Handle, Item.U16 (2)));
  }
  return Result;
}

FakePcd::FakePcd (BOOLEAN TestKey)
{
  mTestKey          = TestKey;
  mPcd              = {};
  mPcd.TokenGetBool = FakeTokenGetBool;
  EXPECT_EQ (gBS->InstallProtocolInterface (&mHandle, &gPcdProtocolGuid, EFI_NATIVE_INTERFACE, &mPcd), EFI_SUCCESS);
}

FakePcd::~FakePcd ()
{
  gBS->UninstallProtocolInterface (mHandle, &gPcdProtocolGuid, &mPcd);
}

EFI_HII_HANDLE
RegisterFormSet (const EFI_GUID &ListGuid, const EFI_GUID &Class, const std::u16string &Title, EFI_HANDLE DriverHandle)
{
  // Strings: id 1 the title, id 2 a help text.
  std::u16string Help = Title + u" help";
  BYTES          Strings;
  auto           Put32 = [] (BYTES &Out, UINT32 Value) {
    for (int Shift = 0; Shift < 32; Shift += 8) {
      Out.push_back ((UINT8)(Value >> Shift));
    }
  };
  BYTES Body;
  // EFI_HII_STRING_PACKAGE_HDR after the package header: HdrSize, StringInfoOffset,
  // LanguageWindow[16 CHAR16], LanguageName, Language "en-US".
  const char Language[] = "en-US";
  UINT32     HdrSize    = 4 + 4 + 4 + 32 + 2 + sizeof (Language);
  Put32 (Body, HdrSize);
  Put32 (Body, HdrSize);
  Body.insert (Body.end (), 32, 0);
  Body.push_back (1);
  Body.push_back (0);
  Body.insert (Body.end (), Language, Language + sizeof (Language));
  for (const std::u16string &Text : { Title, Help }) {
    Body.push_back (0x14);
    for (char16_t Character : Text) {
      Body.push_back ((UINT8)Character);
      Body.push_back ((UINT8)(Character >> 8));
    }
    Body.push_back (0);
    Body.push_back (0);
  }
  Body.push_back (0);
  UINT32 PackageLength = 4 + (UINT32)Body.size ();
  Put32 (Strings, PackageLength + 4);
  Put32 (Strings, PackageLength | (UINT32)EFI_HII_PACKAGE_STRINGS << 24);
  Strings.insert (Strings.end (), Body.begin (), Body.end ());

  HiiOpCodeBuffer *Forms = HiiNewOpCodeBuffer ();
  HiiAddFormSetOpCode (Forms, &ListGuid, 1, 2, &Class, 1);
  HiiAddFormOpCode (Forms, 1, 1);
  HiiAddEndOpCode (Forms);
  HiiAddEndOpCode (Forms);
  UINT8 *Package = HiiCompileFormsPackage (Forms);
  HiiFreeOpCodeBuffer (Forms);
  EFI_HII_HANDLE Handle = HiiAddPackageList (&ListGuid, DriverHandle, Package, Strings.data ());
  FreePool (Package);
  EXPECT_NE (Handle, nullptr);
  return Handle;
}

EFI_HANDLE
HandleWithPath (const std::u16string &PathText)
{
  BYTES Path = bmtest::PathFromText (PathText);
  // The handle keeps its path for the machine's life.
  VOID *Copy = AllocateCopyPool (Path.size (), Path.data ());
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, Copy),
             EFI_SUCCESS);
  return Handle;
}

std::string
SmbiosFixture (const std::string &Name)
{
  return std::string (SETUP_FIXTURES_DIR) + "/smbios/" + Name;
}

}  // namespace setuptest
