// Expanding a load option's device path (a short form or a full path) into the full paths it
// stands for, one at a time in a fixed order; the hard-drive path cache "HDDP"; RAM disks of
// downloaded disk images.
#include "BmInternal.h"

#include <Protocol/BlockIo.h>
#include <Protocol/LoadFile.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/RamDisk.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/UsbIo.h>

namespace {

constexpr const CHAR16 *kRemovableMediaFile = u"\\EFI\\BOOT\\BOOTAA64.EFI";

EFI_RAM_DISK_PROTOCOL *mRamDisk = NULL;

// Walks the candidates of one expansion kind: the first one without PreviousFullPath, else
// the one after it. Takes every offered candidate; those passed over are freed (and, where
// asked, their RAM disks released).
class CANDIDATE_PICKER {
public:
  CANDIDATE_PICKER (const EFI_DEVICE_PATH_PROTOCOL *Previous, BOOLEAN ReleaseSkippedRamDisks = FALSE)
    : mPrevious (Previous), mReleaseSkipped (ReleaseSkippedRamDisks) {}

  // TRUE once the answer is chosen: the caller stops offering.
  BOOLEAN Offer (EFI_DEVICE_PATH_PROTOCOL *Candidate)
  {
    if (Candidate == NULL) {
      return FALSE;
    }
    if (mPrevious == NULL || mPreviousSeen) {
      mResult = Candidate;
      return TRUE;
    }
    UINTN Size = GetDevicePathSize (Candidate);
    if (Size != 0 && CompareMem (Candidate, mPrevious, Size) == 0) {
      mPreviousSeen = TRUE;
    }
    if (mReleaseSkipped) {
      EFI_DEVICE_PATH_PROTOCOL *RamDisk = BmGetRamDiskPath (Candidate);
      if (RamDisk != NULL) {
        BmReleaseRamDisk (RamDisk);
        FreePool (RamDisk);
      }
    }
    FreePool (Candidate);
    return FALSE;
  }

  EFI_DEVICE_PATH_PROTOCOL *Result () const { return mResult; }

private:
  const EFI_DEVICE_PATH_PROTOCOL *mPrevious;
  BOOLEAN                         mReleaseSkipped;
  BOOLEAN                         mPreviousSeen = FALSE;
  EFI_DEVICE_PATH_PROTOCOL       *mResult       = NULL;
};

const EFI_DEVICE_PATH_PROTOCOL *
FindNode (const EFI_DEVICE_PATH_PROTOCOL *Path, BOOLEAN (*Matches) (const EFI_DEVICE_PATH_PROTOCOL *))
{
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (Matches (Node)) {
      return Node;
    }
  }
  return NULL;
}

BOOLEAN
IsUsbShortFormNode (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return BmNodeIs (Node, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP) || BmNodeIs (Node, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP);
}

// The bytes of Path before Node (Node lies in Path) followed by the end node.
EFI_DEVICE_PATH_PROTOCOL *
PathBefore (const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  UINTN Size = (UINTN)((const UINT8 *)Node - (const UINT8 *)Path);
  UINT8 *Copy = (UINT8 *)AllocatePool (Size + END_DEVICE_PATH_LENGTH);
  if (Copy == NULL) {
    return NULL;
  }
  CopyMem (Copy, Path, Size);
  SetDevicePathEndNode (Copy + Size);
  return (EFI_DEVICE_PATH_PROTOCOL *)Copy;
}

// A whole RAM disk node: its start and end addresses are read from it.
BOOLEAN
IsRamDiskNode (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return BmNodeIs (Node, MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP) &&
         DevicePathNodeLength (Node) >= sizeof (MEDIA_RAM_DISK_DEVICE_PATH);
}

// ---- USB -------------------------------------------------------------------------------------

