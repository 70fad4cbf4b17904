// Builders of the op-codes the setup pages put into their forms at run time.
#include <hii/HiiOpCodeLib.h>

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>

namespace {

// Bytes of a ONE_OF_OPTION value by its type (EFI_IFR_TYPE_NUM_SIZE_8 .. EFI_IFR_TYPE_STRING).
constexpr UINT8 kOptionValueWidth[] = {
  1,   // 8-bit number
  2,   // 16-bit number
  4,   // 32-bit number
  8,   // 64-bit number
  1,   // boolean
  3,   // time
  4,   // date
  2,   // string id
};

constexpr UINT8 kOneOfQuestionFlags    = EFI_IFR_FLAG_READ_ONLY | EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED |
                                         EFI_IFR_FLAG_OPTIONS_ONLY;
constexpr UINT8 kCheckBoxQuestionFlags = EFI_IFR_FLAG_READ_ONLY | EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED;
constexpr UINT8 kGotoQuestionFlags     = EFI_IFR_FLAG_READ_ONLY | EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED;
constexpr UINT8 kOptionFlags           = EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG;

VOID
FillQuestion (EFI_IFR_QUESTION_HEADER *Question, EFI_QUESTION_ID QuestionId, EFI_VARSTORE_ID VarStoreId,
              UINT16 VarOffset, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 Flags)
{
  Question->Header.Prompt           = Prompt;
  Question->Header.Help             = Help;
  Question->QuestionId              = QuestionId;
  Question->VarStoreId              = VarStoreId;
  Question->VarStoreInfo.VarOffset  = VarOffset;
  Question->Flags                   = Flags;
}

}  // namespace

UINT8 *
HiiAddEndOpCode (HiiOpCodeBuffer *Handle)
{
  EFI_IFR_END OpCode = {};
  return HiiAppendPlainOpCode (Handle, reinterpret_cast<UINT8 *> (&OpCode), EFI_IFR_END_OP, sizeof (OpCode));
}

UINT8 *
HiiAddLabelOpCode (HiiOpCodeBuffer *Handle)
{
  IFR_EXTENSION_LABEL OpCode = {};
  CopyGuid (&OpCode.Guid, &IfrExtensionGuid);
  return HiiAppendPlainOpCode (Handle, reinterpret_cast<UINT8 *> (&OpCode), EFI_IFR_GUID_OP, sizeof (OpCode));
}

UINT8 *
HiiAddSubtitleOpCode (HiiOpCodeBuffer *Handle, EFI_STRING_ID Prompt, UINT8 Scope)
{
  ASSERT (Scope <= 1);
  EFI_IFR_SUBTITLE OpCode = {};
  OpCode.Statement.Prompt = Prompt;
  return HiiAppendOpCode (Handle, reinterpret_cast<UINT8 *> (&OpCode), EFI_IFR_SUBTITLE_OP, sizeof (OpCode), 0, Scope);
}

UINT8 *
HiiAddActionOpCode (HiiOpCodeBuffer *Handle, EFI_QUESTION_ID QuestionId, EFI_STRING_ID Prompt, EFI_STRING_ID Help)
{
  EFI_IFR_ACTION OpCode = {};
  FillQuestion (&OpCode.Question, QuestionId, 0, 0, Prompt, Help, EFI_IFR_FLAG_CALLBACK);
  return HiiAppendPlainOpCode (Handle, reinterpret_cast<UINT8 *> (&OpCode), EFI_IFR_ACTION_OP, sizeof (OpCode));
}

UINT8 *
HiiAddOneOfOpCode (HiiOpCodeBuffer *Handle, EFI_QUESTION_ID QuestionId, EFI_VARSTORE_ID VarStoreId, UINT16 VarOffset,
                   EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 QuestionFlags, UINT8 OneOfFlags,
                   HiiOpCodeBuffer *OptionsBuffer, HiiOpCodeBuffer *DefaultsBuffer)
{
  ASSERT (OptionsBuffer != NULL);
  ASSERT ((QuestionFlags & (~(0x01 | 0x04 | 0x10 | 0x80))) == 0);
  EFI_IFR_ONE_OF OpCode = {};
  FillQuestion (&OpCode.Question, QuestionId, VarStoreId, VarOffset, Prompt, Help, QuestionFlags & kOneOfQuestionFlags);
  OpCode.Flags = OneOfFlags;
  // Minimum, maximum and step, each in the width the flags name.
  UINTN Width  = (UINTN)1 << (OneOfFlags & EFI_IFR_NUMERIC_SIZE);
  UINTN Length = OFFSET_OF (EFI_IFR_ONE_OF, data) + 3 * Width;
  HiiAppendOpCode (Handle, reinterpret_cast<UINT8 *> (&OpCode), EFI_IFR_ONE_OF_OP, Length, 0, 1);
  UINTN Offset = Handle->Position - Length;
  HiiAppendOpCodeBuffer (Handle, OptionsBuffer);
  if (DefaultsBuffer != NULL) {
    HiiAppendOpCodeBuffer (Handle, DefaultsBuffer);
  }
  HiiAddEndOpCode (Handle);
  // The appends may have moved the buffer.
  return Handle->Buffer + Offset;
}

