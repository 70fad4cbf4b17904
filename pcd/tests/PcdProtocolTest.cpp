// Get and set of every size and kind through the four protocols, HII-variable tokens, callbacks,
// enumeration, token information, SKUs and variable locks, on databases the generator made.
#include "PcdTestMachine.h"

#include "core/Core.h"

#include <Protocol/VariableLock.h>

#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>
#include <string>
#include <vector>

using namespace pcdtest;

namespace {

constexpr EFI_GUID kSpaceA  = { 0x6E0C4A1B, 0x8F21, 0x4C3D, { 0x9A, 0x5E, 0x0B, 0x1C, 0x2D, 0x3E, 0x4F, 0x50 } };
constexpr EFI_GUID kSpaceB  = { 0x7F1D5B2C, 0x9032, 0x4D4E, { 0x8B, 0x6F, 0x1C, 0x2D, 0x3E, 0x4F, 0x50, 0x61 } };
constexpr EFI_GUID kSpaceC  = { 0x8A2E6C3D, 0xA143, 0x4E5F, { 0x9C, 0x70, 0x2D, 0x3E, 0x4F, 0x50, 0x61, 0x72 } };
constexpr EFI_GUID kVendor  = { 0x9B3F7D4E, 0xB254, 0x4F60, { 0x8D, 0x81, 0x3E, 0x4F, 0x50, 0x61, 0x72, 0x83 } };
const EFI_GUID    &kModule  = gEfiQuolmModulePkgTokenSpaceGuid;

// Token numbers of Full.pcd: PEI 1-7 (5-7 ex), DXE 8-21 (18-21 ex).
enum : UINTN {
  PeiU8 = 1, PeiU16, PeiPtr, PeiHii, PeiExA, PeiExB, PeiExC,
  DxeU8, DxeU32, DxeU64, DxeBool, DxePtr, DxeString, DxeHii16, DxeHiiPtr, DxeHiiRo, DxeVpd,
  VpdBase, DxeExA, DxeExPtr, Ro16,
};
constexpr size_t kVpdBaseIndex = VpdBase - DxeU8;   // its local-token index in the DXE image

struct CALL {
  const EFI_GUID *Guid;
  UINTN           Token;
  BYTES           Value;
};
std::vector<CALL> gCalls;

VOID EFIAPI
RecordCall (const EFI_GUID *Guid, UINTN Token, VOID *Data, UINTN Size)
{
  gCalls.push_back ({ Guid, Token, BYTES ((UINT8 *)Data, (UINT8 *)Data + Size) });
}

VOID EFIAPI
RecordCallAgain (const EFI_GUID *Guid, UINTN Token, VOID *Data, UINTN Size)
{
  RecordCall (Guid, Token, Data, Size);
}

BYTES
Utf16 (const std::string &Text, size_t Size)
{
  BYTES Bytes;
  for (char Character : Text) {
    Bytes.push_back ((UINT8)Character);
    Bytes.push_back (0);
  }
  Bytes.resize (Size, 0);
  return Bytes;
}

BYTES
Ptr (const VOID *Value, size_t Size)
{
  return Value == nullptr ? BYTES () : BYTES ((const UINT8 *)Value, (const UINT8 *)Value + Size);
}

class PcdProtocolTest : public PcdMachineTest {
protected:
  void SetUp () override
  {
    PcdMachineTest::SetUp ();
    gCalls.clear ();
  }
  // Full.pcd with the VPD base pointing at mVpd.
  void StartFull ()
  {
    BYTES  Dxe  = TestDatabase ("Full.raw");
    UINT64 Base = (UINT64)(UINTN)mVpd;
    memcpy (Dxe.data () + DataValueOffset (Dxe, kVpdBaseIndex), &Base, sizeof Base);
    ASSERT_EQ (Start (Dxe, TestDatabase ("Full.pei")), EFI_SUCCESS);
    ASSERT_NE (Pcd, nullptr);
  }
  UINT8 mVpd[16] = { 0, 1, 2, 3, 0x78, 0x56, 0x34, 0x12, 8, 9 };
};

// ---- Get and set ------------------------------------------------------------------------------

TEST_F (PcdProtocolTest, GetsEveryKindAndSizeThroughBothForms)
{
  StartFull ();
  EXPECT_EQ (Pcd->TokenGet8 (PeiU8), 0x11);
  EXPECT_EQ (Pcd->TokenGet16 (1 + 1), 0x2222);
  EXPECT_EQ (Ptr (Pcd->TokenGetPtr (PeiPtr), 8), Utf16 ("Pei", 8));
  EXPECT_EQ (Pcd->TokenGet32 (PeiHii), 0x44444444u);   // no variable: the default
  EXPECT_EQ (Pcd->TokenGet8 (DxeU8), 0x55);
  EXPECT_EQ (Pcd->TokenGet32 (DxeU32), 0x12345678u);
  EXPECT_EQ (Pcd->TokenGet64 (DxeU64), 0x1122334455667788ull);
  EXPECT_TRUE (Pcd->TokenGetBool (DxeBool));
  EXPECT_EQ (Ptr (Pcd->TokenGetPtr (DxePtr), 3), (BYTES { 1, 2, 3 }));
  EXPECT_EQ (Ptr (Pcd->TokenGetPtr (DxeString), 12), Utf16 ("Hello", 12));
  EXPECT_EQ (Pcd->TokenGet16 (DxeHii16), 0x0102);
  EXPECT_EQ (Pcd->TokenGet32 (DxeVpd), 0x12345678u);

  EXPECT_EQ (Pcd->Get32 (&kSpaceA, 0x10), 0xA0u);
  EXPECT_EQ (Pcd->Get8 (&kSpaceA, 0x11), 0xB0);
  EXPECT_EQ (EfiPcd->Get16 (&kSpaceB, 0x1), 0xC0);
  EXPECT_EQ (EfiPcd->Get16 (&kSpaceA, 0x12), 0x1200);
  EXPECT_EQ (EfiPcd->Get64 (&kModule, 0x30006), (UINT64)(UINTN)mVpd);
  EXPECT_EQ (Ptr (EfiPcd->GetPtr (&kSpaceC, 0x5), 4), (BYTES { 'a', 'b', 'c', 0 }));

  struct {
    UINTN Token;
    UINTN Size;
  } Sizes[] = { { PeiU8, 1 }, { PeiU16, 2 }, { PeiPtr, 8 }, { DxeU64, 8 }, { DxeBool, 1 }, { DxePtr, 3 },
                { DxeString, 12 }, { DxeHiiPtr, 6 }, { DxeVpd, 4 } };
  for (const auto &Case : Sizes) {
    EXPECT_EQ (Pcd->TokenGetSize (Case.Token), Case.Size) << "token " << Case.Token;
  }
  EXPECT_EQ (Pcd->GetSize (&kSpaceC, 0x5), 4u);
  EXPECT_EQ (EfiPcd->GetSize (&kSpaceA, 0x10), 4u);
}

TEST_F (PcdProtocolTest, SetsEveryKindAndSizeThroughAllForms)
{
  StartFull ();
  EXPECT_EQ (Pcd->TokenSet8 (PeiU8, 0x81), EFI_SUCCESS);
  EXPECT_EQ (Pcd->TokenSet16 (PeiU16, 0x8282), EFI_SUCCESS);
  EXPECT_EQ (Pcd->TokenSet32 (DxeU32, 0x83838383), EFI_SUCCESS);
  EXPECT_EQ (Pcd->TokenSet64 (DxeU64, 0x8484848484848484ull), EFI_SUCCESS);
  EXPECT_EQ (Pcd->TokenSetBool (DxeBool, FALSE), EFI_SUCCESS);
  EXPECT_EQ (Pcd->Set32 (&kSpaceA, 0x10, 0x85), EFI_SUCCESS);
  EXPECT_EQ (Pcd->SetBool (&kSpaceA, 0x11, TRUE), EFI_SUCCESS);
  EXPECT_EQ (EfiPcd->Set16 (&kSpaceA, 0x12, 0x8686), EFI_SUCCESS);
  EXPECT_EQ (EfiPcd->Set8 (&kSpaceA, 0x11, 0x87), EFI_SUCCESS);
  UINT8 Bytes[]  = { 9, 8, 7, 6 };
  UINTN Size     = sizeof Bytes;
  EXPECT_EQ (Pcd->TokenSetPtr (DxeString, &Size, Bytes), EFI_SUCCESS);
  Size = 2;
  EXPECT_EQ (EfiPcd->SetPtr (&kSpaceC, 0x5, &Size, Bytes), EFI_SUCCESS);

  EXPECT_EQ (Pcd->TokenGet8 (PeiU8), 0x81);
  EXPECT_EQ (Pcd->TokenGet16 (PeiU16), 0x8282);
  EXPECT_EQ (Pcd->TokenGet32 (DxeU32), 0x83838383u);
  EXPECT_EQ (Pcd->TokenGet64 (DxeU64), 0x8484848484848484ull);
  EXPECT_FALSE (Pcd->TokenGetBool (DxeBool));
  EXPECT_EQ (EfiPcd->Get32 (&kSpaceA, 0x10), 0x85u);
  EXPECT_EQ (EfiPcd->Get8 (&kSpaceA, 0x11), 0x87);
  EXPECT_EQ (Pcd->Get16 (&kSpaceA, 0x12), 0x8686);
  EXPECT_EQ (Pcd->TokenGetSize (DxeString), 4u);
  EXPECT_EQ (Ptr (Pcd->TokenGetPtr (DxeString), 4), (BYTES { 9, 8, 7, 6 }));
  EXPECT_EQ (Pcd->GetSize (&kSpaceC, 0x5), 2u);

  // A fixed size that is not the token's.
  EXPECT_EQ (Pcd->TokenSet16 (DxeU8, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Pcd->TokenSet8 (DxeU32, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ (EfiPcd->Set64 (&kSpaceA, 0x10, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Pcd->TokenGet32 (DxeU32), 0x83838383u);
}

TEST_F (PcdProtocolTest, PointerSetAboveTheMaximumIsRefusedWithTheMaximumAndNoCallback)
{
  StartFull ();
  ASSERT_EQ (Pcd->CallbackOnSet (nullptr, DxePtr, RecordCall), EFI_SUCCESS);
  ASSERT_EQ (Pcd->CallbackOnSet (&kSpaceC, 0x5, RecordCall), EFI_SUCCESS);
  UINT8 Buffer[9] = { 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE };

  UINTN Size = 9;
  EXPECT_EQ (Pcd->TokenSetPtr (DxePtr, &Size, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Size, 8u);
  Size = 7;
  EXPECT_EQ (EfiPcd->SetPtr (&kSpaceC, 0x5, &Size, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Size, 6u);
  EXPECT_TRUE (gCalls.empty ());
  EXPECT_EQ (Pcd->TokenGetSize (DxePtr), 3u);
  EXPECT_EQ (Ptr (Pcd->TokenGetPtr (DxePtr), 3), (BYTES { 1, 2, 3 }));

  Size = 8;
  EXPECT_EQ (Pcd->TokenSetPtr (DxePtr, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ (Pcd->TokenGetSize (DxePtr), 8u);
  EXPECT_EQ (Ptr (Pcd->TokenGetPtr (DxePtr), 8), BYTES (8, 0xEE));
  ASSERT_EQ (gCalls.size (), 1u);
  EXPECT_EQ (gCalls[0].Guid, nullptr);
  EXPECT_EQ (gCalls[0].Token, (UINTN)DxePtr);
  EXPECT_EQ (gCalls[0].Value, BYTES (8, 0xEE));
}

TEST_F (PcdProtocolTest, TheModuleToken0x30004IsNeverSet)
{
  StartFull ();
  EXPECT_EQ (Pcd->Set16 (&kModule, 0x30004, 9), EFI_WRITE_PROTECTED);
  EXPECT_EQ (EfiPcd->Set16 (&kModule, 0x30004, 9), EFI_WRITE_PROTECTED);
  EXPECT_EQ (Pcd->Get16 (&kModule, 0x30004), 7);
}

TEST_F (PcdProtocolTest, VpdTokensAreReadOnly)
{
  StartFull ();
  ExpectAssertion ([this] { Pcd->TokenSet32 (DxeVpd, 1); }, "((BOOLEAN)(0==1))");
  EXPECT_EQ (Pcd->TokenGet32 (DxeVpd), 0x12345678u);
}

// ---- HII-variable tokens ----------------------------------------------------------------------

TEST_F (PcdProtocolTest, SettingAnHiiTokenWithoutItsVariableBuildsItFromEveryDefault)
{
  StartFull ();
  ASSERT_EQ (Pcd->TokenSet16 (DxeHii16, 0xBEEF), EFI_SUCCESS);
  BYTES  Data;
  UINT32 Attributes = 0;
  ASSERT_TRUE (ReadVariable (u"Setup", kVendor, &Data, &Attributes));
  EXPECT_EQ (Attributes, 7u);
  BYTES Expected = { 0xEF, 0xBE, 0, 0, 0x44, 0x44, 0x44, 0x44 };   // this token, then PEI's default
  BYTES Text     = Utf16 ("ab", 6);   // the string default at 8, its current size
  Expected.insert (Expected.end (), Text.begin (), Text.end ());
  EXPECT_EQ (Data, Expected);
  EXPECT_EQ (Pcd->TokenGet16 (DxeHii16), 0xBEEF);

  // An existing variable keeps its other bytes; the token's bytes change in place.
  ASSERT_EQ (Pcd->TokenSet32 (PeiHii, 0x01020304), EFI_SUCCESS);
  ASSERT_TRUE (ReadVariable (u"Setup", kVendor, &Data));
  Expected[4] = 4, Expected[5] = 3, Expected[6] = 2, Expected[7] = 1;
  EXPECT_EQ (Data, Expected);
}

TEST_F (PcdProtocolTest, HiiGetsReadTheVariableAndKeepTheDefaultsApart)
{
  StartFull ();
  UINT8 Short[] = { 0x34, 0x12, 0, 0, 0x78, 0x56 };   // ends inside PeiHii, before the string
  ASSERT_EQ (gRT->SetVariable ((CHAR16 *)u"Setup", (EFI_GUID *)&kVendor, 7, sizeof Short, Short), EFI_SUCCESS);
  EXPECT_EQ (Pcd->TokenGet16 (DxeHii16), 0x1234);
  EXPECT_EQ (Pcd->TokenGet32 (PeiHii), 0x44444444u);   // the variable ends before offset + size
  EXPECT_EQ (Ptr (Pcd->TokenGetPtr (DxeHiiPtr), 8), Utf16 ("ab", 8));

  UINT8 Partial[] = { 0x34, 0x12, 0, 0, 1, 1, 1, 1, 'x', 0, 'y' };   // 3 bytes after offset 8
  ASSERT_EQ (gRT->SetVariable ((CHAR16 *)u"Setup", (EFI_GUID *)&kVendor, 7, sizeof Partial, Partial), EFI_SUCCESS);
  BYTES Over = Utf16 ("ab", 8);
  Over[0] = 'x', Over[1] = 0, Over[2] = 'y';
  EXPECT_EQ (Ptr (Pcd->TokenGetPtr (DxeHiiPtr), 8), Over);

  // Deleted again: the build's defaults, in gets and in the variable a set creates.
  ASSERT_EQ (gRT->SetVariable ((CHAR16 *)u"Setup", (EFI_GUID *)&kVendor, 0, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ (Pcd->TokenGet16 (DxeHii16), 0x0102);
  EXPECT_EQ (Ptr (Pcd->TokenGetPtr (DxeHiiPtr), 8), Utf16 ("ab", 8));
  ASSERT_EQ (Pcd->TokenSet32 (PeiHii, 0x0A0B0C0D), EFI_SUCCESS);
  BYTES Data;
  ASSERT_TRUE (ReadVariable (u"Setup", kVendor, &Data));
  BYTES Expected = { 0x02, 0x01, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A };
  BYTES Text     = Utf16 ("ab", 6);
  Expected.insert (Expected.end (), Text.begin (), Text.end ());
  EXPECT_EQ (Data, Expected);
}

TEST_F (PcdProtocolTest, ReadOnlyVariablesAreLockedAtStart)
{
  StartFull ();
  UINT8 Value = 2;
  EXPECT_EQ (gRT->SetVariable ((CHAR16 *)u"Locked", (EFI_GUID *)&kVendor, 7, 1, &Value), EFI_WRITE_PROTECTED);
  EXPECT_EQ (Pcd->TokenSet8 (DxeHiiRo, 2), EFI_WRITE_PROTECTED);
  EXPECT_EQ (Pcd->TokenGet8 (DxeHiiRo), 1);
  // Other variables stay writable.
  EXPECT_EQ (Pcd->TokenSet16 (DxeHii16, 5), EFI_SUCCESS);
}

TEST_F (PcdProtocolTest, ALockServiceInstalledLaterLocksThemThen)
{
  // Moves the platform's lock service out of the way until Kelvath has started.
  VARIABLE_LOCK_PROTOCOL *Lock   = nullptr;
  EFI_HANDLE              Handle = nullptr;
  UINTN                   Size   = sizeof Handle;
  ASSERT_EQ (gBS->LocateProtocol (&gVariableLockProtocolGuid, nullptr, (VOID **)&Lock), EFI_SUCCESS);
  ASSERT_EQ (gBS->LocateHandle (ByProtocol, &gVariableLockProtocolGuid, nullptr, &Size, &Handle), EFI_SUCCESS);
  ASSERT_EQ (gBS->UninstallProtocolInterface (Handle, &gVariableLockProtocolGuid, Lock), EFI_SUCCESS);
  StartFull ();
  EXPECT_NE (DebugLog ().find ("Kelvath - No variable-lock service yet"), std::string::npos);
  UINT8 Value = 2;
  EXPECT_EQ (gRT->SetVariable ((CHAR16 *)u"Locked", (EFI_GUID *)&kVendor, 7, 1, &Value), EFI_SUCCESS);

  EFI_HANDLE NewHandle = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&NewHandle, &gVariableLockProtocolGuid, EFI_NATIVE_INTERFACE, Lock),
             EFI_SUCCESS);
  EXPECT_EQ (gRT->SetVariable ((CHAR16 *)u"Locked", (EFI_GUID *)&kVendor, 7, 1, &Value), EFI_WRITE_PROTECTED);
  EXPECT_EQ (Pcd->TokenGet8 (DxeHiiRo), 2);   // the value written before the lock
}

// ---- Callbacks ----------------------------------------------------------------------------------

TEST_F (PcdProtocolTest, CallbacksRunOnceInRegistrationOrderUntilCancelled)
{
  StartFull ();
  EXPECT_EQ (Pcd->CallbackOnSet (nullptr, DxeU32, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ (Pcd->CallbackOnSet (nullptr, DxeU32, RecordCall), EFI_SUCCESS);
  ASSERT_EQ (Pcd->CallbackOnSet (nullptr, DxeU32, RecordCall), EFI_SUCCESS);   // no second entry
  ASSERT_EQ (Pcd->CallbackOnSet (nullptr, DxeU32, RecordCallAgain), EFI_SUCCESS);
  ASSERT_EQ (EfiPcd->CallbackOnSet (&kSpaceA, 0x10, RecordCall), EFI_SUCCESS);

  ASSERT_EQ (Pcd->TokenSet32 (DxeU32, 0x01020304), EFI_SUCCESS);
  ASSERT_EQ (gCalls.size (), 2u);
  EXPECT_EQ (gCalls[0].Token, (UINTN)DxeU32);
  EXPECT_EQ (gCalls[0].Value, (BYTES { 4, 3, 2, 1 }));
  EXPECT_EQ (gCalls[1].Token, (UINTN)DxeU32);

  // An ex token: called once, with the GUID and the ExTokenNumber, in either addressing form.
  gCalls.clear ();
  ASSERT_EQ (Pcd->Set32 (&kSpaceA, 0x10, 7), EFI_SUCCESS);
  ASSERT_EQ (gCalls.size (), 1u);
  EXPECT_TRUE (CompareGuid (gCalls[0].Guid, &kSpaceA));
  EXPECT_EQ (gCalls[0].Token, 0x10u);
  gCalls.clear ();
  ASSERT_EQ (Pcd->TokenSet32 (PeiExA, 8), EFI_SUCCESS);
  EXPECT_TRUE (gCalls.empty ());

  EXPECT_EQ (Pcd->CancelCallback (nullptr, DxeU32, RecordCall), EFI_SUCCESS);
  EXPECT_EQ (Pcd->CancelCallback (nullptr, DxeU32, RecordCall), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Pcd->CancelCallback (nullptr, DxeU32, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (EfiPcd->CancelCallback (&kSpaceA, 0x10, RecordCall), EFI_SUCCESS);
  gCalls.clear ();
  ASSERT_EQ (Pcd->TokenSet32 (DxeU32, 1), EFI_SUCCESS);
  ASSERT_EQ (Pcd->Set32 (&kSpaceA, 0x10, 1), EFI_SUCCESS);
  ASSERT_EQ (gCalls.size (), 1u);   // RecordCallAgain only
}

// ---- Enumeration and information ------------------------------------------------------------

TEST_F (PcdProtocolTest, GetNextTokenWalksTheTokensWithoutAGuidPeiThenDxe)
{
  StartFull ();
  std::vector<UINTN> Walk;
  UINTN              Token  = 0;
  EFI_STATUS         Status = EFI_SUCCESS;
  while ((Status = Pcd->GetNextToken (nullptr, &Token)) == EFI_SUCCESS) {
    Walk.push_back (Token);
    ASSERT_LT (Walk.size (), 100u);
  }
  EXPECT_EQ (Status, EFI_NOT_FOUND);
  EXPECT_EQ (Token, 0u);
  EXPECT_EQ (Walk, (std::vector<UINTN> { 1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17 }));
  // A number of an ex token is refused and kept.
  Token = PeiExB;
  EXPECT_EQ (Pcd->GetNextToken (nullptr, &Token), EFI_NOT_FOUND);
  EXPECT_EQ (Token, (UINTN)PeiExB);
  Token = DxeExA;
  EXPECT_EQ (Pcd->GetNextToken (nullptr, &Token), EFI_NOT_FOUND);
  EXPECT_EQ (Token, (UINTN)DxeExA);
}

TEST_F (PcdProtocolTest, GetNextTokenWithAGuidWalksPeiThenDxe)
{
  StartFull ();
  struct {
    const EFI_GUID    *Space;
    std::vector<UINTN> Tokens;
  } Cases[] = {
    { &kSpaceA, { 0x10, 0x11, 0x12 } },
    { &kSpaceB, { 0x1 } },
    { &kModule, { 0x30006, 0x30004 } },
    { &kVendor, {} },   // in the GUID tables, but no token space
  };
  for (const auto &Case : Cases) {
    std::vector<UINTN> Walk;
    UINTN              Token = 0;
    while (EfiPcd->GetNextToken (Case.Space, &Token) == EFI_SUCCESS) {
      Walk.push_back (Token);
      ASSERT_LT (Walk.size (), 100u);
    }
    EXPECT_EQ (Token, 0u);
    EXPECT_EQ (Walk, Case.Tokens);
  }
}

TEST_F (PcdProtocolTest, GetNextTokenSpaceListsEachSpaceOnceAtItsFirstPlace)
{
  StartFull ();
  std::vector<const EFI_GUID *> Spaces;
  const EFI_GUID               *Space = nullptr;
  EFI_STATUS                    Status;
  while ((Status = Pcd->GetNextTokenSpace (&Space)) == EFI_SUCCESS) {
    Spaces.push_back (Space);
    ASSERT_LT (Spaces.size (), 100u);
  }
  EXPECT_EQ (Status, EFI_NOT_FOUND);
  EXPECT_EQ (Space, nullptr);
  const EFI_GUID *Expected[] = { &kSpaceA, &kSpaceB, &kModule, &kSpaceC };
  ASSERT_EQ (Spaces.size (), 4u);
  for (size_t Index = 0; Index < 4; Index++) {
    EXPECT_TRUE (CompareGuid (Spaces[Index], Expected[Index])) << "entry " << Index;
  }
  Space = &kVendor;
  EXPECT_EQ (Pcd->GetNextTokenSpace (&Space), EFI_NOT_FOUND);
}

TEST_F (PcdProtocolTest, TokenInformationGivesTypeSizeAndName)
{
  StartFull ();
  struct {
    const EFI_GUID *Guid;
    UINTN           Token;
    EFI_PCD_TYPE    Type;
    UINTN           Size;
    const char     *Name;
  } Cases[] = {
    { nullptr, PeiU8, EFI_PCD_TYPE_8, 1, "gSpaceA.PeiU8" },
    { nullptr, PeiPtr, EFI_PCD_TYPE_PTR, 8, "gSpaceA.PeiPtr" },
    { nullptr, DxeBool, EFI_PCD_TYPE_BOOL, 1, "gEfiQuolmModulePkgTokenSpaceGuid.DxeBool" },
    { nullptr, DxeU64, EFI_PCD_TYPE_64, 8, "gEfiQuolmModulePkgTokenSpaceGuid.DxeU64" },
    { nullptr, 0, EFI_PCD_TYPE_8, 0, nullptr },
    { &kSpaceA, 0x10, EFI_PCD_TYPE_32, 4, "gSpaceA.PeiExA" },
    { &kSpaceA, 0x12, EFI_PCD_TYPE_16, 2, "gSpaceA.DxeExA" },
    { &kSpaceA, 0, EFI_PCD_TYPE_8, 0, "gSpaceA" },
    { &kSpaceC, 0x5, EFI_PCD_TYPE_PTR, 4, "gSpaceC.DxeExPtr" },
  };
  for (const auto &Case : Cases) {
    EFI_PCD_INFO PcdInfo = {};
    ASSERT_EQ (Info->GetInfo (Case.Guid, Case.Token, &PcdInfo), EFI_SUCCESS) << Case.Token;
    EXPECT_EQ (PcdInfo.PcdType, Case.Type) << Case.Token;
    EXPECT_EQ (PcdInfo.PcdSize, Case.Size) << Case.Token;
    if (Case.Name == nullptr) {
      EXPECT_EQ (PcdInfo.PcdName, nullptr);
    } else {
      ASSERT_NE (PcdInfo.PcdName, nullptr) << Case.Token;
      EXPECT_STREQ ((const char *)PcdInfo.PcdName, Case.Name);
      FreePool (PcdInfo.PcdName);
    }
  }
  EFI_PCD_INFO PcdInfo = {};
  EXPECT_EQ (Info->TokenGetInfo (PeiExB, &PcdInfo), EFI_NOT_FOUND);
  EXPECT_EQ (Info->TokenGetInfo (Ro16 + 1, &PcdInfo), EFI_NOT_FOUND);
  EXPECT_EQ (EfiInfo->GetInfo (&kSpaceB, 0x99, &PcdInfo), EFI_NOT_FOUND);
  EXPECT_EQ (EfiInfo->GetInfo (&kVendor, 0x1, &PcdInfo), EFI_NOT_FOUND);
  EXPECT_EQ (EfiInfo->GetSku (), 0u);
}

TEST_F (PcdProtocolTest, ADatabaseWithoutPeiNamesOrVpdBaseStillServes)
{
  ASSERT_EQ (Start (TestDatabase ("Plain.raw")), EFI_SUCCESS);
  EXPECT_NE (DebugLog ().find ("Kelvath - The database has no VPD base address token"), std::string::npos);
  EXPECT_EQ (Pcd->TokenGet16 (1), 0x1234);   // no PEI database: token 1 is the first DXE token
  EXPECT_EQ (Pcd->TokenGet8 (2), 0);         // a VPD token without a base: its read fails
  EXPECT_EQ (Pcd->Get32 (&kSpaceA, 1), 0x01010101u);
  EFI_PCD_INFO PcdInfo = {};
  ASSERT_EQ (Info->TokenGetInfo (1, &PcdInfo), EFI_SUCCESS);
  EXPECT_EQ (PcdInfo.PcdType, EFI_PCD_TYPE_16);
  EXPECT_EQ (PcdInfo.PcdSize, 2u);
  EXPECT_EQ (PcdInfo.PcdName, nullptr);
  UINTN Token = 2;
  EXPECT_EQ (Pcd->GetNextToken (nullptr, &Token), EFI_NOT_FOUND);
  EXPECT_EQ (Token, 0u);
}

// ---- SKUs -------------------------------------------------------------------------------------

TEST_F (PcdProtocolTest, SetSkuAppliesBothHalvesOnce)
{
  StartFull ();
  size_t Before = DebugLog ().size ();
  Pcd->SetSku (0);   // the current SKU: nothing at the default mask
  EXPECT_EQ (DebugLog ().size (), Before);
  Pcd->SetSku (7);   // in the table, without a delta record
  EXPECT_NE (DebugLog ().find ("Kelvath - Invalid input SkuId, the default SKU Id will be still used.", Before),
             std::string::npos) << DebugLog ();
  Pcd->SetSku (5);   // its only record has a compared id
  EXPECT_EQ (Info->GetSku (), 0u);
  EXPECT_EQ (Pcd->TokenGet32 (DxeU32), 0x12345678u);

  Pcd->SetSku (3);
  EXPECT_EQ (Info->GetSku (), 3u);
  EXPECT_EQ (Pcd->TokenGet8 (PeiU8), 0x33);
  EXPECT_EQ (Pcd->Get32 (&kSpaceA, 0x10), 0xA3u);
  EXPECT_EQ (Pcd->TokenGet32 (DxeU32), 0x33333333u);
  EXPECT_EQ (Ptr (Pcd->TokenGetPtr (DxeString), 10), Utf16 ("Three", 10));
  EXPECT_EQ (Pcd->TokenGet64 (DxeU64), 0x1122334455667788ull);

  ExpectAssertion ([this] { Pcd->SetSku (5); },
                   "Kelvath - The SKU Id could be changed only once.Kelvath - The SKU Id was set to 0x3 already, "
                   "it could not be set to 0x5 any more.ASSERT [");
  EXPECT_EQ (Info->GetSku (), 3u);
}

TEST_F (PcdProtocolTest, ASkuWithoutItsDxeRecordChangesNeitherDatabase)
{
  StartFull ();
  Pcd->SetSku (9);   // PEI has a record for 9, DXE has none
  EXPECT_EQ (Info->GetSku (), 0u);
  EXPECT_EQ (Pcd->TokenGet8 (PeiU8), 0x11);
  EXPECT_NE (DebugLog ().find ("Kelvath - Invalid input SkuId"), std::string::npos);
}

TEST_F (PcdProtocolTest, WithoutTheFullPeiImageOnlyTheDxeHalfApplies)
{
  BYTES Dxe = TestDatabase ("Full.raw");
  ASSERT_EQ (Start (Dxe, TestDatabase ("Full.pei"), /*InUseOnly=*/true), EFI_SUCCESS);
  Pcd->SetSku (3);
  EXPECT_EQ (Info->GetSku (), 3u);
  EXPECT_EQ (Pcd->TokenGet8 (PeiU8), 0x11);
  EXPECT_EQ (Pcd->TokenGet32 (DxeU32), 0x33333333u);
}

TEST_F (PcdProtocolTest, ThePeiSkuIsAppliedToTheDxeDatabaseAtStart)
{
  ASSERT_EQ (Start (TestDatabase ("PeiSku.raw"), TestDatabase ("PeiSku.pei")), EFI_SUCCESS);
  EXPECT_EQ (Info->GetSku (), 3u);
  EXPECT_EQ (Pcd->TokenGet32 (2), 3u);
  ExpectAssertion ([this] { Pcd->SetSku (5); }, "Kelvath - The SKU Id could be changed only once.");
}

}  // namespace