BOOLEAN
MatchUsbClass (EFI_USB_IO_PROTOCOL *UsbIo, const USB_CLASS_DEVICE_PATH *Node)
{
  EFI_USB_DEVICE_DESCRIPTOR Device;
  if (EFI_ERROR (UsbIo->UsbGetDeviceDescriptor (UsbIo, &Device))) {
    return FALSE;
  }
  UINT16 VendorId  = ReadUnaligned16 (&Node->VendorId);
  UINT16 ProductId = ReadUnaligned16 (&Node->ProductId);
  if ((VendorId != 0xFFFF && VendorId != Device.IdVendor) || (ProductId != 0xFFFF && ProductId != Device.IdProduct)) {
    return FALSE;
  }
  UINT8 Class = Device.DeviceClass, SubClass = Device.DeviceSubClass, Protocol = Device.DeviceProtocol;
  if (Class == 0) {
    EFI_USB_INTERFACE_DESCRIPTOR Interface;
    if (EFI_ERROR (UsbIo->UsbGetInterfaceDescriptor (UsbIo, &Interface))) {
      return FALSE;
    }
    Class    = Interface.InterfaceClass;
    SubClass = Interface.InterfaceSubClass;
    Protocol = Interface.InterfaceProtocol;
  }
  return (Node->DeviceClass == 0xFF || Node->DeviceClass == Class) &&
         (Node->DeviceSubClass == 0xFF || Node->DeviceSubClass == SubClass) &&
         (Node->DeviceProtocol == 0xFF || Node->DeviceProtocol == Protocol);
}

BOOLEAN
MatchUsbWwid (EFI_USB_IO_PROTOCOL *UsbIo, const USB_WWID_DEVICE_PATH *Node)
{
  EFI_USB_DEVICE_DESCRIPTOR    Device;
  EFI_USB_INTERFACE_DESCRIPTOR Interface;
  if (EFI_ERROR (UsbIo->UsbGetDeviceDescriptor (UsbIo, &Device)) ||
      EFI_ERROR (UsbIo->UsbGetInterfaceDescriptor (UsbIo, &Interface))) {
    return FALSE;
  }
  if (ReadUnaligned16 (&Node->VendorId) != Device.IdVendor || ReadUnaligned16 (&Node->ProductId) != Device.IdProduct ||
      ReadUnaligned16 (&Node->InterfaceNumber) != Interface.InterfaceNumber || Device.StrSerialNumber == 0) {
    return FALSE;
  }
  // The node's serial number: the characters after the fixed fields, without a trailing NUL.
  const UINT8 *Serial = (const UINT8 *)Node + sizeof (USB_WWID_DEVICE_PATH);
  UINTN SerialLength  = (DevicePathNodeLength (Node) - sizeof (USB_WWID_DEVICE_PATH)) / sizeof (CHAR16);
  if (SerialLength > 0 && ReadUnaligned16 (Serial + (SerialLength - 1) * sizeof (CHAR16)) == 0) {
    SerialLength--;
  }
  UINT16 *Languages = NULL;
  UINT16  TableSize = 0;
  if (EFI_ERROR (UsbIo->UsbGetSupportedLanguages (UsbIo, &Languages, &TableSize)) || Languages == NULL) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < TableSize / sizeof (UINT16); Index++) {
    CHAR16 *DeviceSerial = NULL;
    if (EFI_ERROR (UsbIo->UsbGetStringDescriptor (UsbIo, Languages[Index], Device.StrSerialNumber, &DeviceSerial)) ||
        DeviceSerial == NULL) {
      continue;
    }
    UINTN Length  = StrLen (DeviceSerial);
    BOOLEAN Match = SerialLength <= Length;
    for (UINTN Char = 0; Match && Char < SerialLength; Char++) {
      Match = DeviceSerial[Length - SerialLength + Char] == ReadUnaligned16 (Serial + Char * sizeof (CHAR16));
    }
    FreePool (DeviceSerial);
    if (Match) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_DEVICE_PATH_PROTOCOL *
ExpandUsbShortForm (const EFI_DEVICE_PATH_PROTOCOL *FilePath, const EFI_DEVICE_PATH_PROTOCOL *UsbNode,
                    const EFI_DEVICE_PATH_PROTOCOL *Previous)
{
  if (UsbNode == FilePath) {
    BmConnectUsbShortForm (FilePath);
  }
  EFI_DEVICE_PATH_PROTOCOL *Parent = PathBefore (FilePath, UsbNode);
  if (Parent == NULL) {
    return NULL;
  }
  POOL_OWNER  FreeParent (Parent);
  const EFI_DEVICE_PATH_PROTOCOL *Rest = NextDevicePathNode (UsbNode);

  CANDIDATE_PICKER Picker (Previous);
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = BmLocateHandles (&gEfiUsbIoProtocolGuid, &Count);
  POOL_OWNER  FreeHandles (Handles);
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *HandlePath = GetHandleDevicePath (Handles[Index]);
    EFI_USB_IO_PROTOCOL      *UsbIo      = NULL;
    if (HandlePath == NULL || !BmPathBeginsWith (HandlePath, Parent) ||
        EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiUsbIoProtocolGuid, (VOID **)&UsbIo))) {
      continue;
    }
    BOOLEAN Match = DevicePathSubType (UsbNode) == MSG_USB_CLASS_DP
                        ? MatchUsbClass (UsbIo, (const USB_CLASS_DEVICE_PATH *)UsbNode)
                        : MatchUsbWwid (UsbIo, (const USB_WWID_DEVICE_PATH *)UsbNode);
    if (!Match) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Full = AppendDevicePath (HandlePath, Rest);
    if (Full == NULL) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Expanded = BmExpandLoadOptionPath (Full, NULL);
    FreePool (Full);
    if (Picker.Offer (Expanded)) {
      break;
    }
  }
  return Picker.Result ();
}

