// Builders of the op-codes of whole form sets, and the forms package made of them.
#include <hii/HiiFormLib.h>

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

constexpr UINT8 kStringQuestionFlags = EFI_IFR_FLAG_READ_ONLY | EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED;
constexpr UINTN kMaxFormSetClassGuids = 3;
constexpr UINTN kMaxPackageLength     = 0xFFFFFF;

}  // namespace

UINT8 *
HiiAddFormSetOpCode (HiiOpCodeBuffer *Handle, const EFI_GUID *FormSetGuid, EFI_STRING_ID Title, EFI_STRING_ID Help,
                     const EFI_GUID *ClassGuids, UINTN ClassGuidCount)
{
  ASSERT (FormSetGuid != NULL);
  ASSERT (ClassGuidCount <= kMaxFormSetClassGuids);
  ASSERT (ClassGuidCount == 0 || ClassGuids != NULL);
  EFI_IFR_FORM_SET OpCode = {};
  CopyGuid (&OpCode.Guid, FormSetGuid);
  OpCode.FormSetTitle = Title;
  OpCode.Help         = Help;
  OpCode.Flags        = (UINT8)ClassGuidCount;
  UINTN  Offset       = Handle->Position;
  UINTN  Extension    = ClassGuidCount * sizeof (EFI_GUID);
  UINT8 *Written      = HiiAppendOpCode (Handle, reinterpret_cast<UINT8 *> (&OpCode), EFI_IFR_FORM_SET_OP,
                                         sizeof (OpCode), Extension, 1);
  CopyMem (Written + sizeof (OpCode), ClassGuids, Extension);
  return Handle->Buffer + Offset;
}

UINT8 *
HiiAddDefaultStoreOpCode (HiiOpCodeBuffer *Handle, EFI_STRING_ID Name, UINT16 DefaultId)
{
  EFI_IFR_DEFAULTSTORE OpCode = {};
  OpCode.DefaultName          = Name;
  OpCode.DefaultId            = DefaultId;
  return HiiAppendPlainOpCode (Handle, reinterpret_cast<UINT8 *> (&OpCode), EFI_IFR_DEFAULTSTORE_OP, sizeof (OpCode));
}

UINT8 *
HiiAddFormOpCode (HiiOpCodeBuffer *Handle, EFI_FORM_ID FormId, EFI_STRING_ID Title)
{
  EFI_IFR_FORM OpCode = {};
  OpCode.FormId       = FormId;
  OpCode.FormTitle    = Title;
  return HiiAppendOpCode (Handle, reinterpret_cast<UINT8 *> (&OpCode), EFI_IFR_FORM_OP, sizeof (OpCode), 0, 1);
}

UINT8 *
HiiAddTextOpCode (HiiOpCodeBuffer *Handle, EFI_STRING_ID Prompt, EFI_STRING_ID Help, EFI_STRING_ID TextTwo)
{
  EFI_IFR_TEXT OpCode     = {};
  OpCode.Statement.Prompt = Prompt;
  OpCode.Statement.Help   = Help;
  OpCode.TextTwo          = TextTwo;
  return HiiAppendPlainOpCode (Handle, reinterpret_cast<UINT8 *> (&OpCode), EFI_IFR_TEXT_OP, sizeof (OpCode));
}

UINT8 *
HiiAddStringOpCode (HiiOpCodeBuffer *Handle, EFI_QUESTION_ID QuestionId, EFI_VARSTORE_ID VarStoreId, UINT16 VarOffset,
                    EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 QuestionFlags, UINT8 StringFlags, UINT8 MinSize,
                    UINT8 MaxSize)
{
  ASSERT ((QuestionFlags & ~kStringQuestionFlags) == 0);
  EFI_IFR_STRING OpCode                  = {};
  OpCode.Question.Header.Prompt          = Prompt;
  OpCode.Question.Header.Help            = Help;
  OpCode.Question.QuestionId             = QuestionId;
  OpCode.Question.VarStoreId             = VarStoreId;
  OpCode.Question.VarStoreInfo.VarOffset = VarOffset;
  OpCode.Question.Flags                  = QuestionFlags;
  OpCode.MinSize                         = MinSize;
  OpCode.MaxSize                         = MaxSize;
  OpCode.Flags                           = StringFlags;
  return HiiAppendPlainOpCode (Handle, reinterpret_cast<UINT8 *> (&OpCode), EFI_IFR_STRING_OP, sizeof (OpCode));
}

UINT8 *
HiiAddSuppressIfTrueOpCode (HiiOpCodeBuffer *Handle)
{
  EFI_IFR_SUPPRESS_IF SuppressIf = {};
  UINTN               Offset     = Handle->Position;
  HiiAppendOpCode (Handle, reinterpret_cast<UINT8 *> (&SuppressIf), EFI_IFR_SUPPRESS_IF_OP, sizeof (SuppressIf), 0, 1);
  EFI_IFR_TRUE True = {};
  HiiAppendPlainOpCode (Handle, reinterpret_cast<UINT8 *> (&True), EFI_IFR_TRUE_OP, sizeof (True));
  return Handle->Buffer + Offset;
}

UINT8 *
HiiAddBannerOpCode (HiiOpCodeBuffer *Handle, EFI_STRING_ID Title, UINT16 LineNumber, UINT8 Alignment)
{
  IFR_EXTENSION_BANNER OpCode = {};
  CopyGuid (&OpCode.Guid, &IfrExtensionGuid);
  OpCode.ExtendOpCode = IFR_EXTENSION_OP_BANNER;
  OpCode.Title        = Title;
  OpCode.LineNumber   = LineNumber;
  OpCode.Alignment    = Alignment;
  return HiiAppendPlainOpCode (Handle, reinterpret_cast<UINT8 *> (&OpCode), EFI_IFR_GUID_OP, sizeof (OpCode));
}

UINT8 *
HiiAddNumberedLabelOpCode (HiiOpCodeBuffer *Handle, UINT16 Number)
{
  UINTN Offset = Handle->Position;
  auto *Label  = reinterpret_cast<IFR_EXTENSION_LABEL *> (HiiAddLabelOpCode (Handle));
  Label->ExtendOpCode = IFR_EXTENSION_OP_LABEL;
  Label->Number       = Number;
  return Handle->Buffer + Offset;
}

UINT8 *
HiiCompileFormsPackage (const HiiOpCodeBuffer *Handle)
{
  ASSERT (Handle != NULL);
  UINTN PackageLength = sizeof (EFI_HII_PACKAGE_HEADER) + Handle->Position;
  if (PackageLength > kMaxPackageLength) {
    return NULL;
  }
  UINT8 *Compiled = static_cast<UINT8 *> (AllocatePool (sizeof (UINT32) + PackageLength));
  if (Compiled == NULL) {
    return NULL;
  }
  UINT32                 SizeWord = (UINT32)(PackageLength + sizeof (UINT32));
  EFI_HII_PACKAGE_HEADER Header   = {};
  Header.Length                   = (UINT32)PackageLength;
  Header.Type                     = EFI_HII_PACKAGE_FORMS;
  CopyMem (Compiled, &SizeWord, sizeof (SizeWord));
  CopyMem (Compiled + sizeof (UINT32), &Header, sizeof (Header));
  CopyMem (Compiled + sizeof (UINT32) + sizeof (Header), Handle->Buffer, Handle->Position);
  return Compiled;
}
