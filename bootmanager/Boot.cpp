// Booting one load option: its Boot#### number, BootCurrent, ready-to-boot, driver repair, the
// memory-type information for the next boot, the expansion of its path into an image, and the
// start of that image.
#include "BmInternal.h"

#include <Guid/EventGroup.h>
#include <Guid/FileInfo.h>
#include <Guid/HobList.h>
#include <Guid/MemoryTypeInformation.h>
#include <Protocol/BootLogo.h>
#include <Protocol/LoadFile.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/PerformanceMeasurement.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/StatusCode.h>

namespace {

// F6EE6DBB-D67F-4EA0-8B96-6A71B19D84AD
EFI_GUID mStatusCodeDataTypeVariableGuid = { 0xF6EE6DBB, 0xD67F, 0x4EA0, { 0x8B, 0x96, 0x6A, 0x71, 0xB1, 0x9D, 0x84, 0xAD } };

constexpr UINT32 kBootProgressReadyToBoot  = 0x03051001;
constexpr UINT32 kBootProgressLoadImage    = 0x03058000;
constexpr UINT32 kBootProgressStartImage   = 0x03058001;
constexpr UINT32 kBootErrorSetVariable     = 0x03058002;
constexpr UINT32 kBootErrorClassBase       = 0x03050000;
constexpr UINT32 kBootErrorLoadFailed      = 0x1002;
constexpr UINT32 kBootErrorStartFailed     = 0x1003;
constexpr UINTN  kBootWatchdogSeconds      = 300;
constexpr UINT32 kUefi20Revision           = 0x00020000;

#pragma pack(1)
struct BM_SET_VARIABLE_STATUS_DATA {
  EFI_GUID    VendorGuid;   // 0
  UINT64      NameSize;     // 16
  UINT64      DataSize;     // 24
  UINT64      SetStatus;    // 32
  UINT32      Attributes;   // 40
  UINT32      Reserved;     // 44
  // the name (UCS-2 with NUL), then the data
};
struct BM_LOAD_FAILURE_DATA {
  UINT32  Reserved;   // 0
  UINT64  Status;     // 4
};
#pragma pack()
static_assert (sizeof (BM_SET_VARIABLE_STATUS_DATA) == 48 && offsetof (BM_SET_VARIABLE_STATUS_DATA, Attributes) == 40);
static_assert (sizeof (BM_LOAD_FAILURE_DATA) == 12);

EFI_BOOT_MODE
BootMode ()
{
  VOID *Hob = NULL;
  if (EFI_ERROR (EfiLibGetConfigurationTable (&gEfiHobListGuid, &Hob)) || Hob == NULL) {
    return BOOT_WITH_FULL_CONFIGURATION;
  }
  return ((const EFI_HOB_HANDOFF_INFO_TABLE *)HobListStart ())->BootMode;
}

// The data of the first GUID HOB named Guid, or NULL.
const EFI_HOB_GUID_TYPE *
FindGuidHob (const EFI_GUID *Guid)
{
  VOID *List = NULL;
  if (EFI_ERROR (EfiLibGetConfigurationTable (&gEfiHobListGuid, &List)) || List == NULL) {
    return NULL;
  }
  for (const UINT8 *Hob = (const UINT8 *)HobListStart ();;) {
    const EFI_HOB_GENERIC_HEADER *Header = (const EFI_HOB_GENERIC_HEADER *)Hob;
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Header->HobLength < sizeof (EFI_HOB_GENERIC_HEADER)) {
      return NULL;
    }
    if (Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION && Header->HobLength >= sizeof (EFI_HOB_GUID_TYPE) &&
        CompareGuid (&((const EFI_HOB_GUID_TYPE *)Hob)->Name, Guid)) {
      return (const EFI_HOB_GUID_TYPE *)Hob;
    }
    Hob += Header->HobLength;
  }
}

