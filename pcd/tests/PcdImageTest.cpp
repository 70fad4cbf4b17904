// Malformed database images and SKU delta records: refused with a debug line, nothing installed,
// nothing read outside the image.
#include "PcdTestMachine.h"

#include "devices/tables/Tables.h"

#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>

using namespace pcdtest;

namespace {

void
Put16 (BYTES &Bytes, size_t Offset, UINT16 Value)
{
  memcpy (Bytes.data () + Offset, &Value, sizeof Value);
}

void
Put32 (BYTES &Bytes, size_t Offset, UINT32 Value)
{
  memcpy (Bytes.data () + Offset, &Value, sizeof Value);
}

void
Put64 (BYTES &Bytes, size_t Offset, UINT64 Value)
{
  memcpy (Bytes.data () + Offset, &Value, sizeof Value);
}

UINT32
Get32 (const BYTES &Bytes, size_t Offset)
{
  UINT32 Value;
  memcpy (&Value, Bytes.data () + Offset, sizeof Value);
  return Value;
}

// Header fields and table places of a generated image.
constexpr size_t kLength = 20, kZeroed = 36, kLocal = 40, kEx = 44, kGuid = 48, kString = 52, kSize = 56,
                 kSkuTable = 60, kNames = 64, kLocalCount = 68, kExCount = 70, kGuidCount = 72;

// Local-token indexes of Full.pcd's DXE database.
constexpr size_t kDxePtrIndex = 4, kDxeStringIndex = 5, kDxeHiiIndex = 6;

class PcdImageTest : public PcdMachineTest {
protected:
  void ExpectRefused (const BYTES &Dxe, const BYTES &Pei, const std::string &What, const std::string &Case)
  {
    EXPECT_TRUE (EFI_ERROR (Start (Dxe, Pei))) << Case;
    EXPECT_EQ (Pcd, nullptr) << Case;
    EXPECT_EQ (EfiPcd, nullptr) << Case;
    EXPECT_EQ (Info, nullptr) << Case;
    EXPECT_NE (DebugLog ().find ("Kelvath - " + What), std::string::npos) << Case << "\n" << DebugLog ();
  }
};

struct MUTATION {
  const char                  *Name;
  std::function<void (BYTES &)> Apply;
};

const MUTATION kMutations[] = {
  { "wrong signature", [] (BYTES &B) { B[3] ^= 1; } },
  { "build version 6", [] (BYTES &B) { Put32 (B, 16, 6); } },
  { "length past the section", [] (BYTES &B) { Put32 (B, kLength, (UINT32)B.size () + 1); } },
  { "length below the header", [] (BYTES &B) { Put32 (B, kLength, 79); } },
  { "zeroed area beyond any database", [] (BYTES &B) { Put32 (B, kZeroed, 0xFFFFFF00); } },
  { "local-token table past the image", [] (BYTES &B) { Put32 (B, kLocal, Get32 (B, kLength) - 8); } },
  { "local-token count past the image", [] (BYTES &B) { Put16 (B, kLocalCount, 0xFFFF); } },
  { "more ex tokens than tokens", [] (BYTES &B) { Put16 (B, kExCount, 15); } },
  { "GUID table past the image", [] (BYTES &B) { Put32 (B, kGuid, 0xFFFFFFF0); } },
  { "misaligned GUID table", [] (BYTES &B) { Put32 (B, kGuid, Get32 (B, kGuid) + 1); } },
  { "string table past the image", [] (BYTES &B) { Put32 (B, kString, Get32 (B, kLength) + 1); } },
  { "SKU count past the image", [] (BYTES &B) { Put64 (B, Get32 (B, kSkuTable), 0x1000000000000000ull); } },
  { "SKU count whose size wraps to 0", [] (BYTES &B) { Put64 (B, Get32 (B, kSkuTable), 0x2000000000000000ull); } },
  { "name table past the image", [] (BYTES &B) { Put32 (B, kNames, Get32 (B, kLength) - 4); } },
  { "ex token number 0", [] (BYTES &B) { Put16 (B, Get32 (B, kEx) + 4, 0); } },
  { "ex token number past the tokens", [] (BYTES &B) { Put16 (B, Get32 (B, kEx) + 4, 22); } },
  { "ex GUID index past the table", [] (BYTES &B) { Put16 (B, Get32 (B, kEx) + 6, 4); } },
  { "unknown storage kind", [] (BYTES &B) { Put32 (B, kLocal, Get32 (B, Get32 (B, kLocal)) | 0x50000000); } },
  { "unknown datum type", [] (BYTES &B) { Put32 (B, Get32 (B, kLocal), (Get32 (B, Get32 (B, kLocal)) & ~0x0F000000u) | 0x03000000); } },
  { "value past the image", [] (BYTES &B) { Put32 (B, Get32 (B, kLocal), 0x01000000 | 0x000FFFFF); } },
  { "value offset with bit 29 past the image", [] (BYTES &B) { Put32 (B, Get32 (B, kLocal), 0x21000000); } },
  { "current size above the maximum", [] (BYTES &B) { Put16 (B, Get32 (B, kSize) + 2, 0xFFFF); } },
  { "pointer value past the image", [] (BYTES &B) { Put16 (B, Get32 (B, kSize), 0xFFFF); } },
  { "string offset past the image",
    [] (BYTES &B) { Put32 (B, DataValueOffset (B, kDxeStringIndex), 0x7FFFFFFF); } },
  { "fixed-size string token",
    [] (BYTES &B) {
      size_t At = Get32 (B, kLocal) + 4 * kDxeStringIndex;
      Put32 (B, At, Get32 (B, At) | 0x04000000);
    } },
  { "HII entry past the image",
    [] (BYTES &B) {
      size_t At = Get32 (B, kLocal) + 4 * kDxeHiiIndex;
      Put32 (B, At, (Get32 (B, At) & ~PcdOffsetMask) | (Get32 (B, kLength) - 4));
    } },
  { "HII name without its end", [] (BYTES &B) { Put32 (B, DataValueOffset (B, kDxeHiiIndex), 0x7FFFFFF0); } },
  { "HII name at an odd place", [] (BYTES &B) { Put32 (B, DataValueOffset (B, kDxeHiiIndex), 1); } },
  { "HII default past the image", [] (BYTES &B) { Put32 (B, DataValueOffset (B, kDxeHiiIndex) + 4, 0xFFFFFFF0); } },
  { "HII vendor index past the table", [] (BYTES &B) { Put16 (B, DataValueOffset (B, kDxeHiiIndex) + 8, 9); } },
  { "token name past the image", [] (BYTES &B) { Put32 (B, Get32 (B, kNames) + 4, 0x7FFFFFFF); } },
};

TEST_F (PcdImageTest, MalformedDxeImagesAreRefused)
{
  for (const MUTATION &Mutation : kMutations) {
    BYTES Dxe = TestDatabase ("Full.raw");
    Mutation.Apply (Dxe);
    ExpectRefused (Dxe, TestDatabase ("Full.pei"), "DXE database refused", Mutation.Name);
    TearDown ();
    SetUp ();
  }
}

TEST_F (PcdImageTest, MalformedPeiImagesAreRefused)
{
  const MUTATION Mutations[] = {
    { "wrong signature", [] (BYTES &B) { B[0] ^= 1; } },
    { "more ex tokens than tokens", [] (BYTES &B) { Put16 (B, kExCount, 8); } },
    { "ex token number past the tokens", [] (BYTES &B) { Put16 (B, Get32 (B, kEx) + 4, 0x7FFF); } },
    { "value past the image", [] (BYTES &B) { Put32 (B, Get32 (B, kLocal), 0x02000000 | 0x000FFFFF); } },
  };
  for (const MUTATION &Mutation : Mutations) {
    BYTES Pei = TestDatabase ("Full.pei");
    Mutation.Apply (Pei);
    EXPECT_TRUE (EFI_ERROR (Start (TestDatabase ("Full.raw"), Pei, true))) << Mutation.Name;
    EXPECT_EQ (Pcd, nullptr) << Mutation.Name;
    TearDown ();
    SetUp ();
  }
}

TEST_F (PcdImageTest, APeiHobWithoutRoomForItsZeroedAreaIsRefused)
{
  BYTES Pei = TestDatabase ("Full.pei");
  Put32 (Pei, kZeroed, (UINT32)Pei.size ());   // the HOB holds the file: too short by far
  hostfw::HobListAddGuidHob (PcdDatabaseHobGuid, Pei.data (), Pei.size ());
  ExpectRefused (TestDatabase ("Full.raw"), {}, "PEI database refused: its zeroed area", "short HOB");
}

TEST_F (PcdImageTest, DatabasesOfDifferentBuildsAreRefused)
{
  // Plain.raw numbers its ex token as if no PEI database came before it.
  ExpectRefused (TestDatabase ("Plain.raw"), TestDatabase ("Full.pei"), "DXE database refused: an ex token",
                 "mismatched builds");
}

TEST_F (PcdImageTest, TruncatedAndMissingSectionsAreRefused)
{
  BYTES Full = TestDatabase ("Full.raw");
  for (size_t Size = 0; Size < Get32 (Full, kLength); Size += 13) {
    ExpectRefused (BYTES (Full.begin (), Full.begin () + Size), {}, "DXE database",
                   "cut at " + std::to_string (Size));
    TearDown ();
    SetUp ();
  }
}

TEST_F (PcdImageTest, RandomBytesNeverCrashTheReader)
{
  std::mt19937 Random (25);
  BYTES        Full = TestDatabase ("Full.raw");
  BYTES        Pei  = TestDatabase ("Full.pei");
  for (int Round = 0; Round < 200; Round++) {
    BYTES Dxe = Full;
    if (Round < 20) {
      Dxe.resize (Random () % 2048);
      for (UINT8 &Byte : Dxe) {
        Byte = (UINT8)Random ();
      }
    } else {
      // Valid header, a few bytes of the tables and values changed.
      for (int Flip = 0; Flip < 4; Flip++) {
        Dxe[80 + Random () % (Get32 (Full, kLength) - 80)] = (UINT8)Random ();
      }
    }
    if (!EFI_ERROR (Start (Dxe, Pei))) {
      // Whatever passed the checks can be enumerated and described.
      UINTN Token = 0;
      for (int Step = 0; Step < 64 && Pcd->GetNextToken (nullptr, &Token) == EFI_SUCCESS; Step++) {
        EFI_PCD_INFO PcdInfo = {};
        Info->TokenGetInfo (Token, &PcdInfo);
        if (PcdInfo.PcdName != nullptr) {
          gBS->FreePool (PcdInfo.PcdName);
        }
      }
      const EFI_GUID *Space = nullptr;
      for (int Step = 0; Step < 64 && Pcd->GetNextTokenSpace (&Space) == EFI_SUCCESS; Step++) {
      }
    }
    TearDown ();
    SetUp ();
  }
}

// ---- SKU delta records ------------------------------------------------------------------------

// Full.raw with its own records replaced by Record (SKU 3).
BYTES
WithRecord (const std::vector<UINT32> &Patches, std::optional<UINT32> Length = std::nullopt)
{
  BYTES  Dxe = TestDatabase ("Full.raw");
  size_t End = (Get32 (Dxe, kLength) + 7) & ~(size_t)7;
  Dxe.resize (End + 20 + 4 * Patches.size ());
  Put64 (Dxe, End, 3);
  Put64 (Dxe, End + 8, 0);
  Put32 (Dxe, End + 16, Length.value_or ((UINT32)(20 + 4 * Patches.size ())));
  for (size_t Index = 0; Index < Patches.size (); Index++) {
    Put32 (Dxe, End + 20 + 4 * Index, Patches[Index]);
  }
  return Dxe;
}

TEST_F (PcdImageTest, BadDeltaRecordsRefuseTheSku)
{
  BYTES   Probe   = TestDatabase ("Full.raw");
  UINT32  U8At    = (UINT32)DataValueOffset (Probe, 0);
  const struct {
    const char *Name;
    BYTES       Dxe;
  } Cases[] = {
    { "length 0", WithRecord ({}, 0) },
    { "length below the record header", WithRecord ({ 0x77000000 | U8At }, 8) },
    { "length past the section", WithRecord ({ 0x77000000 | U8At }, 4000) },
    { "patch past the database", WithRecord ({ 0x77000000 | U8At, 0x77FFFFFF }) },
    { "patch into the header", WithRecord ({ 0x77000000 | U8At, 0x77000044 }) },
    { "patch that breaks a table", WithRecord ({ 0x77000000 | U8At, 0xFF000000 | (Get32 (Probe, kSize) + 3) }) },
  };
  for (const auto &Case : Cases) {
    ASSERT_EQ (Start (Case.Dxe, TestDatabase ("Full.pei")), EFI_SUCCESS) << Case.Name;
    Pcd->SetSku (3);
    EXPECT_EQ (Info->GetSku (), 0u) << Case.Name;
    EXPECT_EQ (Pcd->TokenGet8 (8), 0x55) << Case.Name;   // the PEI half is not applied either
    EXPECT_EQ (Pcd->TokenGet8 (1), 0x11) << Case.Name;
    EXPECT_NE (DebugLog ().find ("Kelvath - Invalid input SkuId"), std::string::npos) << Case.Name;
    TearDown ();
    SetUp ();
  }
  // The same record with a good patch applies.
  ASSERT_EQ (Start (WithRecord ({ 0x77000000 | U8At }), TestDatabase ("Full.pei")), EFI_SUCCESS);
  Pcd->SetSku (3);
  EXPECT_EQ (Info->GetSku (), 3u);
  EXPECT_EQ (Pcd->TokenGet8 (8), 0x77);
  EXPECT_EQ (Pcd->TokenGet8 (1), 0x33);
}

TEST_F (PcdImageTest, APeiSkuWithoutAUsableDxeRecordStopsTheStart)
{
  BYTES Pei = TestDatabase ("PeiSku.pei");
  Put64 (Pei, 24, 5);   // the PEI phase chose 5, which has a DXE record
  BYTES Dxe = TestDatabase ("PeiSku.raw");
  ASSERT_EQ (Start (Dxe, Pei), EFI_SUCCESS);
  EXPECT_EQ (Info->GetSku (), 5u);
  TearDown ();
  SetUp ();
  Put64 (Pei, 24, 4);   // no record at all
  EXPECT_TRUE (EFI_ERROR (Start (Dxe, Pei)));
  EXPECT_EQ (Pcd, nullptr);
  EXPECT_NE (DebugLog ().find ("Kelvath - The DXE database has no usable delta for the PEI SKU 0x4"), std::string::npos);
}

}  // namespace
