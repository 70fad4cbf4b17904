// Op-codes spliced into registered forms between labels, checked through the exported list.
#include "HiiTestSupport.h"

#include <hii/HiiLib.h>
#include <hii/HiiOpCodeLib.h>

#include <cstring>

using namespace hiitest;

namespace {

EFI_GUID mListGuid = { 0x2C4E6A8B, 0x1D3F, 0x4A5B, { 0x8C, 0x9D, 0xAE, 0xBF, 0xC0, 0xD1, 0xE2, 0xF3 } };
EFI_GUID mFormSet  = { 0x5A6B7C8D, 0x9EAF, 0x4B1C, { 0x8D, 0x2E, 0x3F, 0x40, 0x51, 0x62, 0x73, 0x84 } };
EFI_GUID mOtherSet = { 0x0A0B0C0D, 0x0E0F, 0x4011, { 0x92, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19 } };

constexpr UINT16 kStartLabel = 0x1000;
constexpr UINT16 kEndLabel   = 0xFFFF;

BYTES
Concat (std::initializer_list<BYTES> Parts)
{
  BYTES All;
  for (const BYTES &Part : Parts) {
    All.insert (All.end (), Part.begin (), Part.end ());
  }
  return All;
}

BYTES
FormSet (const EFI_GUID &Guid)
{
  BYTES OpCode = { EFI_IFR_FORM_SET_OP, 0x80 | 23 };
  OpCode.insert (OpCode.end (), (const UINT8 *)&Guid, (const UINT8 *)&Guid + 16);
  OpCode.insert (OpCode.end (), { 1, 0, 2, 0, 0 });
  return OpCode;
}

BYTES
Form (UINT16 FormId)
{
  return { EFI_IFR_FORM_OP, 0x86, (UINT8)FormId, (UINT8)(FormId >> 8), 3, 0 };
}

BYTES
FormMap (UINT16 FormId)
{
  return { EFI_IFR_FORM_MAP_OP, 0x84, (UINT8)FormId, (UINT8)(FormId >> 8) };
}

BYTES
Label (UINT16 Number)
{
  BYTES OpCode = { EFI_IFR_GUID_OP, 21 };
  OpCode.insert (OpCode.end (), (const UINT8 *)&IfrExtensionGuid, (const UINT8 *)&IfrExtensionGuid + 16);
  OpCode.insert (OpCode.end (), { IFR_EXTENSION_OP_LABEL, (UINT8)Number, (UINT8)(Number >> 8) });
  return OpCode;
}

BYTES
Text (EFI_STRING_ID Prompt)
{
  return { EFI_IFR_TEXT_OP, 8, (UINT8)Prompt, (UINT8)(Prompt >> 8), 0, 0, 0, 0 };
}

const BYTES kEnd = { EFI_IFR_END_OP, 2 };

// Form set mFormSet: form 1 with the two labels around an old text, form 2 with the labels.
BYTES
FormsPackage (const EFI_GUID &Guid = mFormSet, const BYTES &Form1Body = Concat ({ Label (kStartLabel), Text (0x50),
                                                                                   Label (kEndLabel) }))
{
  return Package (EFI_HII_PACKAGE_FORMS,
                  Concat ({ FormSet (Guid), Form (1), Form1Body, kEnd, Form (2), Label (kStartLabel), Label (kEndLabel),
                            kEnd, kEnd }));
}

class FormSectionTest : public HiiMachineTest {
protected:
  void SetUp () override
  {
    HiiMachineTest::SetUp ();
    Start = HiiNewOpCodeBuffer ();
    End   = HiiNewOpCodeBuffer ();
    ASSERT_NE (Start, nullptr);
    ASSERT_NE (End, nullptr);
    AppendLabel (Start, kStartLabel);
    AppendLabel (End, kEndLabel);
  }
  void TearDown () override
  {
    HiiFreeOpCodeBuffer (Start);
    HiiFreeOpCodeBuffer (End);
    HiiMachineTest::TearDown ();
  }
  static void AppendLabel (HiiOpCodeBuffer *Buffer, UINT16 Number)
  {
    IFR_EXTENSION_LABEL *Label = (IFR_EXTENSION_LABEL *)HiiAddLabelOpCode (Buffer);
    Label->ExtendOpCode        = IFR_EXTENSION_OP_LABEL;
    Label->Number              = Number;
  }
  EFI_HII_HANDLE Register (const std::vector<BYTES> &Packages)
  {
    std::vector<BYTES> Compiled;
    for (const BYTES &Item : Packages) {
      Compiled.push_back (CompiledPackage (Item));
    }
    std::vector<const VOID *> Pointers;
    for (const BYTES &Item : Compiled) {
      Pointers.push_back (Item.data ());
    }
    EFI_HII_HANDLE Handle = HiiAddPackageListArray (&mListGuid, nullptr, Pointers.data (), Pointers.size ());
    EXPECT_NE (Handle, nullptr);
    return Handle;
  }
  BYTES Content () const { return BYTES (Start->Buffer + 21, Start->Buffer + Start->Position); }

