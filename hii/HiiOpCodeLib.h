// IFR op-codes built at run time: a growable buffer, builders for the op-codes the setup pages
// need, and the splice of a built sequence into a registered form between two labels.
//
// A builder returns the op-code's address in the buffer; a later growth moves the buffer, so an
// address is good until the next append. A failed growth is an assertion.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// One sequence of op-codes being built; the caller owns it.
struct HiiOpCodeBuffer {
  UINT8  *Buffer;       // pool memory, not zeroed
  UINTN   BufferSize;   // bytes allocated: 512 at creation
  UINTN   Position;     // bytes used: the next op-code goes at Buffer + Position
};

constexpr UINTN kHiiOpCodeBufferIncrement = 512;

// ---- The buffer ------------------------------------------------------------------------------

// An empty buffer of 512 bytes, or NULL when memory runs out.
HiiOpCodeBuffer *HiiNewOpCodeBuffer ();
// Frees the bytes and the record; NULL is an assertion.
VOID HiiFreeOpCodeBuffer (HiiOpCodeBuffer *Handle);

// The address where Size new bytes go; advances Position by Size. When they do not fit, the
// buffer grows to BufferSize + Size + 512 bytes (contents kept).
UINT8 *HiiReserveOpCodeSpace (HiiOpCodeBuffer *Handle, UINTN Size);

// Writes OpCode into Template[0] and the length OpCodeSize + ExtensionSize (at most 0x7F) with
// the scope bit (bit 0 of Scope) into Template[1], then appends OpCodeSize bytes of the
// template and ExtensionSize zero bytes that the caller fills through the returned address.
// Template NULL or a length above 0x7F are assertions.
UINT8 *HiiAppendOpCode (HiiOpCodeBuffer *Handle, UINT8 *Template, UINT8 OpCode, UINTN OpCodeSize,
                        UINTN ExtensionSize, UINT8 Scope);
UINT8 *HiiAppendPlainOpCode (HiiOpCodeBuffer *Handle, UINT8 *Template, UINT8 OpCode, UINTN OpCodeSize);
// Appends Raw's first Position bytes (Raw may be Handle itself).
UINT8 *HiiAppendOpCodeBuffer (HiiOpCodeBuffer *Handle, HiiOpCodeBuffer *Raw);

// ---- Builders --------------------------------------------------------------------------------

// END (0x29, 2 bytes).
UINT8 *HiiAddEndOpCode (HiiOpCodeBuffer *Handle);

// A GUID op-code of IfrExtensionGuid (21 bytes, see IFR_EXTENSION_LABEL) with ExtendOpCode and
// Number zero: the caller sets ExtendOpCode (IFR_EXTENSION_OP_LABEL) and the label number.
UINT8 *HiiAddLabelOpCode (HiiOpCodeBuffer *Handle);

// SUBTITLE (7 bytes), Help 0, Flags 0; Scope 1 opens a scope the caller closes with END.
// Scope above 1 is an assertion.
UINT8 *HiiAddSubtitleOpCode (HiiOpCodeBuffer *Handle, EFI_STRING_ID Prompt, UINT8 Scope);

// ACTION (15 bytes) with the callback flag, no varstore and no configuration string.
UINT8 *HiiAddActionOpCode (HiiOpCodeBuffer *Handle, EFI_QUESTION_ID QuestionId, EFI_STRING_ID Prompt,
                           EFI_STRING_ID Help);

// ONE_OF (14 + 3n bytes, n = 1, 2, 4, 8 from OneOfFlags bits 0-1) opening a scope with minimum,
// maximum and step 0, then OptionsBuffer's op-codes, DefaultsBuffer's (when given), and END.
// Returns the ONE_OF's address after all the appends. OptionsBuffer NULL and QuestionFlags other
// than 0x01, 0x04, 0x10, 0x80 are assertions.
UINT8 *HiiAddOneOfOpCode (HiiOpCodeBuffer *Handle, EFI_QUESTION_ID QuestionId, EFI_VARSTORE_ID VarStoreId,
                          UINT16 VarOffset, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 QuestionFlags,
                          UINT8 OneOfFlags, HiiOpCodeBuffer *OptionsBuffer, HiiOpCodeBuffer *DefaultsBuffer = NULL);

// ONE_OF_OPTION (6 + the type's width): Flags keep EFI_IFR_OPTION_DEFAULT and
// EFI_IFR_OPTION_DEFAULT_MFG; the value's low bytes in the width of Type (below 8: assertion).
UINT8 *HiiAddOneOfOptionOpCode (HiiOpCodeBuffer *Handle, EFI_STRING_ID StringId, UINT8 Flags, UINT8 Type,
                                UINT64 Value);

// CHECKBOX (14 bytes); QuestionFlags other than 0x01, 0x04, 0x10 are an assertion.
UINT8 *HiiAddCheckBoxOpCode (HiiOpCodeBuffer *Handle, EFI_QUESTION_ID QuestionId, EFI_VARSTORE_ID VarStoreId,
                             UINT16 VarOffset, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 QuestionFlags,
                             UINT8 CheckBoxFlags);

// REF (15 bytes) to FormId of the same form set, no varstore; QuestionFlags other than 0x01,
// 0x04, 0x10 are an assertion.
UINT8 *HiiAddGotoOpCode (HiiOpCodeBuffer *Handle, EFI_FORM_ID FormId, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                         UINT8 QuestionFlags, EFI_QUESTION_ID QuestionId);

// REF to form 0 of another form set, flags 0: 35 bytes (REF4) when DevicePath is not 0, else 33
// (REF3) with a FormSetGuid, else 15 (REF). The GUID is copied when given, zero otherwise.
UINT8 *HiiAddGotoFormSetOpCode (HiiOpCodeBuffer *Handle, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                                EFI_QUESTION_ID QuestionId, const EFI_GUID *FormSetGuid, EFI_STRING_ID DevicePath);

// ---- Form sections ---------------------------------------------------------------------------

// In form FormId (of form set FormSetGuid, any form set for NULL) of every forms package of the
// list, replaces what follows the start label (StartBuffer's first op-code, matched byte for
// byte) up to the end label (EndBuffer's first op-code; without EndBuffer nothing is removed) by
// the rest of StartBuffer, and updates the list in the database. The end label is looked for
// within the scope holding the start label (never past the form's END): a package where it is
// missing stays as it was. EFI_NOT_FOUND when no package changed; EFI_INVALID_PARAMETER for a
// start or end buffer that does not begin with a whole op-code; the export's or update's status.
// The registered list is unchanged on any failure. HiiHandle or StartBuffer NULL are assertions.
EFI_STATUS HiiReplaceFormSection (EFI_HII_HANDLE HiiHandle, const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                                  HiiOpCodeBuffer *StartBuffer, HiiOpCodeBuffer *EndBuffer);
