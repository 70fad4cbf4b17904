// The bytes of the form-set builders and of a compiled forms package.
#include "HiiTestSupport.h"

#include <hii/HiiFormLib.h>

#include <support/base/MemoryAllocationLib.h>

#include <cstring>

using namespace hiitest;

namespace {

EFI_GUID mFormSet = { 0x11223344, 0x5566, 0x4778, { 0x89, 0x9A, 0xAB, 0xBC, 0xCD, 0xDE, 0xEF, 0xF0 } };
EFI_GUID mClass   = { 0xE58809F8, 0xFBC1, 0x48E2, { 0x88, 0x3A, 0xA3, 0x0F, 0xDC, 0x4B, 0x44, 0x1E } };

class FormBuilderTest : public HiiMachineTest {
protected:
  void SetUp () override
  {
    HiiMachineTest::SetUp ();
    Buffer = HiiNewOpCodeBuffer ();
    ASSERT_NE (Buffer, nullptr);
  }
  void TearDown () override
  {
    HiiFreeOpCodeBuffer (Buffer);
    HiiMachineTest::TearDown ();
  }
  BYTES Bytes () const { return BYTES (Buffer->Buffer, Buffer->Buffer + Buffer->Position); }
  HiiOpCodeBuffer *Buffer = nullptr;
};

TEST_F (FormBuilderTest, OpCodeBytes)
{
  const struct {
    const char *Name;
    BYTES (*Build) (HiiOpCodeBuffer *);
    BYTES Expected;
  } Cases[] = {
    { "form", [] (HiiOpCodeBuffer *B) { HiiAddFormOpCode (B, 0x1000, 2); return BYTES (); },
      { EFI_IFR_FORM_OP, 0x86, 0x00, 0x10, 2, 0 } },
    { "default-store", [] (HiiOpCodeBuffer *B) { HiiAddDefaultStoreOpCode (B, 5, 1); return BYTES (); },
      { EFI_IFR_DEFAULTSTORE_OP, 6, 5, 0, 1, 0 } },
    { "text", [] (HiiOpCodeBuffer *B) { HiiAddTextOpCode (B, 2, 3, 4); return BYTES (); },
      { EFI_IFR_TEXT_OP, 8, 2, 0, 3, 0, 4, 0 } },
    { "string", [] (HiiOpCodeBuffer *B) { HiiAddStringOpCode (B, 0x2001, 0, 0, 8, 9, 0x04, 0, 2, 20); return BYTES (); },
      { EFI_IFR_STRING_OP, 16, 8, 0, 9, 0, 0x01, 0x20, 0, 0, 0, 0, 0x04, 2, 20, 0 } },
    { "suppress-if-true", [] (HiiOpCodeBuffer *B) { HiiAddSuppressIfTrueOpCode (B); return BYTES (); },
      { EFI_IFR_SUPPRESS_IF_OP, 0x82, EFI_IFR_TRUE_OP, 2 } },
    { "label", [] (HiiOpCodeBuffer *B) { HiiAddNumberedLabelOpCode (B, 0xFFFF); return BYTES (); }, {} },
  };
  for (const auto &Case : Cases) {
    Buffer->Position = 0;
    Case.Build (Buffer);
    if (Case.Expected.empty ()) {
      BYTES Label = Bytes ();
      ASSERT_EQ (Label.size (), 21u) << Case.Name;
      EXPECT_EQ (Label[18], IFR_EXTENSION_OP_LABEL);
      EXPECT_EQ (Label[19] | Label[20] << 8, 0xFFFF);
      continue;
    }
    EXPECT_EQ (Bytes (), Case.Expected) << Case.Name;
  }
}

TEST_F (FormBuilderTest, FormSetCarriesItsClassGuids)
{
  EFI_GUID Classes[2] = { mClass, mFormSet };
  HiiAddFormSetOpCode (Buffer, &mFormSet, 2, 3, Classes, 2);
  BYTES OpCode = Bytes ();
  ASSERT_EQ (OpCode.size (), 23u + 32u);
  EXPECT_EQ (OpCode[0], EFI_IFR_FORM_SET_OP);
  EXPECT_EQ (OpCode[1], 0x80 | 55);
  EXPECT_EQ (memcmp (OpCode.data () + 2, &mFormSet, 16), 0);
  EXPECT_EQ (OpCode[18], 2);
  EXPECT_EQ (OpCode[20], 3);
  EXPECT_EQ (OpCode[22], 2);
  EXPECT_EQ (memcmp (OpCode.data () + 23, Classes, 32), 0);
}

TEST_F (FormBuilderTest, BannerAndCompiledPackage)
{
  HiiAddBannerOpCode (Buffer, 3, 2, IFR_BANNER_ALIGN_RIGHT);
  BYTES Banner = Bytes ();
  ASSERT_EQ (Banner.size (), 24u);
  EXPECT_EQ (memcmp (Banner.data () + 2, &IfrExtensionGuid, 16), 0);
  EXPECT_EQ (Banner[18], IFR_EXTENSION_OP_BANNER);
  EXPECT_EQ (BYTES (Banner.begin () + 19, Banner.end ()), (BYTES { 3, 0, 2, 0, 2 }));

  UINT8 *Compiled = HiiCompileFormsPackage (Buffer);
  ASSERT_NE (Compiled, nullptr);
  BYTES Package (Compiled, Compiled + 4 + 4 + 24);
  FreePool (Compiled);
  EXPECT_EQ (BYTES (Package.begin (), Package.begin () + 8), (BYTES { 32, 0, 0, 0, 28, 0, 0, EFI_HII_PACKAGE_FORMS }));
  EXPECT_EQ (BYTES (Package.begin () + 8, Package.end ()), Banner);
}

}  // namespace