// ---- Hard-drive short form -------------------------------------------------------------------

VOID
WriteHddp (const EFI_DEVICE_PATH_PROTOCOL *Cache)
{
  EFI_STATUS Status = gRT->SetVariable ((CHAR16 *)BM_HDDP_VARIABLE_NAME, &BmHddpVariableGuid,
                                        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
                                        GetDevicePathSize (Cache), (VOID *)Cache);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "[Bds] HDDP cannot be written - %r\n", Status));
  }
}

EFI_DEVICE_PATH_PROTOCOL *
ExpandHardDriveShortForm (const EFI_DEVICE_PATH_PROTOCOL *FilePath)
{
  const HARDDRIVE_DEVICE_PATH    *HardDrive = (const HARDDRIVE_DEVICE_PATH *)FilePath;
  const EFI_DEVICE_PATH_PROTOCOL *Rest      = NextDevicePathNode (FilePath);

  EFI_DEVICE_PATH_PROTOCOL *Cache = NULL;
  UINTN                     Size  = 0;
  EfiLibGetVariableAlloc (BM_HDDP_VARIABLE_NAME, &BmHddpVariableGuid, (VOID **)&Cache, &Size);
  if (Cache != NULL && !ValidateDevicePathBounded (Cache, Size)) {
    FreePool (Cache);
    Cache = NULL;
    EFI_STATUS Status = BmDeleteVariable (BM_HDDP_VARIABLE_NAME, &BmHddpVariableGuid);
    ASSERT_EFI_ERROR (Status);
  }
  POOL_SLOT   FreeCache (Cache);

  // The cached block devices first, most recent first.
  EFI_DEVICE_PATH_PROTOCOL *Walk = Cache;
  for (UINTN Position = 0; Walk != NULL; Position++) {
    UINTN InstanceSize = 0;
    EFI_DEVICE_PATH_PROTOCOL *Instance = GetNextDevicePathInstance (&Walk, &InstanceSize);
    if (Instance == NULL) {
      break;
    }
    POOL_OWNER  FreeInstance (Instance);
    if (!BmMatchPartitionNode (Instance, HardDrive) || EFI_ERROR (BmConnectDevicePath (Instance, NULL))) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Full = AppendDevicePath (Instance, Rest);
    EFI_DEVICE_PATH_PROTOCOL *Expanded = Full == NULL ? NULL : BmExpandLoadOptionPath (Full, NULL);
    FreePool (Full);
    if (Expanded == NULL) {
      continue;
    }
    if (Position != 0) {
      BmCacheHardDrivePath (&Cache, Instance);
      WriteHddp (Cache);
    }
    return Expanded;
  }

  BmConnectAllDevices ();
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = BmLocateHandles (&gEfiBlockIoProtocolGuid, &Count);
  POOL_OWNER  FreeHandles (Handles);
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *HandlePath = GetHandleDevicePath (Handles[Index]);
    if (HandlePath == NULL || !BmMatchPartitionNode (HandlePath, HardDrive)) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Full = AppendDevicePath (HandlePath, Rest);
    EFI_DEVICE_PATH_PROTOCOL *Expanded = Full == NULL ? NULL : BmExpandLoadOptionPath (Full, NULL);
    FreePool (Full);
    if (Expanded != NULL) {
      BmCacheHardDrivePath (&Cache, HandlePath);
      WriteHddp (Cache);
      return Expanded;
    }
  }
  return NULL;
}

