// The op-code buffer's growth and the bytes of every builder.
#include "HiiTestSupport.h"

#include <hii/HiiOpCodeLib.h>

#include <cstring>

using namespace hiitest;

namespace {

EFI_GUID mFormSet = { 0xA1B2C3D4, 0xE5F6, 0x4718, { 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09 } };

BYTES
GuidBytes (const EFI_GUID &Guid)
{
  return BYTES ((const UINT8 *)&Guid, (const UINT8 *)&Guid + sizeof (Guid));
}

BYTES
Concat (std::initializer_list<BYTES> Parts)
{
  BYTES All;
  for (const BYTES &Part : Parts) {
    All.insert (All.end (), Part.begin (), Part.end ());
  }
  return All;
}

class OpCodeBuilderTest : public HiiMachineTest {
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

TEST_F (OpCodeBuilderTest, BufferGrowsByTheNeedPlus512)
{
  EXPECT_EQ (Buffer->BufferSize, 512u);
  EXPECT_EQ (Buffer->Position, 0u);
  for (int Index = 0; Index < 300; Index++) {
    UINT8 *OpCode = HiiAddEndOpCode (Buffer);
    EXPECT_EQ (OpCode, Buffer->Buffer + Buffer->Position - 2);
    // 256 ENDs fill 512 bytes exactly; the one at position 512 does not fit.
    EXPECT_EQ (Buffer->BufferSize, Index < 256 ? 512u : 1026u) << "after END " << Index;
  }
  EXPECT_EQ (Buffer->Position, 600u);
  for (UINTN Offset = 0; Offset < 600; Offset += 2) {
    ASSERT_EQ (Buffer->Buffer[Offset], EFI_IFR_END_OP);
    ASSERT_EQ (Buffer->Buffer[Offset + 1], 2);
  }
}

TEST_F (OpCodeBuilderTest, ReserveAppendAndAppendBuffer)
{
  UINT8 *Space = HiiReserveOpCodeSpace (Buffer, 5);
  EXPECT_EQ (Space, Buffer->Buffer);
  EXPECT_EQ (Buffer->Position, 5u);
  memset (Space, 0xAB, 5);

  // The template gets its header; the extension follows zeroed for the caller.
  UINT8  Template[4] = { 0, 0, 0x11, 0x22 };
  UINT8 *OpCode      = HiiAppendOpCode (Buffer, Template, EFI_IFR_GUID_OP, 4, 3, 1);
  EXPECT_EQ (OpCode, Buffer->Buffer + 5);
  EXPECT_EQ (Template[0], EFI_IFR_GUID_OP);
  EXPECT_EQ (Template[1], 0x87);
  UINT8 Plain[2] = {};
  HiiAppendPlainOpCode (Buffer, Plain, EFI_IFR_END_OP, 2);
  EXPECT_EQ (Bytes (), (BYTES{ 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0x5F, 0x87, 0x11, 0x22, 0, 0, 0, 0x29, 0x02 }));

  // A buffer appended to itself doubles, also when that makes it grow.
  for (int Index = 0; Index < 6; Index++) {
    HiiAppendOpCodeBuffer (Buffer, Buffer);
  }
  EXPECT_EQ (Buffer->Position, 14u * 64);
  BYTES All = Bytes ();
  for (UINTN Copy = 1; Copy < 64; Copy++) {
    ASSERT_EQ (memcmp (All.data (), All.data () + Copy * 14, 14), 0) << "copy " << Copy;
  }
}

TEST_F (OpCodeBuilderTest, StatementsAndQuestions)
{
  struct CASE {
    const char                      *Name;
    std::function<UINT8 *(HiiOpCodeBuffer *)> Build;
    BYTES                            Expected;
  };
  const CASE Cases[] = {
    { "END", [] (HiiOpCodeBuffer *B) { return HiiAddEndOpCode (B); }, { 0x29, 0x02 } },
    { "label", [] (HiiOpCodeBuffer *B) { return HiiAddLabelOpCode (B); },
      Concat ({ { 0x5F, 0x15 }, { 0x35, 0x17, 0x0B, 0x0F, 0xA0, 0x87, 0x93, 0x41, 0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF,
                                  0x48, 0xCE }, { 0x00, 0x00, 0x00 } }) },
    { "subtitle", [] (HiiOpCodeBuffer *B) { return HiiAddSubtitleOpCode (B, 0x1234, 0); },
      { 0x02, 0x07, 0x34, 0x12, 0x00, 0x00, 0x00 } },
    { "subtitle with scope", [] (HiiOpCodeBuffer *B) { return HiiAddSubtitleOpCode (B, 0x0005, 1); },
      { 0x02, 0x87, 0x05, 0x00, 0x00, 0x00, 0x00 } },
    { "action", [] (HiiOpCodeBuffer *B) { return HiiAddActionOpCode (B, 0x0102, 3, 4); },
      { 0x0C, 0x0F, 0x03, 0x00, 0x04, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00 } },
    { "checkbox", [] (HiiOpCodeBuffer *B) { return HiiAddCheckBoxOpCode (B, 0x2001, 0x1000, 0x0024, 7, 8, 0x14, 0x01); },
      { 0x06, 0x0E, 0x07, 0x00, 0x08, 0x00, 0x01, 0x20, 0x00, 0x10, 0x24, 0x00, 0x14, 0x01 } },
    { "goto", [] (HiiOpCodeBuffer *B) { return HiiAddGotoOpCode (B, 0x0003, 9, 10, 0x01, 0x0F00); },
      { 0x0F, 0x0F, 0x09, 0x00, 0x0A, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00 } },
    { "goto form set, no GUID, no path", [] (HiiOpCodeBuffer *B) { return HiiAddGotoFormSetOpCode (B, 1, 2, 3, nullptr, 0); },
      { 0x0F, 0x0F, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 } },
    { "goto form set with a GUID", [] (HiiOpCodeBuffer *B) { return HiiAddGotoFormSetOpCode (B, 1, 2, 3, &mFormSet, 0); },
      Concat ({ { 0x0F, 0x21, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, GuidBytes (mFormSet) }) },
    { "goto form set with a device path", [] (HiiOpCodeBuffer *B) { return HiiAddGotoFormSetOpCode (B, 1, 2, 3, nullptr, 5); },
      Concat ({ { 0x0F, 0x23, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, BYTES (16, 0), { 5, 0 } }) },
    { "goto form set with both", [] (HiiOpCodeBuffer *B) { return HiiAddGotoFormSetOpCode (B, 1, 2, 3, &mFormSet, 0x0708); },
      Concat ({ { 0x0F, 0x23, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, GuidBytes (mFormSet),
                { 0x08, 0x07 } }) },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Buffer->Position = 0;
    UINT8 *OpCode = Case.Build (Buffer);
    EXPECT_EQ (OpCode, Buffer->Buffer);
    EXPECT_EQ (Bytes (), Case.Expected);
  }
}

TEST_F (OpCodeBuilderTest, OptionValuesTakeTheirTypesWidth)
{
  struct CASE {
    UINT8 Type;
    BYTES Value;   // the stored bytes of 0x0807060504030201
  };
  const CASE Cases[] = {
    { EFI_IFR_TYPE_NUM_SIZE_8, { 0x01 } },
    { EFI_IFR_TYPE_NUM_SIZE_16, { 0x01, 0x02 } },
    { EFI_IFR_TYPE_NUM_SIZE_32, { 0x01, 0x02, 0x03, 0x04 } },
    { EFI_IFR_TYPE_NUM_SIZE_64, { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08 } },
    { EFI_IFR_TYPE_BOOLEAN, { 0x01 } },
    { EFI_IFR_TYPE_TIME, { 0x01, 0x02, 0x03 } },
    { EFI_IFR_TYPE_DATE, { 0x01, 0x02, 0x03, 0x04 } },
    { EFI_IFR_TYPE_STRING, { 0x01, 0x02 } },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE ((int)Case.Type);
    Buffer->Position = 0;
    // Of the flags only the two defaults stay.
    HiiAddOneOfOptionOpCode (Buffer, 0x0A0B, 0x31, Case.Type, 0x0807060504030201ULL);
    BYTES Expected = { 0x09, (UINT8)(6 + Case.Value.size ()), 0x0B, 0x0A, 0x30, Case.Type };
    Expected.insert (Expected.end (), Case.Value.begin (), Case.Value.end ());
    EXPECT_EQ (Bytes (), Expected);
  }
}

TEST_F (OpCodeBuilderTest, OneOfEnclosesItsOptionsAndDefaults)
{
  HiiOpCodeBuffer *Options  = HiiNewOpCodeBuffer ();
  HiiOpCodeBuffer *Defaults = HiiNewOpCodeBuffer ();
  ASSERT_NE (Options, nullptr);
  ASSERT_NE (Defaults, nullptr);
  HiiAddOneOfOptionOpCode (Options, 0x11, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_16, 1);
  HiiAddOneOfOptionOpCode (Options, 0x12, 0, EFI_IFR_TYPE_NUM_SIZE_16, 2);
  UINT8 DefaultTemplate[7] = { 0, 0, 0x00, 0x00, EFI_IFR_TYPE_NUM_SIZE_16, 0x02, 0x00 };
  HiiAppendPlainOpCode (Defaults, DefaultTemplate, EFI_IFR_DEFAULT_OP, sizeof (DefaultTemplate));

  // Fill the buffer so that the ONE_OF's appends make it grow and move.
  HiiReserveOpCodeSpace (Buffer, 500);
  UINT8 *OneOf = HiiAddOneOfOpCode (Buffer, 0x3003, 0x1000, 0x0010, 0x21, 0x22, 0x10, EFI_IFR_NUMERIC_SIZE_2, Options,
                                    Defaults);
  EXPECT_GT (Buffer->BufferSize, 512u);
  EXPECT_EQ (OneOf, Buffer->Buffer + 500);
  BYTES All = Bytes ();
  BYTES Got (All.begin () + 500, All.end ());
  BYTES Expected = Concat ({
    { 0x05, 0x94, 0x21, 0x00, 0x22, 0x00, 0x03, 0x30, 0x00, 0x10, 0x10, 0x00, 0x10, 0x01, 0, 0, 0, 0, 0, 0 },
    BYTES (Options->Buffer, Options->Buffer + Options->Position),
    BYTES (Defaults->Buffer, Defaults->Buffer + Defaults->Position),
    { 0x29, 0x02 },
  });
  EXPECT_EQ (Got, Expected);

  // Value widths 1, 4 and 8 give 17, 26 and 38 bytes.
  for (UINT8 Flags : { EFI_IFR_NUMERIC_SIZE_1, EFI_IFR_NUMERIC_SIZE_4, EFI_IFR_NUMERIC_SIZE_8 }) {
    Buffer->Position = 0;
    HiiAddOneOfOpCode (Buffer, 1, 0, 0, 2, 3, 0, Flags, Options);
    UINTN Width = (UINTN)1 << Flags;
    EXPECT_EQ (Buffer->Buffer[1], 0x80 | (14 + 3 * Width));
    EXPECT_EQ (Buffer->Position, 14 + 3 * Width + Options->Position + 2);
  }
  HiiFreeOpCodeBuffer (Options);
  HiiFreeOpCodeBuffer (Defaults);
}

using OpCodeBuilderDeathTest = OpCodeBuilderTest;

TEST_F (OpCodeBuilderDeathTest, MisuseIsAnAssertion)
{
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  UINT8 Template[2] = {};
  EXPECT_EXIT (HiiAddSubtitleOpCode (Buffer, 1, 2), ::testing::ExitedWithCode (3), "Scope <= 1");
  EXPECT_EXIT (HiiAddOneOfOptionOpCode (Buffer, 1, 0, 8, 0), ::testing::ExitedWithCode (3), "Type < 0x08");
  EXPECT_EXIT (HiiAddCheckBoxOpCode (Buffer, 1, 0x1000, 0, 2, 3, 0x80, 0), ::testing::ExitedWithCode (3),
               "\\(QuestionFlags & \\(~\\(0x01 \\| 0x04 \\| 0x10\\)\\)\\) == 0");
  EXPECT_EXIT (HiiAddGotoOpCode (Buffer, 1, 2, 3, 0x20, 4), ::testing::ExitedWithCode (3), "QuestionFlags");
  EXPECT_EXIT (HiiAddOneOfOpCode (Buffer, 1, 0, 0, 2, 3, 0x02, 0, Buffer), ::testing::ExitedWithCode (3),
               "QuestionFlags");
  EXPECT_EXIT (HiiAddOneOfOpCode (Buffer, 1, 0, 0, 2, 3, 0, 0, nullptr), ::testing::ExitedWithCode (3),
               "OptionsBuffer != \\(\\(void \\*\\) 0\\)");
  EXPECT_EXIT (HiiAppendOpCode (Buffer, Template, EFI_IFR_GUID_OP, 2, 0x7E, 0), ::testing::ExitedWithCode (3),
               "\\(OpCodeSize \\+ ExtensionSize\\) <= 0x7F");
  EXPECT_EXIT (HiiAppendOpCode (Buffer, nullptr, EFI_IFR_END_OP, 2, 0, 0), ::testing::ExitedWithCode (3),
               "Template != \\(\\(void \\*\\) 0\\)");
}

}  // namespace