// Keeps the pages each memory type needed in this boot for the next one.
VOID
UpdateMemoryTypeInformation (EFI_BOOT_MODE Mode)
{
  BOOLEAN DefaultSettings = Mode == BOOT_WITH_DEFAULT_SETTINGS;
  BOOLEAN VariableExists  = FALSE;
  if (!DefaultSettings) {
    UINTN Size = 0;
    VariableExists = gRT->GetVariable ((CHAR16 *)EFI_MEMORY_TYPE_INFORMATION_VARIABLE_NAME,
                                       &gEfiMemoryTypeInformationGuid, NULL, &Size, NULL) == EFI_BUFFER_TOO_SMALL;
  }
  EFI_MEMORY_TYPE_INFORMATION *Current = NULL;
  if (EFI_ERROR (EfiLibGetConfigurationTable (&gEfiMemoryTypeInformationGuid, (VOID **)&Current)) || Current == NULL) {
    return;
  }
  const EFI_HOB_GUID_TYPE *Hob = FindGuidHob (&gEfiMemoryTypeInformationGuid);
  if (Hob == NULL) {
    return;
  }
  UINTN PreviousSize = Hob->Header.HobLength - sizeof (EFI_HOB_GUID_TYPE);
  UINTN PreviousCount = PreviousSize / sizeof (EFI_MEMORY_TYPE_INFORMATION);
  EFI_MEMORY_TYPE_INFORMATION *Previous = (EFI_MEMORY_TYPE_INFORMATION *)AllocateCopyPool (PreviousSize, Hob + 1);
  if (Previous == NULL) {
    return;
  }
  POOL_OWNER  FreePrevious (Previous);

  DEBUG ((DEBUG_INFO, "Memory  Previous  Current    Next   \n"));
  DEBUG ((DEBUG_INFO, " Type    Pages     Pages     Pages  \n"));
  DEBUG ((DEBUG_INFO, "======  ========  ========  ========\n"));
  BOOLEAN Changed = FALSE;
  for (UINTN Index = 0; Index < PreviousCount && Previous[Index].Type != EfiMaxMemoryType; Index++) {
    const EFI_MEMORY_TYPE_INFORMATION *Match = NULL;
    for (const EFI_MEMORY_TYPE_INFORMATION *Entry = Current; Entry->Type != EfiMaxMemoryType; Entry++) {
      if (Entry->Type == Previous[Index].Type) {
        Match = Entry;
        break;
      }
    }
    if (Match == NULL) {
      continue;
    }
    UINT32 PreviousPages = Previous[Index].NumberOfPages;
    UINT32 Next          = BmNextMemoryTypePages (PreviousPages, Match->NumberOfPages, DefaultSettings);
    if (Next != PreviousPages) {
      Previous[Index].NumberOfPages = Next;
      Changed = TRUE;
    }
    DEBUG ((DEBUG_INFO, "  %02x    %08x  %08x  %08x\n", Previous[Index].Type, PreviousPages, Match->NumberOfPages, Next));
  }
  if (VariableExists && !Changed) {
    return;
  }
  EFI_STATUS Status = BmSetVariableReporting (EFI_MEMORY_TYPE_INFORMATION_VARIABLE_NAME, &gEfiMemoryTypeInformationGuid,
                                              EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
                                              PreviousSize, Previous);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "Memory Type Information settings cannot be saved. OS S4 may fail!\n"));
  } else if (Changed) {
    DEBUG ((DEBUG_INFO, "Memory Type Information settings change.\n"));
  }
}