// ---- Files on any file system ----------------------------------------------------------------

EFI_DEVICE_PATH_PROTOCOL *
ExpandFilePathShortForm (const EFI_DEVICE_PATH_PROTOCOL *FilePath, const EFI_DEVICE_PATH_PROTOCOL *Previous)
{
  BmConnectAllDevices ();
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = BmLocateHandles (&gEfiSimpleFileSystemProtocolGuid, &Count);
  POOL_OWNER  FreeHandles (Handles);
  CANDIDATE_PICKER Picker (Previous);
  // Removable media, then fixed media, then file systems without block I/O.
  for (UINTN Pass = 0; Pass < 3; Pass++) {
    for (UINTN Index = 0; Index < Count; Index++) {
      BOOLEAN HasBlockIo = FALSE;
      BOOLEAN Removable  = BmIsRemovableMedium (Handles[Index], &HasBlockIo);
      UINTN   Kind       = !HasBlockIo ? 2 : (Removable ? 0 : 1);
      if (Kind != Pass) {
        continue;
      }
      EFI_DEVICE_PATH_PROTOCOL *HandlePath = GetHandleDevicePath (Handles[Index]);
      if (HandlePath != NULL && Picker.Offer (AppendDevicePath (HandlePath, FilePath))) {
        return Picker.Result ();
      }
    }
  }
  return NULL;
}

// ---- Load file -------------------------------------------------------------------------------

// Node by node, with the differences a network path may have: a DNS node skipped on either
// side, and any IPv4, IPv6 or URI node standing for another of its kind.
BOOLEAN
MatchLoadFilePath (const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *FilePath)
{
  for (;;) {
    if (IsDevicePathEnd (Path) || IsDevicePathEnd (FilePath)) {
      return IsDevicePathEnd (Path) && IsDevicePathEnd (FilePath);
    }
    UINTN Length = DevicePathNodeLength (Path);
    if (Length == DevicePathNodeLength (FilePath) && CompareMem (Path, FilePath, Length) == 0) {
      Path     = NextDevicePathNode (Path);
      FilePath = NextDevicePathNode (FilePath);
      continue;
    }
    if (DevicePathType (Path) != MESSAGING_DEVICE_PATH || DevicePathType (FilePath) != MESSAGING_DEVICE_PATH) {
      return FALSE;
    }
    if (DevicePathSubType (Path) == MSG_DNS_DP) {
      Path = NextDevicePathNode (Path);
      continue;
    }
    if (DevicePathSubType (FilePath) == MSG_DNS_DP) {
      FilePath = NextDevicePathNode (FilePath);
      continue;
    }
    UINT8 Kind = DevicePathSubType (Path);
    if (Kind != DevicePathSubType (FilePath) || (Kind != MSG_IPv4_DP && Kind != MSG_IPv6_DP && Kind != MSG_URI_DP)) {
      return FALSE;
    }
    Path     = NextDevicePathNode (Path);
    FilePath = NextDevicePathNode (FilePath);
  }
}