  HiiOpCodeBuffer *Start = nullptr;
  HiiOpCodeBuffer *End   = nullptr;
};

TEST_F (FormSectionTest, ContentReplacesWhatLiesBetweenTheLabels)
{
  BYTES          Strings = StringPackage ("en-US", { u"Title", u"Help" });
  EFI_HII_HANDLE Handle  = Register ({ Strings, FormsPackage () });
  HiiAddSubtitleOpCode (Start, 0x60, 0);
  HiiAddActionOpCode (Start, 0x0100, 0x61, 0x62);

  ASSERT_EQ (HiiReplaceFormSection (Handle, &mFormSet, 1, Start, End), EFI_SUCCESS);
  BYTES Expected = PackageList (mListGuid, { Strings, FormsPackage (mFormSet, Concat ({ Label (kStartLabel), Content (),
                                                                                        Label (kEndLabel) })) });
  EXPECT_EQ (ExportList (Handle), Expected);
}

TEST_F (FormSectionTest, WithoutAnEndLabelContentIsInsertedEachTime)
{
  EFI_HII_HANDLE Handle = Register ({ FormsPackage () });
  HiiAddSubtitleOpCode (Start, 0x60, 0);
  ASSERT_EQ (HiiReplaceFormSection (Handle, nullptr, 1, Start, nullptr), EFI_SUCCESS);
  ASSERT_EQ (HiiReplaceFormSection (Handle, nullptr, 1, Start, nullptr), EFI_SUCCESS);
  BYTES Expected = PackageList (mListGuid, { FormsPackage (mFormSet, Concat ({ Label (kStartLabel), Content (), Content (),
                                                                                Text (0x50), Label (kEndLabel) })) });
  EXPECT_EQ (ExportList (Handle), Expected);
}

TEST_F (FormSectionTest, NothingMatchingLeavesTheListAlone)
{
  struct CASE {
    const char     *Name;
    const EFI_GUID *FormSetGuid;
    EFI_FORM_ID     FormId;
    UINT16          EndLabel;
  };
  const CASE Cases[] = {
    { "end label missing", &mFormSet, 1, 0x7777 },
    { "other form set", &mOtherSet, 1, kEndLabel },
    { "no such form", &mFormSet, 9, kEndLabel },
  };
  EFI_HII_HANDLE Handle = Register ({ FormsPackage () });
  BYTES          Before = ExportList (Handle);
  HiiAddSubtitleOpCode (Start, 0x60, 0);
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    End->Position = 0;
    AppendLabel (End, Case.EndLabel);
    EXPECT_EQ (HiiReplaceFormSection (Handle, Case.FormSetGuid, Case.FormId, Start, End), EFI_NOT_FOUND);
    EXPECT_EQ (ExportList (Handle), Before);
  }
  // The start label alone is not a label of form 1 when its number differs.
  Start->Position = 0;
  AppendLabel (Start, 0x2000);
  EXPECT_EQ (HiiReplaceFormSection (Handle, nullptr, 1, Start, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ (ExportList (Handle), Before);
}

TEST_F (FormSectionTest, EveryMatchingFormsPackageGetsTheContent)
{
  // Two forms packages with form 1 each; content larger than both packages together, so room
  // for it only once would not do.
  EFI_HII_HANDLE Handle = Register ({ FormsPackage (), FormsPackage () });
  for (int Index = 0; Index < 40; Index++) {
    HiiAddActionOpCode (Start, (EFI_QUESTION_ID)(0x100 + Index), 0x61, 0x62);
  }
  ASSERT_GT (Content ().size (), 2 * FormsPackage ().size ());
  ASSERT_EQ (HiiReplaceFormSection (Handle, &mFormSet, 1, Start, End), EFI_SUCCESS);
  BYTES Changed = FormsPackage (mFormSet, Concat ({ Label (kStartLabel), Content (), Label (kEndLabel) }));
  EXPECT_EQ (ExportList (Handle), PackageList (mListGuid, { Changed, Changed }));
}

TEST_F (FormSectionTest, OnlyThePackageWithTheEndLabelChanges)
{
  // The second package's form 1 has no end label: it stays as it was.
  BYTES          NoEnd  = FormsPackage (mFormSet, Concat ({ Label (kStartLabel), Text (0x51) }));
  EFI_HII_HANDLE Handle = Register ({ FormsPackage (), NoEnd });
  HiiAddSubtitleOpCode (Start, 0x60, 0);
  ASSERT_EQ (HiiReplaceFormSection (Handle, &mFormSet, 1, Start, End), EFI_SUCCESS);
  BYTES Changed = FormsPackage (mFormSet, Concat ({ Label (kStartLabel), Content (), Label (kEndLabel) }));
  EXPECT_EQ (ExportList (Handle), PackageList (mListGuid, { Changed, NoEnd }));
}

TEST_F (FormSectionTest, FormMapsNameTheirFormsToo)
{
  BYTES Mapped = Package (EFI_HII_PACKAGE_FORMS, Concat ({ FormSet (mFormSet), FormMap (4), Label (kStartLabel),
                                                           Label (kEndLabel), kEnd, kEnd }));
  EFI_HII_HANDLE Handle = Register ({ Mapped });
  HiiAddSubtitleOpCode (Start, 0x60, 0);
  ASSERT_EQ (HiiReplaceFormSection (Handle, &mFormSet, 4, Start, End), EFI_SUCCESS);
  BYTES Expected = Package (EFI_HII_PACKAGE_FORMS, Concat ({ FormSet (mFormSet), FormMap (4), Label (kStartLabel),
                                                             Content (), Label (kEndLabel), kEnd, kEnd }));
  EXPECT_EQ (ExportList (Handle), PackageList (mListGuid, { Expected }));
}

TEST_F (FormSectionTest, FailuresLeaveTheListUnchanged)
{
  EFI_HII_HANDLE Handle = Register ({ FormsPackage () });
  BYTES          Before = ExportList (Handle);
  HiiAddSubtitleOpCode (Start, 0x60, 0);
  {
    DatabaseProtocolSpy Spy;
    Spy->UpdatePackageListStatus = EFI_OUT_OF_RESOURCES;
    EXPECT_EQ (HiiReplaceFormSection (Handle, &mFormSet, 1, Start, End), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ (Spy->Updates.size (), 1u);
  }
  {
    DatabaseProtocolSpy Spy;
    Spy->ExportStatus = EFI_DEVICE_ERROR;
    EXPECT_EQ (HiiReplaceFormSection (Handle, &mFormSet, 1, Start, End), EFI_DEVICE_ERROR);
    EXPECT_TRUE (Spy->Updates.empty ());
  }
  EXPECT_EQ (HiiReplaceFormSection ((EFI_HII_HANDLE)0x1234, &mFormSet, 1, Start, End), EFI_NOT_FOUND);
  // A start buffer that does not begin with a whole op-code.
  HiiOpCodeBuffer *Broken = HiiNewOpCodeBuffer ();
  ASSERT_NE (Broken, nullptr);
  HiiReserveOpCodeSpace (Broken, 3)[1] = 9;
  EXPECT_EQ (HiiReplaceFormSection (Handle, &mFormSet, 1, Broken, End), EFI_INVALID_PARAMETER);
  HiiFreeOpCodeBuffer (Broken);
  EXPECT_EQ (ExportList (Handle), Before);
}

}  // namespace
