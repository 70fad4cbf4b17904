// The SCSI bus driver: on every handle with an Extended SCSI Pass Thru protocol it walks the
// channel's targets and logical units, asks each for its INQUIRY data, and makes a child handle
// per logical unit with the SCSI I/O protocol and the controller's device path plus the node the
// pass-thru builds for it.
#include "platform/scsi/Scsi.h"

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Finds the bus record of a controller again (Stop).
EFI_GUID gScsiBusPrivateGuid = { 0x6C1F4E2B, 0x93A7, 0x4D58, { 0xB2, 0x0E, 0x5F, 0x8D, 0x41, 0xC6, 0x37, 0xA9 } };

// The functions of the SCSI I/O protocol find their unit from This: the protocol struct lies
// inside SCSI_DEVICE, so its address leads back to the record. The type is the one the INQUIRY
// gave when the child was made; no command is sent here.
EFI_STATUS EFIAPI
ScsiIoGetDeviceType (EFI_SCSI_IO_PROTOCOL *This, UINT8 *DeviceType)
{
  if (DeviceType == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *DeviceType = RecordFromInterface<&SCSI_DEVICE::ScsiIo> (This)->DeviceType;
  return EFI_SUCCESS;
}

// *Target is made to point at the bytes inside the device record, not at a copy. The pointer holds
// as long as the child does, and writing through it would change the address that later commands
// go to.
EFI_STATUS EFIAPI
ScsiIoGetDeviceLocation (EFI_SCSI_IO_PROTOCOL *This, UINT8 **Target, UINT64 *Lun)
{
  if (Target == nullptr || Lun == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SCSI_DEVICE *Device = RecordFromInterface<&SCSI_DEVICE::ScsiIo> (This);
  *Target             = Device->Target;
  *Lun                = Device->Lun;
  return EFI_SUCCESS;
}

// Resets the whole channel, so the other units behind the same pass-thru are hit too.
EFI_STATUS EFIAPI
ScsiIoResetBus (EFI_SCSI_IO_PROTOCOL *This)
{
  SCSI_DEVICE *Device = RecordFromInterface<&SCSI_DEVICE::ScsiIo> (This);
  return Device->Bus->PassThru->ResetChannel (Device->Bus->PassThru);
}

EFI_STATUS EFIAPI
ScsiIoResetDevice (EFI_SCSI_IO_PROTOCOL *This)
{
  SCSI_DEVICE *Device = RecordFromInterface<&SCSI_DEVICE::ScsiIo> (This);
  UINT8        Target[TARGET_MAX_BYTES];
  // The pass-thru takes a writable pointer, so it gets a copy. The record's own address must not
  // change: ScsiBusAddDevice compares it to find duplicates.
  CopyMem (Target, Device->Target, sizeof (Target));
  return Device->Bus->PassThru->ResetTargetLun (Device->Bus->PassThru, Target, Device->Lun);
}

EFI_STATUS EFIAPI
ScsiIoExecute (EFI_SCSI_IO_PROTOCOL *This, EFI_SCSI_IO_SCSI_REQUEST_PACKET *Packet, EFI_EVENT Event)
{
  // A packet refused here never reaches the adapter, and its event is not signalled.
  if (Packet == nullptr || Packet->Cdb == nullptr || Packet->CdbLength == 0 ||
      Packet->DataDirection > EFI_SCSI_IO_DATA_DIRECTION_BIDIRECTIONAL) {
    return EFI_INVALID_PARAMETER;
  }
  SCSI_DEVICE *Device = RecordFromInterface<&SCSI_DEVICE::ScsiIo> (This);
  // The two packet types are separate structs, so the fields go over one by one. The buffers
  // themselves are not copied: the adapter works on the caller's memory, which must therefore meet
  // the IoAlign the protocol shows.
  EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET Ext = {};
  Ext.Timeout           = Packet->Timeout;
  Ext.InDataBuffer      = Packet->InDataBuffer;
  Ext.OutDataBuffer     = Packet->OutDataBuffer;
  Ext.SenseData         = Packet->SenseData;
  Ext.Cdb               = Packet->Cdb;
  Ext.InTransferLength  = Packet->InTransferLength;
  Ext.OutTransferLength = Packet->OutTransferLength;
  Ext.CdbLength         = Packet->CdbLength;
  Ext.DataDirection     = Packet->DataDirection;
  // Without a sense buffer the length is 0, so the adapter is not told of room that does not
  // exist.
  Ext.SenseDataLength   = Packet->SenseData == nullptr ? 0 : Packet->SenseDataLength;
  UINT8 Target[TARGET_MAX_BYTES];
  CopyMem (Target, Device->Target, sizeof (Target));
  // Commands run to their end here; an event is signalled once they have.
  EFI_STATUS Status = Device->Bus->PassThru->PassThru (Device->Bus->PassThru, Target, Device->Lun, &Ext, nullptr);
  // The adapter reports what moved: never more than the caller's buffers hold.
  Packet->InTransferLength  = Ext.InTransferLength <= Packet->InTransferLength ? Ext.InTransferLength
                                                                               : Packet->InTransferLength;
  Packet->OutTransferLength = Ext.OutTransferLength <= Packet->OutTransferLength ? Ext.OutTransferLength
                                                                                  : Packet->OutTransferLength;
  // With 252 bytes offered and 18 reported, the caller gets 18; a report of more than 252 would
  // stay at 252.
  Packet->SenseDataLength   = Ext.SenseDataLength <= Packet->SenseDataLength ? Ext.SenseDataLength
                                                                             : Packet->SenseDataLength;
  // Both status bytes go back even when the call failed: ScsiDiskRun needs them to choose between
  // a retry and an error.
  Packet->HostAdapterStatus = Ext.HostAdapterStatus;
  Packet->TargetStatus      = Ext.TargetStatus;
  // This has to stay behind the write-back above, so that whoever waits on the event finds the
  // packet complete.
  if (Event != nullptr) {
    gBS->SignalEvent (Event);
  }
  return Status;
}

// TRUE when every byte is 0xFF, the value that asks GetNextTargetLun for the first unit. After a
// call it means that no target was filled in.
BOOLEAN
IsFirstTarget (const UINT8 *Target)
{
  for (UINTN Index = 0; Index < TARGET_MAX_BYTES; Index++) {
    if (Target[Index] != 0xFF) {
      return FALSE;
    }
  }
  return TRUE;
}

// INQUIRY through the pass-thru; FALSE when the unit does not answer or is not there.
BOOLEAN
ScsiBusInquiry (SCSI_BUS *Bus, const UINT8 *Target, UINT64 Lun, UINT8 *DeviceType, BOOLEAN *Removable)
{
  UINT32 IoAlign = Bus->PassThru->Mode == nullptr ? 0 : Bus->PassThru->Mode->IoAlign;
  UINT8 *Page    = (UINT8 *)ScsiAllocateAligned (EFI_PAGE_SIZE, IoAlign);
  if (Page == nullptr) {
    return FALSE;
  }
  // One page serves all three buffers: the reply takes bytes 0 to 95, the sense data 256 to 507,
  // and the CDB starts at 512. The 1024 bytes cleared below cover them all.
  UINT8  *Data  = Page;
  UINT8  *Sense = Page + 256;
  UINT8  *Cdb   = Page + 512;
  BOOLEAN Found = FALSE;
  // Each round clears the buffers and builds a new packet, because the adapter writes its results
  // into both. Old sense data or a shortened length would otherwise leak into the next try.
  for (UINT32 Attempt = 0; Attempt < SCSI_DISK_RETRIES && !Found; Attempt++) {
    ZeroMem (Page, 1024);
    Cdb[0] = SCSI_OP_INQUIRY;
    Cdb[4] = (UINT8)SCSI_INQUIRY_SIZE;
    EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET Packet = {};
    Packet.Timeout          = SCSI_TIMEOUT_SHORT;
    Packet.InDataBuffer     = Data;
    Packet.InTransferLength = SCSI_INQUIRY_SIZE;
    Packet.SenseData        = Sense;
    Packet.SenseDataLength  = (UINT8)SCSI_SENSE_BUFFER_SIZE;
    Packet.Cdb              = Cdb;
    Packet.CdbLength        = 6;
    Packet.DataDirection    = EFI_EXT_SCSI_DATA_DIRECTION_READ;
    UINT8 TargetCopy[TARGET_MAX_BYTES];
    CopyMem (TargetCopy, Target, sizeof (TargetCopy));
    EFI_STATUS Status = Bus->PassThru->PassThru (Bus->PassThru, TargetCopy, Lun, &Packet, nullptr);
    // Asking again would not help here, so the unit counts as absent at once. Repeating a time-out
    // could cost 8 times 30 seconds for one silent address.
    if (Status == EFI_TIMEOUT || Status == EFI_INVALID_PARAMETER || Status == EFI_UNSUPPORTED) {
      break;
    }
    // This test comes before the general error test, which would give up on a unit that only needs
    // another try. After eight such answers the loop ends with Found still FALSE.
    if (Packet.TargetStatus == EFI_SCSI_IO_STATUS_TARGET_CHECK_CONDITION ||
        Packet.TargetStatus == EFI_SCSI_IO_STATUS_TARGET_BUSY || Status == EFI_NOT_READY) {
      continue;   // a unit attention or a busy unit: ask again
    }
    // At least one byte must have arrived, since Data[0] is read next.
    if (EFI_ERROR (Status) || Packet.TargetStatus != EFI_SCSI_IO_STATUS_TARGET_GOOD ||
        Packet.InTransferLength < 1 || Packet.InTransferLength > SCSI_INQUIRY_SIZE) {
      break;
    }
    // Peripheral qualifier 3: no device can be there.
    if ((Data[0] >> 5) == 3) {
      // A first byte of 0x7F, for example, gives 0x7F >> 5 = 3. Qualifiers 1 and 2 pass and get a
      // child; ScsiDiskIdentify later accepts qualifier 0 only.
      break;
    }
    *DeviceType = Data[0] & 0x1F;
    *Removable  = Packet.InTransferLength >= 2 && (Data[1] & 0x80) != 0;
    // Bytes 0x05 0x80 come out as type 5, removable. A reply of one byte leaves Removable FALSE
    // instead of reading a byte that never came.
    Found       = TRUE;
  }
  ScsiFreeAligned (Page, EFI_PAGE_SIZE);
  return Found;
}

// Makes the child of one logical unit; EFI_NOT_FOUND when nothing answers there.
EFI_STATUS
ScsiBusAddDevice (EFI_DRIVER_BINDING_PROTOCOL *This, SCSI_BUS *Bus, const UINT8 *Target, UINT64 Lun)
{
  // Start can run again on a running controller, so the unit may already have its child. Target
  // and LUN must both match, and the search comes before the INQUIRY so that a known unit gets no
  // extra command.
  for (LIST_ENTRY *Node = GetFirstNode (&Bus->Devices); !IsNull (&Bus->Devices, Node);
       Node = GetNextNode (&Bus->Devices, Node)) {
    SCSI_DEVICE *Known = BASE_CR (Node, SCSI_DEVICE, Link);
    if (Known->Lun == Lun && CompareMem (Known->Target, Target, TARGET_MAX_BYTES) == 0) {
      return EFI_ALREADY_STARTED;
    }
  }
  UINT8   DeviceType = 0;
  BOOLEAN Removable  = FALSE;
  if (!ScsiBusInquiry (Bus, Target, Lun, &DeviceType, &Removable)) {
    return EFI_NOT_FOUND;
  }
  UINT8 TargetCopy[TARGET_MAX_BYTES];
  CopyMem (TargetCopy, Target, sizeof (TargetCopy));
  EFI_DEVICE_PATH_PROTOCOL *NodePath = nullptr;
  // The node is allocated for the caller, so from here on each way out has to free it.
  EFI_STATUS Status = Bus->PassThru->BuildDevicePath (Bus->PassThru, TargetCopy, Lun, &NodePath);
  if (EFI_ERROR (Status) || NodePath == nullptr) {
    return EFI_ERROR (Status) ? Status : EFI_DEVICE_ERROR;
  }
  auto *Device = (SCSI_DEVICE *)AllocateZeroPool (sizeof (SCSI_DEVICE));
  if (Device == nullptr) {
    FreePool (NodePath);
    return EFI_OUT_OF_RESOURCES;
  }
  // Appending makes a new path and leaves both inputs as they were. The node can go right away,
  // whether or not the append worked, and the controller's path stays with the controller.
  Device->DevicePath = AppendDevicePathNode (Bus->DevicePath, NodePath);
  FreePool (NodePath);
  if (Device->DevicePath == nullptr) {
    FreePool (Device);
    return EFI_OUT_OF_RESOURCES;
  }
  Device->Signature  = SCSI_DEVICE::SIGNATURE;
  Device->Bus        = Bus;
  Device->Lun        = Lun;
  Device->DeviceType = DeviceType;
  Device->Removable  = Removable;
  CopyMem (Device->Target, Target, TARGET_MAX_BYTES);
  // The child shows the adapter's own IoAlign, which the disk driver uses for its buffers and for
  // its block I/O media.
  Device->ScsiIo = { ScsiIoGetDeviceType, ScsiIoGetDeviceLocation, ScsiIoResetBus, ScsiIoResetDevice, ScsiIoExecute,
                     Bus->PassThru->Mode == nullptr ? 0u : Bus->PassThru->Mode->IoAlign };
  // Handle is null from the zeroed allocation, so this call makes a new handle. The two protocols
  // go in together or not at all, which is why a failure only has memory to give back. The record
  // must be filled in by now, as others may call the protocol once it is installed.
  Status = gBS->InstallMultipleProtocolInterfaces (&Device->Handle, &gEfiDevicePathProtocolGuid, Device->DevicePath,
                                                   &gEfiScsiIoProtocolGuid, &Device->ScsiIo, nullptr);
  if (EFI_ERROR (Status)) {
    FreePool (Device->DevicePath);
    FreePool (Device);
    return Status;
  }
  // This open tells the firmware that the new handle is a child of the controller, so that a
  // disconnect can find it. It needs Device->Handle and so comes after the install;
  // ScsiBusRemoveDevice closes it again.
  VOID *Interface = nullptr;
  gBS->OpenProtocol (Bus->Controller, &gEfiExtScsiPassThruProtocolGuid, &Interface, This->DriverBindingHandle,
                     Device->Handle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  InsertTailList (&Bus->Devices, &Device->Link);
  DEBUG ((DEBUG_INFO, "ScsiBus: LUN %lu, device type 0x%x\n", Lun, DeviceType));
  return EFI_SUCCESS;
}

// Every logical unit the channel lists, up to SCSI_BUS_MAX_DEVICES answers.
VOID
ScsiBusScan (EFI_DRIVER_BINDING_PROTOCOL *This, SCSI_BUS *Bus)
{
  UINT8  Target[TARGET_MAX_BYTES];
  UINT8 *TargetPointer = Target;
  UINT64 Lun           = 0;
  // All bytes 0xFF start the walk. Each call then replaces Target and Lun with the next unit, so
  // both must be carried unchanged from round to round.
  SetMem (Target, sizeof (Target), 0xFF);
  for (UINT32 Count = 0; Count < SCSI_BUS_MAX_DEVICES; Count++) {
    UINT8  Previous[TARGET_MAX_BYTES];
    // The address before the call is kept to notice a repeat. The first round is left out of that
    // comparison, as no unit has been listed yet.
    UINT64 PreviousLun = Lun;
    CopyMem (Previous, Target, sizeof (Previous));
    // The pass-thru gets the address of the pointer and could aim it elsewhere. The walk reads
    // Target itself, so it ends if the pointer moved.
    if (EFI_ERROR (Bus->PassThru->GetNextTargetLun (Bus->PassThru, &TargetPointer, &Lun)) ||
        TargetPointer != Target) {
      return;
    }
    // A channel that answers with the same unit again would never end the walk.
    if (Count > 0 && Lun == PreviousLun && CompareMem (Previous, Target, sizeof (Previous)) == 0) {
      return;
    }
    if (IsFirstTarget (Target)) {
      return;
    }
    // The result is dropped on purpose: a unit that is silent or already known must not keep the
    // walk from the ones behind it.
    ScsiBusAddDevice (This, Bus, Target, Lun);
  }
}

EFI_STATUS
ScsiBusRemoveDevice (EFI_DRIVER_BINDING_PROTOCOL *This, SCSI_BUS *Bus, EFI_HANDLE Child)
{
  for (LIST_ENTRY *Node = GetFirstNode (&Bus->Devices); !IsNull (&Bus->Devices, Node);
       Node = GetNextNode (&Bus->Devices, Node)) {
    SCSI_DEVICE *Device = BASE_CR (Node, SCSI_DEVICE, Link);
    if (Device->Handle != Child) {
      continue;
    }
    // The child's open on the pass-thru goes first. If the uninstall is then refused, for instance
    // because a driver still holds the SCSI I/O, the open is made again so that the firmware still
    // sees the child, and the record stays in the list.
    gBS->CloseProtocol (Bus->Controller, &gEfiExtScsiPassThruProtocolGuid, This->DriverBindingHandle, Child);
    EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces (Child, &gEfiDevicePathProtocolGuid,
                                                                  Device->DevicePath, &gEfiScsiIoProtocolGuid,
                                                                  &Device->ScsiIo, nullptr);
    if (EFI_ERROR (Status)) {
      VOID *Interface = nullptr;
      gBS->OpenProtocol (Bus->Controller, &gEfiExtScsiPassThruProtocolGuid, &Interface, This->DriverBindingHandle,
                         Child, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
      return Status;
    }
    // The record holds the protocol struct, so it may be freed only after the uninstall. The
    // return that follows also keeps the loop from stepping on through a freed Link.
    RemoveEntryList (&Device->Link);
    FreePool (Device->DevicePath);
    FreePool (Device);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
ScsiBusSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining)
{
  VOID      *Interface = nullptr;
  // Opening by driver is the test itself: it fails when the protocol is missing or another driver
  // owns it, and gives EFI_ALREADY_STARTED when this driver has it.
  EFI_STATUS Status    = gBS->OpenProtocol (Controller, &gEfiExtScsiPassThruProtocolGuid, &Interface,
                                            This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (Status == EFI_ALREADY_STARTED) {
    // A later connect may ask for one more unit by its device path.
    return Remaining != nullptr && !IsDevicePathEnd (Remaining) ? EFI_SUCCESS : EFI_ALREADY_STARTED;
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // The test must leave nothing open, since Start makes the same open for itself.
  gBS->CloseProtocol (Controller, &gEfiExtScsiPassThruProtocolGuid, This->DriverBindingHandle, Controller);
  // Children extend the controller's device path, so a controller without one is turned down. An
  // open of the GET_PROTOCOL kind needs no close.
  return gBS->OpenProtocol (Controller, &gEfiDevicePathProtocolGuid, &Interface, This->DriverBindingHandle,
                            Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
}

EFI_STATUS EFIAPI
ScsiBusStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining)
{
  SCSI_BUS  *Bus       = nullptr;
  VOID      *Interface = nullptr;
  // The private protocol is present only on a controller that was started before. Its record is
  // then used again, so that new units join the same list.
  EFI_STATUS Status    = gBS->OpenProtocol (Controller, &gScsiBusPrivateGuid, &Interface, This->DriverBindingHandle,
                                            Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (!EFI_ERROR (Status)) {
    Bus = RecordFromInterface<&SCSI_BUS::Marker> ((UINT32 *)Interface);
  } else {
    EFI_EXT_SCSI_PASS_THRU_PROTOCOL *PassThru = nullptr;
    EFI_DEVICE_PATH_PROTOCOL        *Path     = nullptr;
    // The path is fetched first because that open needs no undoing. Once the pass-thru is open by
    // driver, each failure below must close it.
    Status = gBS->OpenProtocol (Controller, &gEfiDevicePathProtocolGuid, (VOID **)&Path, This->DriverBindingHandle,
                                Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    Status = gBS->OpenProtocol (Controller, &gEfiExtScsiPassThruProtocolGuid, (VOID **)&PassThru,
                                This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    Bus = (SCSI_BUS *)AllocateZeroPool (sizeof (SCSI_BUS));
    if (Bus == nullptr) {
      gBS->CloseProtocol (Controller, &gEfiExtScsiPassThruProtocolGuid, This->DriverBindingHandle, Controller);
      return EFI_OUT_OF_RESOURCES;
    }
    Bus->Signature  = SCSI_BUS::SIGNATURE;
    Bus->Controller = Controller;
    Bus->PassThru   = PassThru;
    Bus->DevicePath = Path;
    // The list has to be valid before any search: both adding and removing a unit walk it.
    InitializeListHead (&Bus->Devices);
    Status = gBS->InstallProtocolInterface (&Controller, &gScsiBusPrivateGuid, EFI_NATIVE_INTERFACE, &Bus->Marker);
    if (EFI_ERROR (Status)) {
      FreePool (Bus);
      gBS->CloseProtocol (Controller, &gEfiExtScsiPassThruProtocolGuid, This->DriverBindingHandle, Controller);
      return Status;
    }
  }
  if (Remaining != nullptr && IsDevicePathEnd (Remaining)) {
    return EFI_SUCCESS;   // the channel only, no unit
  }
  if (Remaining != nullptr) {
    UINT8  Target[TARGET_MAX_BYTES];
    UINT8 *TargetPointer = Target;
    UINT64 Lun           = 0;
    SetMem (Target, sizeof (Target), 0xFF);
    // The pass-thru turns the remaining path into a target and LUN, and just that unit gets a
    // child. A path it does not know, or a unit that does not answer, still leaves Start
    // successful: the channel itself is running.
    if (!EFI_ERROR (Bus->PassThru->GetTargetLun (Bus->PassThru, Remaining, &TargetPointer, &Lun)) &&
        TargetPointer == Target) {
      ScsiBusAddDevice (This, Bus, Target, Lun);
    }
    return EFI_SUCCESS;
  }
  ScsiBusScan (This, Bus);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ScsiBusStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
             EFI_HANDLE *ChildHandleBuffer)
{
  VOID      *Interface = nullptr;
  EFI_STATUS Status    = gBS->OpenProtocol (Controller, &gScsiBusPrivateGuid, &Interface, This->DriverBindingHandle,
                                            Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status)) {
    return EFI_DEVICE_ERROR;
  }
  SCSI_BUS *Bus = RecordFromInterface<&SCSI_BUS::Marker> ((UINT32 *)Interface);
  // The firmware stops a bus driver in two steps: first with the children to remove, then with
  // none to release the controller. The first step leaves the bus record alone, even if the last
  // child went.
  if (NumberOfChildren > 0) {
    BOOLEAN AllGone = TRUE;
    for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
      // One child that will not go does not spare the others; the failure is reported at the end.
      if (EFI_ERROR (ScsiBusRemoveDevice (This, Bus, ChildHandleBuffer[Index]))) {
        AllGone = FALSE;
      }
    }
    return AllGone ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  }
  // Each device points back to this record, so it must outlive them.
  if (!IsListEmpty (&Bus->Devices)) {
    return EFI_DEVICE_ERROR;
  }
  // If the marker cannot be removed, nothing else has been touched and the bus keeps working.
  Status = gBS->UninstallProtocolInterface (Controller, &gScsiBusPrivateGuid, &Bus->Marker);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  gBS->CloseProtocol (Controller, &gEfiExtScsiPassThruProtocolGuid, This->DriverBindingHandle, Controller);
  FreePool (Bus);
  return EFI_SUCCESS;
}

}  // namespace

VOID *
ScsiAllocateAligned (UINTN Size, UINT32 IoAlign)
{
  // Pages are aligned for every adapter this tree knows (IoAlign up to the page size).
  (void)IoAlign;
  // Rounds up to whole pages: 4096 bytes take one page, 4097 take two.
  UINTN Pages = (Size + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE;
  return AllocatePages (Pages);
}

// Size must be the one given to ScsiAllocateAligned, because the page count is worked out from it
// again. A null Buffer is ignored.
VOID
ScsiFreeAligned (VOID *Buffer, UINTN Size)
{
  if (Buffer != nullptr) {
    FreePages (Buffer, (Size + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE);
  }
}

// The two null fields are the image and binding handles. The functions above pass
// This->DriverBindingHandle to their opens, so it must be set before the firmware calls them.
EFI_DRIVER_BINDING_PROTOCOL gScsiBusDriverBinding = { ScsiBusSupported, ScsiBusStart, ScsiBusStop, 0x10, nullptr,
                                                      nullptr };
