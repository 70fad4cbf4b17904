// Test driver: installs the echo protocol on a new handle; its unload routine takes it away again.
#include "EchoProtocol.h"
#include "TestSupport.h"

#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>

const CHAR8 *const gEfiCallerBaseName = "EchoDriver";

namespace {

struct ECHO_PRIVATE {
  static constexpr UINT32 SIGNATURE = SIGNATURE_32 ('E', 'c', 'H', 'o');
  UINT32                 Signature;   // SIGNATURE while installed, 0 once freed
  UINTN                  Calls;
  EFI_HANDLE             Handle;
  FW_TEST_ECHO_PROTOCOL  Echo;
};

ECHO_PRIVATE *mPrivate = NULL;

EFI_STATUS EFIAPI
EchoUpper (FW_TEST_ECHO_PROTOCOL *This, const CHAR16 *Text, CHAR16 *Buffer, UINTN BufferLength)
{
  ECHO_PRIVATE *Private = RecordFromInterface<&ECHO_PRIVATE::Echo> (This);
  if (Private == NULL || Text == NULL || Buffer == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  Private->Calls++;
  UINTN Length = StrnLenS (Text, BufferLength);
  if (Length >= BufferLength) {
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    Buffer[Index] = CharToUpper (Text[Index]);
  }
  Buffer[Length] = 0;
  return EFI_SUCCESS;
}

UINT64 EFIAPI
EchoWeightedSum (FW_TEST_ECHO_PROTOCOL *This, UINT8 A, UINT16 B, UINT32 C, UINT64 D, UINT64 E, UINT64 F,
                 UINT64 G, UINT8 H, UINT32 I, UINT64 J)
{
  ECHO_PRIVATE *Private = RecordFromInterface<&ECHO_PRIVATE::Echo> (This);
  if (Private == NULL) {
    return 0;
  }
  Private->Calls++;
  return A + 2 * (UINT64)B + 3 * (UINT64)C + 4 * D + 5 * E + 6 * F + 7 * G + 8 * (UINT64)H +
         9 * (UINT64)I + 10 * J;
}

UINTN EFIAPI
EchoCallCount (FW_TEST_ECHO_PROTOCOL *This)
{
  ECHO_PRIVATE *Private = RecordFromInterface<&ECHO_PRIVATE::Echo> (This);
  return Private == NULL ? 0 : Private->Calls;
}

constexpr FW_TEST_ECHO_PROTOCOL mEchoTemplate = {
  .Revision    = FW_TEST_ECHO_PROTOCOL_REVISION,
  .Upper       = EchoUpper,
  .WeightedSum = EchoWeightedSum,
  .CallCount   = EchoCallCount,
};

EFI_STATUS EFIAPI
EchoDriverUnload (EFI_HANDLE ImageHandle)
{
  if (mPrivate == NULL) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = gBS->UninstallProtocolInterface (mPrivate->Handle, &gFwTestEchoProtocolGuid,
                                                       &mPrivate->Echo);
  if (EFI_ERROR (Status)) {
    return Status;   // still in use: stay loaded
  }
  // Cleared first: a call arriving through a stale pointer must fail the signature check.
  mPrivate->Signature = 0;
  FreePool (mPrivate);
  mPrivate = NULL;
  EfiLibPrint (u"echo driver: unloaded\r\n");
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  EFI_STATUS Status = gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  ECHO_PRIVATE *Private = (ECHO_PRIVATE *)AllocateZeroPool (sizeof (ECHO_PRIVATE));
  if (Private == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Private->Signature = ECHO_PRIVATE::SIGNATURE;
  Private->Echo      = mEchoTemplate;
  Status = gBS->InstallProtocolInterface (&Private->Handle, &gFwTestEchoProtocolGuid, EFI_NATIVE_INTERFACE,
                                          &Private->Echo);
  if (EFI_ERROR (Status)) {
    FreePool (Private);
    return Status;
  }
  mPrivate      = Private;
  Image->Unload = EchoDriverUnload;
  EfiLibPrint (u"echo driver: installed\r\n");
  return EFI_SUCCESS;
}