EFI_DEVICE_PATH_PROTOCOL *
ExpandLoadFile (const EFI_DEVICE_PATH_PROTOCOL *FilePath)
{
  EFI_HANDLE Handle = NULL;
  const EFI_DEVICE_PATH_PROTOCOL *Remaining = NULL;
  if (!EFI_ERROR (BmLocateDevicePath (&gEfiLoadFileProtocolGuid, FilePath, &Handle, &Remaining)) &&
      IsDevicePathEnd (Remaining)) {
    return BmExpandLoadFilePath (Handle, Remaining);
  }
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = BmLocateHandles (&gEfiLoadFileProtocolGuid, &Count);
  POOL_OWNER  FreeHandles (Handles);
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *HandlePath = GetHandleDevicePath (Handles[Index]);
    if (HandlePath != NULL && MatchLoadFilePath (HandlePath, FilePath)) {
      return BmExpandLoadFilePath (Handles[Index], FilePath);
    }
  }
  return NULL;
}

EFI_DEVICE_PATH_PROTOCOL *
ExpandUri (const EFI_DEVICE_PATH_PROTOCOL *FilePath, const EFI_DEVICE_PATH_PROTOCOL *Previous)
{
  BmConnectAllDevices ();
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = BmLocateHandles (&gEfiLoadFileProtocolGuid, &Count);
  POOL_OWNER  FreeHandles (Handles);
  CANDIDATE_PICKER Picker (Previous, TRUE);
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Picker.Offer (BmExpandLoadFilePath (Handles[Index], FilePath))) {
      break;
    }
  }
  return Picker.Result ();
}

EFI_RAM_DISK_PROTOCOL *
RamDiskProtocol ()
{
  if (mRamDisk == NULL && EFI_ERROR (gBS->LocateProtocol (&gEfiRamDiskProtocolGuid, NULL, (VOID **)&mRamDisk))) {
    mRamDisk = NULL;
  }
  return mRamDisk;
}

EFI_DEVICE_PATH_PROTOCOL *
AdjustFvFilePath (const EFI_DEVICE_PATH_PROTOCOL *FilePath, BOOLEAN SearchVolumes)
{
  EFI_HANDLE Handle = NULL;
  if (!EFI_ERROR (BmLocateDevicePath (&gEfiFirmwareVolume2ProtocolGuid, FilePath, &Handle, NULL))) {
    return DuplicateDevicePath (FilePath);
  }
  const EFI_DEVICE_PATH_PROTOCOL *FileNode = NextDevicePathNode (FilePath);
  if (!SearchVolumes || !BmNodeIs (FilePath, HARDWARE_DEVICE_PATH, HW_MEMMAP_DP) ||
      !BmNodeIs (FileNode, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP)) {
    return NULL;
  }
  // The volume that holds this application first, then every other volume.
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  EFI_HANDLE                 OwnVolume   = NULL;
  if (!EFI_ERROR (gBS->HandleProtocol (gImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage))) {
    OwnVolume = LoadedImage->DeviceHandle;
  }
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = BmLocateHandles (&gEfiFirmwareVolume2ProtocolGuid, &Count);
  POOL_OWNER  FreeHandles (Handles);
  for (UINTN Index = 0; Index <= Count; Index++) {
    EFI_HANDLE Volume = Index == 0 ? OwnVolume : Handles[Index - 1];
    if (Volume == NULL || (Index != 0 && Volume == OwnVolume)) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *VolumePath = GetHandleDevicePath (Volume);
    if (VolumePath == NULL) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Candidate = AppendDevicePathNode (VolumePath, FileNode);
    EFI_DEVICE_PATH_PROTOCOL *Adjusted  = Candidate == NULL ? NULL : AdjustFvFilePath (Candidate, FALSE);
    FreePool (Candidate);
    if (Adjusted != NULL) {
      return Adjusted;
    }
  }
  return NULL;
}

}  // namespace

