// The growable op-code buffer.
#include <hii/HiiOpCodeLib.h>

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

HiiOpCodeBuffer *
HiiNewOpCodeBuffer ()
{
  HiiOpCodeBuffer *Handle = static_cast<HiiOpCodeBuffer *> (AllocateZeroPool (sizeof (HiiOpCodeBuffer)));
  if (Handle == NULL) {
    return NULL;
  }
  Handle->Buffer = static_cast<UINT8 *> (AllocatePool (kHiiOpCodeBufferIncrement));
  if (Handle->Buffer == NULL) {
    FreePool (Handle);
    return NULL;
  }
  Handle->BufferSize = kHiiOpCodeBufferIncrement;
  Handle->Position   = 0;
  return Handle;
}

VOID
HiiFreeOpCodeBuffer (HiiOpCodeBuffer *Handle)
{
  ASSERT_RETURN (Handle != NULL);
  FreePool (Handle->Buffer);
  FreePool (Handle);
}

UINT8 *
HiiReserveOpCodeSpace (HiiOpCodeBuffer *Handle, UINTN Size)
{
  ASSERT (Handle != NULL && Handle->Buffer != NULL);
  UINTN End = 0;
  BOOLEAN Fits = SafeUintnAdd (Handle->Position, Size, &End);
  ASSERT (Fits);
  if (End > Handle->BufferSize) {
    UINTN NewSize = 0;
    BOOLEAN Grows = SafeUintnAdd (Handle->BufferSize, Size, &NewSize) &&
                    SafeUintnAdd (NewSize, kHiiOpCodeBufferIncrement, &NewSize);
    UINT8 *Grown  = Grows ? static_cast<UINT8 *> (ReallocatePool (Handle->BufferSize, NewSize, Handle->Buffer)) : NULL;
    ASSERT (Grown != NULL);
    Handle->Buffer     = Grown;
    Handle->BufferSize = NewSize;
  }
  UINT8 *Space = Handle->Buffer + Handle->Position;
  Handle->Position += Size;
  return Space;
}

UINT8 *
HiiAppendOpCode (HiiOpCodeBuffer *Handle, UINT8 *Template, UINT8 OpCode, UINTN OpCodeSize, UINTN ExtensionSize,
                 UINT8 Scope)
{
  ASSERT (Template != NULL);
  ASSERT ((OpCodeSize + ExtensionSize) <= 0x7F);
  ASSERT (OpCodeSize >= sizeof (EFI_IFR_OP_HEADER));
  Template[0] = OpCode;
  Template[1] = (UINT8)((OpCodeSize + ExtensionSize) | ((Scope & 1) << 7));
  UINT8 *OpCodeAddress = HiiReserveOpCodeSpace (Handle, OpCodeSize + ExtensionSize);
  CopyMem (OpCodeAddress, Template, OpCodeSize);
  // The extension is the caller's to fill; zeroed, no stale pool bytes reach a package.
  ZeroMem (OpCodeAddress + OpCodeSize, ExtensionSize);
  return OpCodeAddress;
}

UINT8 *
HiiAppendPlainOpCode (HiiOpCodeBuffer *Handle, UINT8 *Template, UINT8 OpCode, UINTN OpCodeSize)
{
  return HiiAppendOpCode (Handle, Template, OpCode, OpCodeSize, 0, 0);
}

UINT8 *
HiiAppendOpCodeBuffer (HiiOpCodeBuffer *Handle, HiiOpCodeBuffer *Raw)
{
  ASSERT (Raw != NULL);
  ASSERT (Raw->Buffer != NULL);
  UINTN  Size  = Raw->Position;
  UINT8 *Space = HiiReserveOpCodeSpace (Handle, Size);
  // Read Raw's buffer after the growth: Raw may be Handle, whose bytes just moved.
  CopyMem (Space, Raw->Buffer, Size);
  return Space;
}
