// Op-codes spliced into a registered form between a start label and an end label.
#include <hii/HiiLib.h>
#include <hii/HiiOpCodeLib.h>

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>

namespace {

// The first op-code of a buffer: its bytes and length; Length 0 when the buffer does not begin
// with a whole op-code.
struct OP_CODE_VIEW {
  const UINT8 *Bytes;
  UINTN        Length;
};

OP_CODE_VIEW
FirstOpCode (const HiiOpCodeBuffer *Buffer)
{
  if (Buffer->Buffer == NULL || Buffer->Position < sizeof (EFI_IFR_OP_HEADER)) {
    return { NULL, 0 };
  }
  UINTN Length = Buffer->Buffer[1] & EFI_IFR_LENGTH_MASK;
  if (Length < sizeof (EFI_IFR_OP_HEADER) || Length > Buffer->Position) {
    return { NULL, 0 };
  }
  return { Buffer->Buffer, Length };
}

BOOLEAN
SameOpCode (const UINT8 *OpCode, UINTN Length, const OP_CODE_VIEW &Label)
{
  return Length == Label.Length && CompareMem (OpCode, Label.Bytes, Length) == 0;
}

// The length of the op-code at Offset of a package of PackageLength bytes; 0 when it is cut off
// or empty, which ends the package's walk.
UINTN
OpCodeLengthAt (const UINT8 *Package, UINTN Offset, UINTN PackageLength)
{
  if (Offset + sizeof (EFI_IFR_OP_HEADER) > PackageLength) {
    return 0;
  }
  UINTN Length = Package[Offset + 1] & EFI_IFR_LENGTH_MASK;
  if (Length < sizeof (EFI_IFR_OP_HEADER) || Length > PackageLength - Offset) {
    return 0;
  }
  return Length;
}

struct FORM_SECTION {
  const EFI_GUID *FormSetGuid;
  EFI_FORM_ID     FormId;
  OP_CODE_VIEW    StartLabel;
  OP_CODE_VIEW    EndLabel;       // Length 0 without an end buffer
  const UINT8    *Content;        // the start buffer after its label
  UINTN           ContentSize;
};

// Writes the forms package Package (PackageLength bytes) to Out with the section replaced and
// returns the new package's size; 0 when the package has no such section (Out is then garbage).
UINTN
ReplaceInPackage (const FORM_SECTION &Section, const UINT8 *Package, UINTN PackageLength, UINT8 *Out)
{
  BOOLEAN InFormSet = Section.FormSetGuid == NULL;
  BOOLEAN InForm    = FALSE;
  UINTN   Written   = sizeof (EFI_HII_PACKAGE_HEADER);
  CopyMem (Out, Package, sizeof (EFI_HII_PACKAGE_HEADER));
  for (UINTN Offset = sizeof (EFI_HII_PACKAGE_HEADER);;) {
    UINTN Length = OpCodeLengthAt (Package, Offset, PackageLength);
    if (Length == 0) {
      return 0;
    }
    const UINT8 *OpCode = Package + Offset;
    if (OpCode[0] == EFI_IFR_FORM_SET_OP && Section.FormSetGuid != NULL) {
      InFormSet = Length >= OFFSET_OF (EFI_IFR_FORM_SET, FormSetTitle) &&
                  CompareMem (OpCode + OFFSET_OF (EFI_IFR_FORM_SET, Guid), Section.FormSetGuid, sizeof (EFI_GUID)) == 0;
    }
    if (OpCode[0] == EFI_IFR_FORM_OP || OpCode[0] == EFI_IFR_FORM_MAP_OP) {
      InForm = Length >= OFFSET_OF (EFI_IFR_FORM, FormTitle) &&
               ReadUnaligned16 (OpCode + OFFSET_OF (EFI_IFR_FORM, FormId)) == Section.FormId;
    }
    CopyMem (Out + Written, OpCode, Length);
    Written += Length;
    Offset  += Length;
    if (!(InFormSet && InForm && SameOpCode (OpCode, Length, Section.StartLabel))) {
      continue;
    }

    // The start label is written; what follows it up to the end label goes. The end label is
    // looked for within the scope that holds the start label: an END closing that scope (the
    // form's own) ends the search, so a missing end label never takes other forms with it.
    UINTN Rest = Offset;
    if (Section.EndLabel.Length != 0) {
      UINTN Depth = 0;
      for (;;) {
        UINTN SkipLength = OpCodeLengthAt (Package, Rest, PackageLength);
        if (SkipLength == 0) {
          return 0;   // no end label in this form: the package stays as it is
        }
        const UINT8 *Skipped = Package + Rest;
        if (Depth == 0 && SameOpCode (Skipped, SkipLength, Section.EndLabel)) {
          break;
        }
        if (Skipped[0] == EFI_IFR_END_OP) {
          if (Depth == 0) {
            return 0;
          }
          Depth--;
        } else if ((Skipped[1] & EFI_IFR_SCOPE_BIT) != 0) {
          Depth++;
        }
        Rest += SkipLength;
      }
    }
    CopyMem (Out + Written, Section.Content, Section.ContentSize);
    Written += Section.ContentSize;
    // The end label itself is part of the rest.
    CopyMem (Out + Written, Package + Rest, PackageLength - Rest);
    Written += PackageLength - Rest;
    return Written;
  }
}

}  // namespace