BOOLEAN
BmMatchPartitionNode (const EFI_DEVICE_PATH_PROTOCOL *BlockDevicePath, const HARDDRIVE_DEVICE_PATH *HardDriveNode)
{
  if (BlockDevicePath == NULL || HardDriveNode == NULL) {
    return FALSE;
  }
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = BlockDevicePath; !IsDevicePathEndType (Node);
       Node = NextDevicePathNode (Node)) {
    if (!BmNodeIs (Node, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP) || DevicePathNodeLength (Node) < sizeof (HARDDRIVE_DEVICE_PATH)) {
      continue;
    }
    const HARDDRIVE_DEVICE_PATH *Candidate = (const HARDDRIVE_DEVICE_PATH *)Node;
    if (ReadUnaligned32 (&Candidate->PartitionNumber) == ReadUnaligned32 (&HardDriveNode->PartitionNumber) &&
        Candidate->MBRType == HardDriveNode->MBRType && Candidate->SignatureType == HardDriveNode->SignatureType &&
        CompareMem (Candidate->Signature, HardDriveNode->Signature, sizeof (Candidate->Signature)) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID
BmCacheHardDrivePath (EFI_DEVICE_PATH_PROTOCOL **Cache, const EFI_DEVICE_PATH_PROTOCOL *FullPath)
{
  ASSERT (Cache != NULL && FullPath != NULL);
  if (BmMultiPathContains (*Cache, FullPath)) {
    EFI_DEVICE_PATH_PROTOCOL *Rest = BmRemovePartialInstances (*Cache, FullPath);
    FreePool (*Cache);
    *Cache = Rest;
  }
  if (*Cache == NULL) {
    *Cache = DuplicateDevicePath (FullPath);
    return;
  }
  EFI_DEVICE_PATH_PROTOCOL *Grown = AppendDevicePathInstance (FullPath, *Cache);
  if (Grown == NULL) {
    return;
  }
  FreePool (*Cache);
  *Cache = Grown;
  // Cut after the last instance kept: its end node becomes the end of the entire path.
  UINTN Instances = 0;
  for (EFI_DEVICE_PATH_PROTOCOL *Node = Grown;; Node = NextDevicePathNode (Node)) {
    if (!IsDevicePathEndType (Node)) {
      continue;
    }
    if (IsDevicePathEnd (Node)) {
      break;
    }
    if (++Instances == kBmHddpMaxInstances) {
      SetDevicePathEndNode (Node);
      break;
    }
  }
}

EFI_DEVICE_PATH_PROTOCOL *
BmGetRamDiskPath (const EFI_DEVICE_PATH_PROTOCOL *FilePath)
{
  EFI_HANDLE Handle = NULL;
  const EFI_DEVICE_PATH_PROTOCOL *Remaining = NULL;
  if (FilePath == NULL || EFI_ERROR (BmLocateDevicePath (&gEfiLoadFileProtocolGuid, FilePath, &Handle, &Remaining)) ||
      !IsRamDiskNode (Remaining)) {
    return NULL;
  }
  const EFI_DEVICE_PATH_PROTOCOL *After = NextDevicePathNode (Remaining);
  return PathBefore (FilePath, After);
}

VOID
BmReleaseRamDisk (const EFI_DEVICE_PATH_PROTOCOL *RamDiskPath)
{
  ASSERT (RamDiskPath != NULL);
  EFI_HANDLE Handle = NULL;
  const EFI_DEVICE_PATH_PROTOCOL *Node = NULL;
  EFI_STATUS Status = BmLocateDevicePath (&gEfiLoadFileProtocolGuid, RamDiskPath, &Handle, &Node);
  ASSERT_EFI_ERROR (Status);
  ASSERT (IsRamDiskNode (Node));
  if (EFI_ERROR (Status) || !IsRamDiskNode (Node)) {
    return;
  }
  UINT64 Start = ReadUnaligned64 ((const UINT8 *)Node + 4);
  UINT64 End   = ReadUnaligned64 ((const UINT8 *)Node + 12);
  // The node may come from a variable: its pages are freed only when the RAM disk protocol knew
  // the disk, never for an address range a stored path merely names.
  EFI_RAM_DISK_PROTOCOL *RamDisk = RamDiskProtocol ();
  if (RamDisk == NULL || End < Start) {
    DEBUG ((DEBUG_ERROR, "[Bds] No RAM disk to release\n"));
    return;
  }
  Status = RamDisk->Unregister ((EFI_DEVICE_PATH_PROTOCOL *)RamDiskPath);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "[Bds] RAM disk not released - %r\n", Status));
    return;
  }
  gBS->FreePages (Start, EFI_SIZE_TO_PAGES ((UINTN)(End - Start + 1)));
}