// An existing Boot#### outside BootOrder equal to Option (an earlier temporary boot of it).
BOOLEAN
FindUnlistedBootOption (const BmLoadOptionRecord *Option, UINT16 *Number)
{
  UINT16 *Order = NULL;
  UINTN   Count = 0;
  if (EFI_ERROR (BmReadOrderVariable (u"BootOrder", &Order, &Count))) {
    return FALSE;
  }
  POOL_SLOT   FreeOrder (Order);
  UINTN   NameCapacity = 64;
  CHAR16 *Name         = (CHAR16 *)AllocateZeroPool (NameCapacity * sizeof (CHAR16));
  if (Name == NULL) {
    return FALSE;
  }
  POOL_SLOT   FreeName (Name);
  EFI_GUID Guid = {};
  for (;;) {
    UINTN      Size   = NameCapacity * sizeof (CHAR16);
    EFI_STATUS Status = gRT->GetNextVariableName (&Size, Name, &Guid);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      CHAR16 *Grown = (CHAR16 *)ReallocatePool (NameCapacity * sizeof (CHAR16), Size, Name);
      if (Grown == NULL) {
        return FALSE;
      }
      Name         = Grown;
      NameCapacity = Size / sizeof (CHAR16);
      continue;
    }
    if (EFI_ERROR (Status)) {
      return FALSE;
    }
    UINT32 Type      = 0;
    UINT16 Candidate = 0;
    if (!CompareGuid (&Guid, &gEfiGlobalVariableGuid) || !BmSplitLoadOptionName (Name, &Type, &Candidate) ||
        Type != LoadOptionTypeBoot) {
      continue;
    }
    BOOLEAN Listed = FALSE;
    for (UINTN Index = 0; Index < Count && !Listed; Index++) {
      Listed = Order[Index] == Candidate;
    }
    BmLoadOptionRecord Stored;
    if (Listed || EFI_ERROR (BmParseLoadOptionVariable (Name, &gEfiGlobalVariableGuid, &Stored))) {
      continue;
    }
    BOOLEAN Equal = BmLookupLoadOption (Option, &Stored, 1) == 0;
    BmReleaseLoadOption (&Stored);
    if (Equal) {
      *Number = Candidate;
      return TRUE;
    }
  }
}

// The number under which Option boots: its own when Boot#### holds the same option, else that of
// an equal listed option, else that of an equal unlisted one (so that booting the same file again
// leaves no second temporary option), else a new temporary Boot#### outside BootOrder.
EFI_STATUS
FindBootOptionNumber (const BmLoadOptionRecord *Option, UINT16 *Number)
{
  if (Option->OptionNumber != BmOptionNumberNone) {
    CHAR16 Name[kBmOptionNameLength];
    BmMakeOptionName (Name, LoadOptionTypeBoot, Option->OptionNumber);
    BmLoadOptionRecord Stored;
    if (!EFI_ERROR (BmParseLoadOptionVariable (Name, &gEfiGlobalVariableGuid, &Stored))) {
      ASSERT (Option->OptionNumber == Stored.OptionNumber);
      BOOLEAN Same = Stored.Attributes == Option->Attributes && BmSameOptionContent (Option, &Stored);
      BmReleaseLoadOption (&Stored);
      if (Same) {
        *Number = (UINT16)Option->OptionNumber;
        return EFI_SUCCESS;
      }
    }
  }
  UINTN Count = 0;
  BmLoadOptionRecord *Options = BmLoadBootOptions (&Count);
  INTN Found = BmLookupLoadOption (Option, Options, Count);
  if (Found >= 0) {
    *Number = (UINT16)Options[Found].OptionNumber;
  }
  if (Options != NULL) {
    BmReleaseLoadOptions (Options, Count);
  }
  if (Found >= 0 || FindUnlistedBootOption (Option, Number)) {
    return EFI_SUCCESS;
  }
  UINT16 Free = 0;
  EFI_STATUS Status = BmPickFreeOptionNumber (LoadOptionTypeBoot, &Free);
  if (!EFI_ERROR (Status)) {
    BmLoadOptionRecord Temporary = *Option;
    Temporary.OptionNumber = Free;
    Status = BmWriteLoadOptionVariable (&Temporary);
  }
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "[Bds] Failed to create Boot#### for a temporary boot - %r!\n", Status));
    return Status;
  }
  *Number = Free;
  return EFI_SUCCESS;
}

VOID
SignalReadyToBoot ()
{
  if (gST->Hdr.Revision < kUefi20Revision) {
    DEBUG ((DEBUG_ERROR, "EFI1.1 can't support ReadyToBootEvent!"));
    ASSERT (FALSE);
    return;
  }
  EFI_EVENT Event = NULL;
  if (!EFI_ERROR (gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, EmptyEventNotify, NULL,
                                      &gEfiEventReadyToBootGuid, &Event))) {
    gBS->SignalEvent (Event);
    gBS->CloseEvent (Event);
  }
}

VOID
PerfStartBootAttempt (UINT16 Number)
{
  PERFORMANCE_MEASUREMENT_PROTOCOL *Performance = NULL;
  if (!PerfMeasurementEnabled () ||
      EFI_ERROR (gBS->LocateProtocol (&gPerformanceMeasurementProtocolGuid, NULL, (VOID **)&Performance))) {
    return;
  }
  Performance->CreatePerformanceMeasurement (gImageHandle, NULL, "BdsAttempt", 0, 0, Number, PerfStartEntry);
}