UINT8 *
HiiAddOneOfOptionOpCode (HiiOpCodeBuffer *Handle, EFI_STRING_ID StringId, UINT8 Flags, UINT8 Type, UINT64 Value)
{
  ASSERT (Type < 0x08);
  if (Type >= ARRAY_SIZE (kOptionValueWidth)) {
    Type = EFI_IFR_TYPE_NUM_SIZE_64;
  }
  EFI_IFR_ONE_OF_OPTION OpCode = {};
  OpCode.Option = StringId;
  OpCode.Flags  = Flags & kOptionFlags;
  OpCode.Type   = Type;
  UINTN Width   = kOptionValueWidth[Type];
  // Little endian on every target: the low bytes of Value are its first bytes.
  CopyMem (&OpCode.Value, &Value, Width);
  return HiiAppendPlainOpCode (Handle, reinterpret_cast<UINT8 *> (&OpCode), EFI_IFR_ONE_OF_OPTION_OP,
                               OFFSET_OF (EFI_IFR_ONE_OF_OPTION, Value) + Width);
}

UINT8 *
HiiAddCheckBoxOpCode (HiiOpCodeBuffer *Handle, EFI_QUESTION_ID QuestionId, EFI_VARSTORE_ID VarStoreId,
                      UINT16 VarOffset, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 QuestionFlags,
                      UINT8 CheckBoxFlags)
{
  ASSERT ((QuestionFlags & (~(0x01 | 0x04 | 0x10))) == 0);
  EFI_IFR_CHECKBOX OpCode = {};
  FillQuestion (&OpCode.Question, QuestionId, VarStoreId, VarOffset, Prompt, Help,
                QuestionFlags & kCheckBoxQuestionFlags);
  OpCode.Flags = CheckBoxFlags;
  return HiiAppendPlainOpCode (Handle, reinterpret_cast<UINT8 *> (&OpCode), EFI_IFR_CHECKBOX_OP, sizeof (OpCode));
}

UINT8 *
HiiAddGotoOpCode (HiiOpCodeBuffer *Handle, EFI_FORM_ID FormId, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                  UINT8 QuestionFlags, EFI_QUESTION_ID QuestionId)
{
  ASSERT ((QuestionFlags & (~(0x01 | 0x04 | 0x10))) == 0);
  EFI_IFR_REF OpCode = {};
  FillQuestion (&OpCode.Question, QuestionId, 0, 0, Prompt, Help, QuestionFlags & kGotoQuestionFlags);
  OpCode.FormId = FormId;
  return HiiAppendPlainOpCode (Handle, reinterpret_cast<UINT8 *> (&OpCode), EFI_IFR_REF_OP, sizeof (OpCode));
}

UINT8 *
HiiAddGotoFormSetOpCode (HiiOpCodeBuffer *Handle, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                         EFI_QUESTION_ID QuestionId, const EFI_GUID *FormSetGuid, EFI_STRING_ID DevicePath)
{
  EFI_IFR_REF4 OpCode = {};
  FillQuestion (&OpCode.Question, QuestionId, 0, 0, Prompt, Help, 0);
  if (FormSetGuid != NULL) {
    CopyGuid (&OpCode.FormSetId, FormSetGuid);
  }
  OpCode.DevicePath = DevicePath;
  UINTN Length = DevicePath != 0 ? sizeof (EFI_IFR_REF4) : FormSetGuid != NULL ? sizeof (EFI_IFR_REF3) : sizeof (EFI_IFR_REF);
  return HiiAppendPlainOpCode (Handle, reinterpret_cast<UINT8 *> (&OpCode), EFI_IFR_REF_OP, Length);
}
