// The initiator name protocol: the platform's one iSCSI initiator name in the variable "I_NAME",
// checked as an IQN name before it is stored.
#include "IScsiImpl.h"

#include <support/base/BaseMemoryLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr CHAR16 kInitiatorNameVariable[] = u"I_NAME";
constexpr UINT32 kVariableAttributes      = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

EFI_STATUS EFIAPI
IScsiGetInitiatorName (EFI_ISCSI_INITIATOR_NAME_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  if (BufferSize == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return gRT->GetVariable ((CHAR16 *)kInitiatorNameVariable, &gEfiIScsiInitiatorNameProtocolGuid, nullptr, BufferSize,
                           Buffer);
}

EFI_STATUS EFIAPI
IScsiSetInitiatorName (EFI_ISCSI_INITIATOR_NAME_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  if (BufferSize == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*BufferSize > ISCSI_NAME_MAX_SIZE) {
    *BufferSize = ISCSI_NAME_MAX_SIZE;
    return EFI_INVALID_PARAMETER;
  }
  // The name with its NUL: checked in a copy, so that a refused name leaves the caller's as it was.
  CHAR8 Name[ISCSI_NAME_MAX_SIZE];
  UINTN Size = *BufferSize;
  if (Size == 0) {
    return EFI_PROTOCOL_ERROR;
  }
  CopyMem (Name, Buffer, Size);
  Name[Size - 1] = '\0';
  if (AsciiStrLen (Name) != Size - 1) {
    return EFI_PROTOCOL_ERROR;   // a NUL inside the name
  }
  EFI_STATUS Status = IScsiCheckName (Name, Size - 1);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  CopyMem (Buffer, Name, Size);
  return gRT->SetVariable ((CHAR16 *)kInitiatorNameVariable, &gEfiIScsiInitiatorNameProtocolGuid, kVariableAttributes,
                           Size, Name);
}

}   // namespace

const EFI_ISCSI_INITIATOR_NAME_PROTOCOL gIScsiInitiatorName = {
  .Get = IScsiGetInitiatorName,
  .Set = IScsiSetInitiatorName,
};