// ---- Image sources ---------------------------------------------------------------------------

VOID *
ReadFileSystemImage (const EFI_DEVICE_PATH_PROTOCOL *FullPath, UINTN *Size)
{
  const EFI_DEVICE_PATH_PROTOCOL *Remaining = NULL;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = NULL;
  if (EFI_ERROR (BmLocateProtocolAlongPath (&gEfiSimpleFileSystemProtocolGuid, FullPath, (VOID **)&FileSystem,
                                            &Remaining))) {
    return NULL;
  }
  EFI_FILE_PROTOCOL *File = NULL;
  if (EFI_ERROR (FileSystem->OpenVolume (FileSystem, &File))) {
    return NULL;
  }
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Remaining; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (!BmNodeIs (Node, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP)) {
      File->Close (File);
      return NULL;
    }
    // The node's name may be unaligned: copied out first.
    UINTN NameSize = DevicePathNodeLength (Node) - SIZE_OF_FILEPATH_DEVICE_PATH;
    CHAR16 *Name = (CHAR16 *)AllocateZeroPool (NameSize + sizeof (CHAR16));
    if (Name == NULL) {
      File->Close (File);
      return NULL;
    }
    CopyMem (Name, (const UINT8 *)Node + SIZE_OF_FILEPATH_DEVICE_PATH, NameSize);
    EFI_FILE_PROTOCOL *Next = NULL;
    EFI_STATUS Status = File->Open (File, &Next, Name, EFI_FILE_MODE_READ, 0);
    FreePool (Name);
    File->Close (File);
    if (EFI_ERROR (Status)) {
      return NULL;
    }
    File = Next;
  }
  SCOPE_GUARD CloseFile ([File] { File->Close (File); });
  UINTN InfoSize = 0;
  if (File->GetInfo (File, &gEfiFileInfoGuid, &InfoSize, NULL) != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  EFI_FILE_INFO *Info = (EFI_FILE_INFO *)AllocatePool (InfoSize);
  if (Info == NULL) {
    return NULL;
  }
  POOL_OWNER  FreeInfo (Info);
  if (EFI_ERROR (File->GetInfo (File, &gEfiFileInfoGuid, &InfoSize, Info)) || (Info->Attribute & EFI_FILE_DIRECTORY) != 0 ||
      Info->FileSize == 0 || Info->FileSize > MAX_UINTN) {
    return NULL;
  }
  UINTN FileSize = (UINTN)Info->FileSize;
  VOID *Buffer   = AllocatePool (FileSize);
  if (Buffer == NULL) {
    return NULL;
  }
  UINTN Read = FileSize;
  if (EFI_ERROR (File->Read (File, &Read, Buffer)) || Read != FileSize) {
    FreePool (Buffer);
    return NULL;
  }
  *Size = FileSize;
  return Buffer;
}

VOID *
ReadLoadFileImage (const EFI_DEVICE_PATH_PROTOCOL *FullPath, UINTN *Size)
{
  const EFI_DEVICE_PATH_PROTOCOL *Remaining = NULL;
  EFI_LOAD_FILE_PROTOCOL *LoadFile = NULL;
  if (EFI_ERROR (BmLocateProtocolAlongPath (&gEfiLoadFileProtocolGuid, FullPath, (VOID **)&LoadFile, &Remaining))) {
    return NULL;
  }
  UINTN BufferSize = 0;
  if (LoadFile->LoadFile (LoadFile, (EFI_DEVICE_PATH_PROTOCOL *)Remaining, TRUE, &BufferSize, NULL) !=
          EFI_BUFFER_TOO_SMALL ||
      BufferSize == 0) {
    return NULL;
  }
  VOID *Buffer = AllocatePool (BufferSize);
  if (Buffer == NULL) {
    return NULL;
  }
  if (EFI_ERROR (LoadFile->LoadFile (LoadFile, (EFI_DEVICE_PATH_PROTOCOL *)Remaining, TRUE, &BufferSize, Buffer))) {
    FreePool (Buffer);
    return NULL;
  }
  *Size = BufferSize;
  return Buffer;
}

