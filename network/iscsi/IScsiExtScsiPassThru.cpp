// The Extended SCSI Pass Thru protocol of a logged-in session: one target (id 0) with the boot
// LUN, its device path node, and commands that reinstate a failed session first.
#include "IScsiImpl.h"

#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

// True only if all TARGET_MAX_BYTES bytes are 0xFF, the value with which an enumeration asks for
// the first target. One different byte is enough for FALSE, so the id handed out below, a 0
// followed by 0xFF bytes, is not mistaken for a new start.
BOOLEAN
IsFirstTargetQuery (const UINT8 *Target)
{
  for (UINTN Index = 0; Index < TARGET_MAX_BYTES; Index++) {
    if (Target[Index] != 0xFF) {
      return FALSE;
    }
  }
  return TRUE;
}

// Takes the 8 LUN bytes of the attempt as they are stored, with no change of byte order. CopyMem
// lets the source have any alignment. Enumeration, path building and path parsing all get the LUN
// here, so their comparisons agree.
UINT64
BootLun (const IScsiSession *Session)
{
  UINT64 Lun;
  CopyMem (&Lun, Session->Attempt->SessionConfigData.Lun, sizeof (Lun));
  return Lun;
}

// Steps back from the address of the PassThru member to the driver record around it, so This must
// point into such a record. The session can be null, and callers test for that before use.
IScsiSession *
SessionOf (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This)
{
  return RecordFromInterface<&IScsiDriverData::PassThru> (This)->Session;
}