EFI_DEVICE_PATH_PROTOCOL *
BmExpandLoadFilePath (EFI_HANDLE LoadFileHandle, const EFI_DEVICE_PATH_PROTOCOL *FilePath)
{
  EFI_LOAD_FILE_PROTOCOL *LoadFile = NULL;
  EFI_STATUS Status = gBS->HandleProtocol (LoadFileHandle, &gEfiLoadFileProtocolGuid, (VOID **)&LoadFile);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    return NULL;
  }
  UINTN Size = 0;
  Status = LoadFile->LoadFile (LoadFile, (EFI_DEVICE_PATH_PROTOCOL *)FilePath, TRUE, &Size, NULL);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    return DuplicateDevicePath (GetHandleDevicePath (LoadFileHandle));
  }
  if (Status != EFI_WARN_FILE_SYSTEM || Size == 0) {
    return NULL;
  }
  // A disk image: downloaded into reserved pages that the load-file driver registers as a RAM disk.
  UINTN Pages = EFI_SIZE_TO_PAGES (Size);
  EFI_PHYSICAL_ADDRESS Buffer = 0;
  if (EFI_ERROR (gBS->AllocatePages (AllocateAnyPages, EfiReservedMemoryType, Pages, &Buffer))) {
    return NULL;
  }
  Status = LoadFile->LoadFile (LoadFile, (EFI_DEVICE_PATH_PROTOCOL *)FilePath, TRUE, &Size, (VOID *)(UINTN)Buffer);
  if (EFI_ERROR (Status)) {
    gBS->FreePages (Buffer, Pages);
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *RamDiskPath = NULL;
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = BmLocateHandles (&gEfiBlockIoProtocolGuid, &Count);
  for (UINTN Index = 0; Index < Count && RamDiskPath == NULL; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *HandlePath = GetHandleDevicePath (Handles[Index]);
    EFI_HANDLE Found = NULL;
    const EFI_DEVICE_PATH_PROTOCOL *Remaining = NULL;
    if (HandlePath != NULL &&
        !EFI_ERROR (BmLocateDevicePath (&gEfiLoadFileProtocolGuid, HandlePath, &Found, &Remaining)) &&
        Found == LoadFileHandle && IsRamDiskNode (Remaining)) {
      RamDiskPath = HandlePath;
    }
  }
  FreePool (Handles);
  if (RamDiskPath == NULL) {
    // Not registered: nothing else holds the pages.
    gBS->FreePages (Buffer, Pages);
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Expanded = BmExpandMediaPath (RamDiskPath, NULL);
  if (Expanded == NULL) {
    EFI_DEVICE_PATH_PROTOCOL *Disk = BmGetRamDiskPath (RamDiskPath);
    if (Disk != NULL) {
      BmReleaseRamDisk (Disk);
      FreePool (Disk);
    }
  }
  return Expanded;
}

EFI_DEVICE_PATH_PROTOCOL *
BmExpandMediaPath (const EFI_DEVICE_PATH_PROTOCOL *FilePath, const EFI_DEVICE_PATH_PROTOCOL *PreviousFullPath)
{
  EFI_HANDLE Handle = NULL;
  const EFI_DEVICE_PATH_PROTOCOL *Remaining = NULL;
  if (!EFI_ERROR (BmLocateDevicePath (&gEfiSimpleFileSystemProtocolGuid, FilePath, &Handle, &Remaining))) {
    ASSERT (IsDevicePathEnd (Remaining));
    if (PreviousFullPath != NULL || !IsDevicePathEnd (Remaining)) {
      return NULL;
    }
    return BuildFileDevicePath (Handle, kRemovableMediaFile);
  }
  EFI_STATUS Status = BmLocateDevicePath (&gEfiBlockIoProtocolGuid, FilePath, &Handle, &Remaining);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    return NULL;
  }
  gBS->ConnectController (Handle, NULL, NULL, TRUE);
  // A read of block 0 makes a driver notice a medium that changed.
  EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
  if (!EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo)) && BlockIo->Media != NULL &&
      BlockIo->Media->BlockSize != 0) {
    VOID *Block = AllocatePool (BlockIo->Media->BlockSize);
    if (Block != NULL) {
      BlockIo->ReadBlocks (BlockIo, BlockIo->Media->MediaId, 0, BlockIo->Media->BlockSize, Block);
      FreePool (Block);
    }
  }
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = BmLocateHandles (&gEfiSimpleFileSystemProtocolGuid, &Count);
  POOL_OWNER  FreeHandles (Handles);
  CANDIDATE_PICKER Picker (PreviousFullPath);
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *HandlePath = GetHandleDevicePath (Handles[Index]);
    if (HandlePath != NULL && BmPathBeginsWith (HandlePath, FilePath) &&
        Picker.Offer (BuildFileDevicePath (Handles[Index], kRemovableMediaFile))) {
      break;
    }
  }
  return Picker.Result ();
}

