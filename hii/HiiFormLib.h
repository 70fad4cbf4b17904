// Whole form sets built at run time: the op-codes a static form needs beyond those of
// HiiOpCodeLib.h, and the forms package made of a built sequence. Every form of the suite is
// built this way (no form compiler): a page builds its form set once, compiles it into a forms
// package and registers it with its string package.
#pragma once

#include <hii/HiiOpCodeLib.h>

// FORM_SET (23 + 16 n bytes) opening a scope: Guid, title, help, then ClassGuidCount (0 to 3)
// class GUIDs. A count above 3 is an assertion.
UINT8 *HiiAddFormSetOpCode (HiiOpCodeBuffer *Handle, const EFI_GUID *FormSetGuid, EFI_STRING_ID Title,
                            EFI_STRING_ID Help, const EFI_GUID *ClassGuids, UINTN ClassGuidCount);

// DEFAULTSTORE (6 bytes): the default store DefaultId named by string Name.
UINT8 *HiiAddDefaultStoreOpCode (HiiOpCodeBuffer *Handle, EFI_STRING_ID Name, UINT16 DefaultId);

// FORM (6 bytes) opening a scope.
UINT8 *HiiAddFormOpCode (HiiOpCodeBuffer *Handle, EFI_FORM_ID FormId, EFI_STRING_ID Title);

// TEXT (8 bytes).
UINT8 *HiiAddTextOpCode (HiiOpCodeBuffer *Handle, EFI_STRING_ID Prompt, EFI_STRING_ID Help, EFI_STRING_ID TextTwo);

// STRING (18 bytes) of MinSize to MaxSize characters; QuestionFlags other than 0x01, 0x04, 0x10
// are an assertion.
UINT8 *HiiAddStringOpCode (HiiOpCodeBuffer *Handle, EFI_QUESTION_ID QuestionId, EFI_VARSTORE_ID VarStoreId,
                           UINT16 VarOffset, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 QuestionFlags,
                           UINT8 StringFlags, UINT8 MinSize, UINT8 MaxSize);

// SUPPRESS_IF opening a scope, with TRUE as its expression: what follows up to the caller's END
// is never shown.
UINT8 *HiiAddSuppressIfTrueOpCode (HiiOpCodeBuffer *Handle);

// A banner line of the front page (GUID op-code of IfrExtensionGuid, 24 bytes).
UINT8 *HiiAddBannerOpCode (HiiOpCodeBuffer *Handle, EFI_STRING_ID Title, UINT16 LineNumber, UINT8 Alignment);

// A label (IFR_EXTENSION_LABEL) numbered Number.
UINT8 *HiiAddNumberedLabelOpCode (HiiOpCodeBuffer *Handle, UINT16 Number);

// The forms package of Handle's op-codes in the compiled form HiiAddPackageList takes (a UINT32
// of the package's size plus 4, the package header of type EFI_HII_PACKAGE_FORMS, the
// op-codes), in new pool memory; NULL when memory runs out or the package would exceed the
// 24-bit package length. The caller frees it.
UINT8 *HiiCompileFormsPackage (const HiiOpCodeBuffer *Handle);