// A firmware file named by the node after a firmware volume: its PE32 section, else the whole file.
VOID *
ReadFirmwareVolumeImage (const EFI_DEVICE_PATH_PROTOCOL *FullPath, UINTN *Size)
{
  const EFI_DEVICE_PATH_PROTOCOL *Node = NULL;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = NULL;
  if (EFI_ERROR (BmLocateProtocolAlongPath (&gEfiFirmwareVolume2ProtocolGuid, FullPath, (VOID **)&Volume, &Node))) {
    return NULL;
  }
  const EFI_GUID *FileName = EfiLibFvFileNodeNameGuid (Node);
  if (FileName == NULL) {
    return NULL;
  }
  VOID  *Buffer     = NULL;
  UINTN  BufferSize = 0;
  UINT32 Authentication = 0;
  if (EFI_ERROR (Volume->ReadSection (Volume, FileName, EFI_SECTION_PE32, 0, &Buffer, &BufferSize, &Authentication))) {
    Buffer = NULL;
    EFI_FV_FILETYPE        Type       = 0;
    EFI_FV_FILE_ATTRIBUTES Attributes = 0;
    if (EFI_ERROR (Volume->ReadFile (Volume, FileName, &Buffer, &BufferSize, &Type, &Attributes, &Authentication))) {
      return NULL;
    }
  }
  if (Buffer == NULL) {
    return NULL;
  }
  *Size = BufferSize;
  return Buffer;
}

// The image bytes a full path names: from a firmware volume, a file system or a load file.
VOID *
ReadImage (const EFI_DEVICE_PATH_PROTOCOL *FullPath, UINTN *Size)
{
  VOID *Buffer = ReadFirmwareVolumeImage (FullPath, Size);
  if (Buffer == NULL) {
    Buffer = ReadFileSystemImage (FullPath, Size);
  }
  return Buffer != NULL ? Buffer : ReadLoadFileImage (FullPath, Size);
}

// Releases the RAM disk Path leads through; FALSE when it leads through none.
BOOLEAN
ReleaseRamDiskOf (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  EFI_DEVICE_PATH_PROTOCOL *RamDisk = BmGetRamDiskPath (Path);
  if (RamDisk == NULL) {
    return FALSE;
  }
  BmReleaseRamDisk (RamDisk);
  FreePool (RamDisk);
  return TRUE;
}

}  // namespace

UINT32
BmNextMemoryTypePages (UINT32 Previous, UINT32 Current, BOOLEAN DefaultSettingsBoot)
{
  UINT32 Next;
  if (Previous > Current + Current / 2) {
    Next = DefaultSettingsBoot ? Current + Current / 4 : Previous;
  } else if (Previous < Current) {
    Next = Current + Current / 4;
  } else {
    Next = Previous;
  }
  return Next > 0 && Next < 4 ? 4 : Next;
}

VOID
BmReportLoadFailure (UINT32 ErrorCode, EFI_STATUS FailureStatus)
{
  ASSERT (ErrorCode == kBootErrorLoadFailed || ErrorCode == kBootErrorStartFailed);
  if (!StatusCodeErrorEnabled ()) {
    return;
  }
  BM_LOAD_FAILURE_DATA Data = { 0, FailureStatus };
  StatusCodeReportWithData (EFI_ERROR_CODE | EFI_ERROR_MINOR, kBootErrorClassBase | ErrorCode, NULL, &Data, sizeof Data);
}

EFI_STATUS
BmSetVariableReporting (const CHAR16 *Name, const EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                        const VOID *Data)
{
  EFI_STATUS Status = gRT->SetVariable ((CHAR16 *)Name, (EFI_GUID *)VendorGuid, Attributes, DataSize, (VOID *)Data);
  if (!EFI_ERROR (Status) || !StatusCodeErrorEnabled ()) {
    return Status;
  }
  UINTN NameSize   = StrSize (Name);
  UINTN RecordSize = sizeof (BM_SET_VARIABLE_STATUS_DATA) + NameSize + DataSize;
  UINT8 *Record    = (UINT8 *)AllocateZeroPool (RecordSize);
  if (Record == NULL) {
    return Status;
  }
  BM_SET_VARIABLE_STATUS_DATA Header = {};
  CopyGuid (&Header.VendorGuid, VendorGuid);
  Header.NameSize   = NameSize;
  Header.DataSize   = DataSize;
  Header.SetStatus  = Status;
  Header.Attributes = Attributes;
  CopyMem (Record, &Header, sizeof Header);
  CopyMem (Record + sizeof Header, Name, NameSize);
  if (DataSize != 0) {
    CopyMem (Record + sizeof Header + NameSize, Data, DataSize);
  }
  StatusCodeReportWithData (EFI_ERROR_CODE, kBootErrorSetVariable, &mStatusCodeDataTypeVariableGuid, Record, RecordSize);
  FreePool (Record);
  return Status;
}