EFI_DEVICE_PATH_PROTOCOL *
BmAdjustFvFilePath (const EFI_DEVICE_PATH_PROTOCOL *FilePath)
{
  return FilePath == NULL ? NULL : AdjustFvFilePath (FilePath, TRUE);
}

EFI_DEVICE_PATH_PROTOCOL *
BmExpandLoadOptionPath (const EFI_DEVICE_PATH_PROTOCOL *FilePath, const EFI_DEVICE_PATH_PROTOCOL *PreviousFullPath)
{
  if (FilePath == NULL || GetDevicePathSize (FilePath) == 0) {
    return NULL;
  }
  EFI_HANDLE Handle = NULL;
  const EFI_DEVICE_PATH_PROTOCOL *Remaining = NULL;
  EFI_STATUS Status = BmLocateDevicePath (&gEfiSimpleFileSystemProtocolGuid, FilePath, &Handle, &Remaining);
  if (EFI_ERROR (Status)) {
    Status = BmLocateDevicePath (&gEfiBlockIoProtocolGuid, FilePath, &Handle, &Remaining);
  }
  if (!EFI_ERROR (Status) && IsDevicePathEnd (Remaining)) {
    return BmExpandMediaPath (FilePath, PreviousFullPath);
  }
  if (BmNodeIs (FilePath, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)) {
    return PreviousFullPath != NULL ? NULL : ExpandHardDriveShortForm (FilePath);
  }
  if (BmNodeIs (FilePath, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP)) {
    return ExpandFilePathShortForm (FilePath, PreviousFullPath);
  }
  if (BmNodeIs (FilePath, MESSAGING_DEVICE_PATH, MSG_URI_DP)) {
    return ExpandUri (FilePath, PreviousFullPath);
  }
  if (EFI_ERROR (BmLocateDevicePath (&gEfiUsbIoProtocolGuid, FilePath, &Handle, NULL))) {
    const EFI_DEVICE_PATH_PROTOCOL *UsbNode = FindNode (FilePath, IsUsbShortFormNode);
    if (UsbNode != NULL) {
      return ExpandUsbShortForm (FilePath, UsbNode, PreviousFullPath);
    }
  }
  if (PreviousFullPath != NULL) {
    return NULL;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Second = IsDevicePathEnd (FilePath) ? NULL : NextDevicePathNode (FilePath);
  if (!EFI_ERROR (BmLocateDevicePath (&gEfiFirmwareVolume2ProtocolGuid, FilePath, &Handle, NULL)) ||
      (Second != NULL && BmNodeIs (FilePath, HARDWARE_DEVICE_PATH, HW_MEMMAP_DP) &&
       BmNodeIs (Second, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP) && IsDevicePathEnd (NextDevicePathNode (Second)))) {
    return BmAdjustFvFilePath (FilePath);
  }
  if (!EFI_ERROR (BmLocateDevicePath (&gEfiSimpleFileSystemProtocolGuid, FilePath, &Handle, NULL))) {
    return DuplicateDevicePath (FilePath);
  }
  return ExpandLoadFile (FilePath);
}

VOID
BmExpandPathReset ()
{
  mRamDisk = NULL;
}