EFI_STATUS
HiiReplaceFormSection (EFI_HII_HANDLE HiiHandle, const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                       HiiOpCodeBuffer *StartBuffer, HiiOpCodeBuffer *EndBuffer)
{
  ASSERT_RETURN (HiiHandle != NULL, EFI_INVALID_PARAMETER);
  ASSERT_RETURN (StartBuffer != NULL, EFI_INVALID_PARAMETER);
  FORM_SECTION Section = {};
  Section.FormSetGuid  = FormSetGuid;
  Section.FormId       = FormId;
  Section.StartLabel   = FirstOpCode (StartBuffer);
  if (Section.StartLabel.Length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (EndBuffer != NULL) {
    Section.EndLabel = FirstOpCode (EndBuffer);
    if (Section.EndLabel.Length == 0) {
      return EFI_INVALID_PARAMETER;
    }
  }
  Section.Content     = StartBuffer->Buffer + Section.StartLabel.Length;
  Section.ContentSize = StartBuffer->Position - Section.StartLabel.Length;

  EFI_HII_PACKAGE_LIST_HEADER *Export     = NULL;
  UINTN                        ExportSize = 0;
  EFI_STATUS Status = HiiExportPackageListAlloc (HiiHandle, &Export, &ExportSize);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  POOL_OWNER  FreeExport (Export);
  const UINT8 *Bytes      = reinterpret_cast<const UINT8 *> (Export);
  UINTN        ListLength = Export->PackageLength;

  // Every forms package may get the content once: the new list has room for that many copies.
  UINTN FormsPackages = 0;
  for (UINTN Offset = sizeof (EFI_HII_PACKAGE_LIST_HEADER); Offset + sizeof (EFI_HII_PACKAGE_HEADER) <= ListLength;) {
    UINT32 Word   = ReadUnaligned32 (Bytes + Offset);
    UINTN  Length = Word & EFI_HII_PACKAGE_LENGTH_MASK;
    if (Length < sizeof (EFI_HII_PACKAGE_HEADER) || Length > ListLength - Offset) {
      return EFI_VOLUME_CORRUPTED;
    }
    FormsPackages += (Word >> EFI_HII_PACKAGE_TYPE_SHIFT) == EFI_HII_PACKAGE_FORMS ? 1 : 0;
    Offset        += Length;
  }
  UINTN Inserted = 0;
  UINTN Capacity = 0;
  if (!SafeUintnMult (FormsPackages, Section.ContentSize, &Inserted) ||
      !SafeUintnAdd (ListLength, Inserted, &Capacity) || Capacity > MAX_UINT32) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *NewList = static_cast<UINT8 *> (AllocateZeroPool (Capacity));
  if (NewList == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeNewList (NewList);

  CopyMem (NewList, Bytes, sizeof (EFI_HII_PACKAGE_LIST_HEADER));
  UINTN   Written = sizeof (EFI_HII_PACKAGE_LIST_HEADER);
  BOOLEAN Changed = FALSE;
  for (UINTN Offset = sizeof (EFI_HII_PACKAGE_LIST_HEADER); Offset + sizeof (EFI_HII_PACKAGE_HEADER) <= ListLength;) {
    UINT32       Word          = ReadUnaligned32 (Bytes + Offset);
    UINTN        PackageLength = Word & EFI_HII_PACKAGE_LENGTH_MASK;
    const UINT8 *Package       = Bytes + Offset;
    UINTN        NewLength     = 0;
    if ((Word >> EFI_HII_PACKAGE_TYPE_SHIFT) == EFI_HII_PACKAGE_FORMS) {
      NewLength = ReplaceInPackage (Section, Package, PackageLength, NewList + Written);
    }
    if (NewLength > EFI_HII_PACKAGE_LENGTH_MASK) {
      return EFI_BAD_BUFFER_SIZE;   // a package's length has 24 bits
    }
    if (NewLength != 0) {
      // The new length in the low 24 bits, the type byte as it was.
      WriteUnaligned32 (NewList + Written, (Word & ~EFI_HII_PACKAGE_LENGTH_MASK) | (UINT32)NewLength);
      Written += NewLength;
      Changed  = TRUE;
    } else {
      CopyMem (NewList + Written, Package, PackageLength);
      Written += PackageLength;
    }
    Offset += PackageLength;
  }
  if (!Changed) {
    return EFI_NOT_FOUND;
  }
  reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *> (NewList)->PackageLength = (UINT32)Written;
  return gHiiDatabase->UpdatePackageList (gHiiDatabase, HiiHandle,
                                          reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *> (NewList));
}