EFI_STATUS EFIAPI
IScsiPassThruCommand (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, UINT8 *Target, UINT64 Lun,
                      EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet, EFI_EVENT Event)
{
  if (Target == nullptr || Target[0] != 0 || Packet == nullptr || Packet->Cdb == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  IScsiSession *Session = SessionOf (This);
  if (Session == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  // The caller's lengths are kept for a second run: the first may have changed them.
  UINT32 InLength  = Packet->InTransferLength;
  UINT32 OutLength = Packet->OutTransferLength;
  UINT8  SenseSize = Packet->SenseDataLength;
  BOOLEAN Sent = FALSE;
  EFI_STATUS Status = IScsiRunCommand (This, Target, Lun, Packet, &Sent);
  // These four results go straight back and leave the session alone. Every other status is treated
  // as a broken connection and leads to the new login below.
  if (Status == EFI_SUCCESS || Status == EFI_NOT_READY || Status == EFI_BAD_BUFFER_SIZE ||
      Status == EFI_INVALID_PARAMETER) {
    return Status;
  }
  // The connection can no longer be trusted: log in again. The command runs once more only when
  // the target cannot have executed it (it was never sent) or it only reads: a write the target
  // may have carried out is not written a second time.
  IScsiAbortSession (Session);
  IScsiSessionReset (Session);
  if (EFI_ERROR (IScsiLogin (Session))) {
    return EFI_DEVICE_ERROR;
  }
  // Decided after the login, so the session is restored even when the command is not repeated. A
  // write with Sent TRUE returns its first status here, while a read, or a write with Sent FALSE,
  // runs again.
  BOOLEAN Rerun = !Sent || Packet->DataDirection == EFI_EXT_SCSI_DATA_DIRECTION_READ;
  if (!Rerun) {
    return Status;
  }
  Packet->InTransferLength  = InLength;
  Packet->OutTransferLength = OutLength;
  Packet->SenseDataLength   = SenseSize;
  return IScsiRunCommand (This, Target, Lun, Packet, &Sent);
}

// Enumerates exactly one pair: an all-0xFF target yields target 0 with the boot LUN, and passing
// that pair back yields EFI_NOT_FOUND, which ends the walk. Anything else is not a value this
// method gave out and is refused.
EFI_STATUS EFIAPI
IScsiGetNextTargetLun (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, UINT8 **Target, UINT64 *Lun)
{
  if (Target == nullptr || *Target == nullptr || Lun == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  IScsiSession *Session = SessionOf (This);
  if (Session == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  UINT64 Boot = BootLun (Session);
  if ((*Target)[0] == 0 && *Lun == Boot) {
    return EFI_NOT_FOUND;
  }
  if (IsFirstTargetQuery (*Target)) {
    (*Target)[0] = 0;
    *Lun         = Boot;
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI
IScsiBuildDevicePath (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, UINT8 *Target, UINT64 Lun,
                      EFI_DEVICE_PATH_PROTOCOL **DevicePath)
{
  if (DevicePath == nullptr || Target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  IScsiSession *Session = SessionOf (This);
  if (Session == nullptr || Target[0] != 0 || Lun != BootLun (Session)) {
    return EFI_NOT_FOUND;
  }
  const IScsiAttemptConfig *Attempt = Session->Attempt;
  const CHAR8 *Name = Attempt->SessionConfigData.TargetName;
  UINTN NameLength  = AsciiStrnLenS (Name, ISCSI_NAME_MAX_SIZE - 1);
  // The extra byte is the name's terminator, already zero from AllocateZeroPool: a 20-character
  // name takes 21 bytes after the fixed part.
  UINTN Size        = sizeof (ISCSI_DEVICE_PATH) + NameLength + 1;
  auto *Node = (ISCSI_DEVICE_PATH *)AllocateZeroPool (Size);
  if (Node == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Node->Header.Type    = MESSAGING_DEVICE_PATH;
  Node->Header.SubType = MSG_ISCSI_DP;
  SetDevicePathNodeLength (Node, Size);
  Node->NetworkProtocol = 0;
  // Zero remains for mutual CHAP. No authentication gives 0x0800 and one-way CHAP gives 0x1000.
  UINT16 LoginOption = 0;
  if (Session->AuthType == ISCSI_AUTH_TYPE_NONE) {
    LoginOption = 0x0800;
  } else if (Session->AuthType == ISCSI_AUTH_TYPE_CHAP && Attempt->AuthConfig.CHAPType == ISCSI_CHAP_UNI) {
    LoginOption = 0x1000;
  }
  Node->LoginOption          = LoginOption;
  Node->Lun                  = Lun;
  Node->TargetPortalGroupTag = Session->TargetPortalGroupTag;
  CopyMem ((UINT8 *)Node + sizeof (ISCSI_DEVICE_PATH), Name, NameLength);
  *DevicePath = (EFI_DEVICE_PATH_PROTOCOL *)Node;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
IScsiGetTargetLun (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINT8 **Target,
                   UINT64 *Lun)
{
  if (DevicePath == nullptr || Target == nullptr || *Target == nullptr || Lun == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Length = DevicePathNodeLength (DevicePath);
  // The added 1 demands at least one name byte, so the subtraction that bounds the name scan below
  // cannot wrap or reach zero.
  if (DevicePathType (DevicePath) != MESSAGING_DEVICE_PATH || DevicePathSubType (DevicePath) != MSG_ISCSI_DP ||
      Length < sizeof (ISCSI_DEVICE_PATH) + 1) {
    return EFI_UNSUPPORTED;
  }
  IScsiSession *Session = SessionOf (This);
  if (Session == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  SetMem (*Target, TARGET_MAX_BYTES, 0xFF);
  (*Target)[0] = 0;
  // The node's name ends at its NUL or at the node's end, whichever comes first.
  const CHAR8 *NodeName = (const CHAR8 *)DevicePath + sizeof (ISCSI_DEVICE_PATH);
  UINTN NodeNameLength  = AsciiStrnLenS (NodeName, Length - sizeof (ISCSI_DEVICE_PATH));
  const CHAR8 *Name     = Session->Attempt->SessionConfigData.TargetName;
  UINTN NameLength      = AsciiStrnLenS (Name, ISCSI_NAME_MAX_SIZE - 1);
  // Comparing lengths first keeps CompareMem inside the node and stops a mere prefix from
  // matching, such as "iqn.a" against "iqn.ab".
  if (NodeNameLength != NameLength || CompareMem (NodeName, Name, NameLength) != 0) {
    return EFI_UNSUPPORTED;
  }
  *Lun = BootLun (Session);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
IScsiResetChannel (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
IScsiResetTargetLun (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, UINT8 *Target, UINT64 Lun)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
IScsiGetNextTarget (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, UINT8 **Target)
{
  if (Target == nullptr || *Target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (IsFirstTargetQuery (*Target)) {
    (*Target)[0] = 0;
    return EFI_SUCCESS;
  }
  // Target 0 was the only one, so after it the walk ends; other ids were never handed out.
  return (*Target)[0] == 0 ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}

}   // namespace

// Mode is null here. The methods find their session through the address of the interface, so they
// work only on a copy placed in the PassThru member of an IScsiDriverData record, not on this
// constant.
const EFI_EXT_SCSI_PASS_THRU_PROTOCOL gIScsiExtScsiPassThruTemplate = {
  .Mode             = nullptr,
  .PassThru         = IScsiPassThruCommand,
  .GetNextTargetLun = IScsiGetNextTargetLun,
  .BuildDevicePath  = IScsiBuildDevicePath,
  .GetTargetLun     = IScsiGetTargetLun,
  .ResetChannel     = IScsiResetChannel,
  .ResetTargetLun   = IScsiResetTargetLun,
  .GetNextTarget    = IScsiGetNextTarget,
};