VOID
BmPrintDevicePath (const EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  CHAR16 *Text = DevicePathToText (DevicePath, FALSE, FALSE);
  DEBUG ((DEBUG_INFO, "%s", Text));
  FreePool (Text);
}

BOOLEAN
BmIsBootManagerMenuPath (const EFI_DEVICE_PATH_PROTOCOL *FilePath)
{
  EFI_HANDLE Handle = NULL;
  const EFI_DEVICE_PATH_PROTOCOL *Node = NULL;
  if (FilePath == NULL || EFI_ERROR (BmLocateDevicePath (&gEfiFirmwareVolume2ProtocolGuid, FilePath, &Handle, &Node))) {
    return FALSE;
  }
  const EFI_GUID *FileName = EfiLibFvFileNodeNameGuid (Node);
  return FileName != NULL && CompareGuid (FileName, &TalvaneFileGuid);
}

VOID
BmBootOption (BmLoadOptionRecord *Option)
{
  if (Option == NULL) {
    return;
  }
  if (Option->FilePath == NULL || Option->OptionType != LoadOptionTypeBoot) {
    Option->Status = EFI_INVALID_PARAMETER;
    return;
  }
  UINT16 Number = 0;
  EFI_STATUS Status = FindBootOptionNumber (Option, &Number);
  if (EFI_ERROR (Status)) {
    Option->Status = Status;
    return;
  }
  BmSetVariableReporting (u"BootCurrent", &gEfiGlobalVariableGuid,
                          EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof Number, &Number);
  // Every way out below ends the attempt the same way.
  auto EndAttempt = [Number] (BOOLEAN ClearBootCurrent) {
    PerfLogBootAttempt (gImageHandle, Number);
    if (ClearBootCurrent) {
      EFI_STATUS DeleteStatus = BmDeleteVariable (u"BootCurrent", &gEfiGlobalVariableGuid);
      ASSERT (DeleteStatus == EFI_SUCCESS || DeleteStatus == EFI_NOT_FOUND);
    }
  };

  if (BmIsBootManagerMenuPath (Option->FilePath)) {
    DEBUG ((DEBUG_INFO, "[Bds] Booting Boot Manager Menu.\n"));
    DEBUG ((DEBUG_INFO, "[Bds]Stop Hotkey Service!\n"));
    BmStopHotkeyService ();
  } else {
    SignalReadyToBoot ();
    StatusCodeProgress (kBootProgressReadyToBoot);
    if (!IsZeroGuid (&BmDriverHealthFormSetGuid)) {
      BmRepairAllControllers (0);
    }
  }
  PerfStartBootAttempt (Number);

  EFI_BOOT_MODE Mode = BootMode ();
  if (Mode != BOOT_IN_RECOVERY_MODE) {
    UpdateMemoryTypeInformation (Mode);
  }
  if (Option->Description != NULL) {
    DEBUG ((DEBUG_INFO | DEBUG_LOAD, "[Bds]Booting %s\n", Option->Description));
  } else {
    DEBUG ((DEBUG_INFO | DEBUG_LOAD, "[Bds]Booting from unknown device path\n"));
  }
  if (DevicePathType (Option->FilePath) == BBS_DEVICE_PATH) {
    Option->Status = EFI_UNSUPPORTED;
    EndAttempt (TRUE);
    return;
  }

  BmConnectDevicePath (Option->FilePath, NULL);
  EFI_DEVICE_PATH_PROTOCOL *FullPath = NULL;
  VOID *Image     = NULL;
  UINTN ImageSize = 0;
  for (;;) {
    EFI_DEVICE_PATH_PROTOCOL *Next = BmExpandLoadOptionPath (Option->FilePath, FullPath);
    FreePool (FullPath);
    FullPath = Next;
    if (FullPath == NULL) {
      break;
    }
    Image = ReadImage (FullPath, &ImageSize);
    if (Image != NULL && BmIsPlatformImage (Image, ImageSize)) {
      break;
    }
    FreePool (Image);
    Image = NULL;
    // The refused candidate's downloaded disk goes first (nothing else would free it); else the
    // disk the option itself names.
    if (!ReleaseRamDiskOf (FullPath)) {
      ReleaseRamDiskOf (Option->FilePath);
    }
  }
  POOL_SLOT   FreeFullPath (FullPath);
  if (FullPath != NULL) {
    DEBUG ((DEBUG_INFO, "[Bds] Expand "));
    BmPrintDevicePath (Option->FilePath);
    DEBUG ((DEBUG_INFO, " -> "));
    BmPrintDevicePath (FullPath);
    DEBUG ((DEBUG_INFO, "\n"));
  }

  EFI_HANDLE ImageHandle = NULL;
  EFI_DEVICE_PATH_PROTOCOL *RamDisk = NULL;
  Status = EFI_NOT_FOUND;
  if (Image != NULL) {
    RamDisk = BmGetRamDiskPath (FullPath);
    StatusCodeProgress (kBootProgressLoadImage);
    Status = gBS->LoadImage (TRUE, gImageHandle, FullPath, Image, ImageSize, &ImageHandle);
    FreePool (Image);
  }
  SCOPE_GUARD ReleaseRamDisk ([&RamDisk] {
    if (RamDisk != NULL) {
      BmReleaseRamDisk (RamDisk);
      FreePool (RamDisk);
    }
  });
  if (EFI_ERROR (Status)) {
    BmReportLoadFailure (kBootErrorLoadFailed, Status);
    Option->Status = Status;
    // The attempt is over: BootCurrent names no running option any more.
    EndAttempt (TRUE);
    return;
  }

  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  Status = gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage);
  ASSERT_EFI_ERROR (Status);
  if (LoadedImage != NULL) {
    if (!BmIsEnumeratedOption (Option)) {
      LoadedImage->LoadOptionsSize = Option->OptionalDataSize;
      LoadedImage->LoadOptions     = Option->OptionalData;
    }
    LoadedImage->ParentHandle = NULL;
  }

  gBS->SetWatchdogTimer (kBootWatchdogSeconds, 0, 0, NULL);
  BmPerfEndOfBds ();
  StatusCodeProgress (kBootProgressStartImage);
  Status = gBS->StartImage (ImageHandle, &Option->ExitDataSize, &Option->ExitData);
  DEBUG ((DEBUG_INFO | DEBUG_LOAD, "Image Return Status = %r\n", Status));
  Option->Status = Status;
  if (EFI_ERROR (Status)) {
    BmReportLoadFailure (kBootErrorStartFailed, Status);
  }
  PerfLogBootAttempt (gImageHandle, Number);
  if (RamDisk != NULL) {
    BmReleaseRamDisk (RamDisk);
    FreePool (RamDisk);
    RamDisk = NULL;
  }
  gBS->SetWatchdogTimer (0, 0, 0, NULL);

  EFI_BOOT_LOGO_PROTOCOL *BootLogo = NULL;
  if (!EFI_ERROR (gBS->LocateProtocol (&gEfiBootLogoProtocolGuid, NULL, (VOID **)&BootLogo))) {
    EFI_STATUS LogoStatus = BootLogo->SetBootLogo (BootLogo, NULL, 0, 0, 0, 0);
    ASSERT_EFI_ERROR (LogoStatus);
  }
  EFI_STATUS DeleteStatus = BmDeleteVariable (u"BootCurrent", &gEfiGlobalVariableGuid);
  ASSERT (DeleteStatus == EFI_SUCCESS || DeleteStatus == EFI_NOT_FOUND);
}

VOID
BmPerfEndOfBds ()
{
  if (PerfMeasurementEnabled ()) {
    PerfLogMeasurement ("BDS", 0x51);
  }
}
