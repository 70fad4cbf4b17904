// The system table, the boot- and runtime-services tables, configuration tables, the host services
// table and ExitBootServices.
#include "MachineInternal.h"
#include "core/AddressSpace.h"

#include <Guid/EventGroup.h>
#include <Host/HostAbi.h>

#include <cstring>
#include <string>

namespace hostfw {

namespace {

constexpr UINTN  kMaxConfigurationTables = 128;
constexpr UINT32 kFirmwareRevision       = 0x00010000;

// One page-aligned block that the memory map describes as runtime-services data, so that a
// dump of the tables by address finds them.
struct alignas (EFI_PAGE_SIZE) TABLES {
  EFI_SYSTEM_TABLE         System;
  EFI_BOOT_SERVICES        Boot;
  EFI_RUNTIME_SERVICES     Runtime;
  HOST_SERVICES_TABLE      Host;
  CHAR16                   Vendor[16];
  EFI_CONFIGURATION_TABLE  Configuration[kMaxConfigurationTables];
};

TABLES mTables;
bool   mBootServicesExited = false;
bool   mRangeAdded         = false;

bool
SameGuid (const EFI_GUID &First, const EFI_GUID &Second)
{
  return memcmp (&First, &Second, sizeof (EFI_GUID)) == 0;
}

void
SetHeader (EFI_TABLE_HEADER &Header, UINT64 Signature, UINT32 Revision, UINT32 Size)
{
  Header.Signature  = Signature;
  Header.Revision   = Revision;
  Header.HeaderSize = Size;
  Header.CRC32      = 0;
  Header.Reserved   = 0;
}

UINT32
TableCrc (EFI_TABLE_HEADER &Header)
{
  Header.CRC32 = 0;
  return Crc32 (&Header, Header.HeaderSize);
}

// ---- Runtime services until the runtime device installs its own ------------------------------

EFI_STATUS EFIAPI
DefaultGetTime (EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities)
{
  return EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI
DefaultSetTime (EFI_TIME *Time)
{
  return EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI
DefaultGetWakeupTime (BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DefaultSetWakeupTime (BOOLEAN Enable, EFI_TIME *Time)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DefaultSetVirtualAddressMap (UINTN MemoryMapSize, UINTN DescriptorSize, UINT32 DescriptorVersion,
                             EFI_MEMORY_DESCRIPTOR *VirtualMap)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DefaultConvertPointer (UINTN DebugDisposition, VOID **Address)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DefaultGetVariable (CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize, VOID *Data)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DefaultGetNextVariableName (UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DefaultSetVariable (CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize, VOID *Data)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DefaultUpdateCapsule (EFI_CAPSULE_HEADER **CapsuleHeaderArray, UINTN CapsuleCount,
                      EFI_PHYSICAL_ADDRESS ScatterGatherList)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DefaultQueryCapsuleCapabilities (EFI_CAPSULE_HEADER **CapsuleHeaderArray, UINTN CapsuleCount,
                                 UINT64 *MaximumCapsuleSize, EFI_RESET_TYPE *ResetType)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DefaultQueryVariableInfo (UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                          UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize)
{
  return EFI_UNSUPPORTED;
}

// The reset string: the NUL-terminated text at the start of ResetData, as ASCII, bounded.
std::string
ResetText (UINTN DataSize, const VOID *ResetData)
{
  std::string Text;
  if (ResetData == nullptr || DataSize < sizeof (CHAR16)) {
    return Text;
  }
  const CHAR16 *Characters = (const CHAR16 *)ResetData;
  for (UINTN Index = 0; Index < DataSize / sizeof (CHAR16) && Index < 256 && Characters[Index] != 0; Index++) {
    CHAR16 Character = Characters[Index];
    Text += (Character >= 0x20 && Character < 0x7F) ? (char)Character : '?';
  }
  return Text;
}

VOID EFIAPI
DefaultResetSystem (EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData)
{
  static const char *const Names[] = { "cold", "warm", "shutdown", "platform-specific" };
  const char *Name = (UINTN)ResetType < 4 ? Names[ResetType] : "cold";
  std::string Text = ResetText (DataSize, ResetData);
  DebugLog ("reset: %s, status 0x%llx%s%s", Name, (unsigned long long)ResetStatus, Text.empty () ? "" : ": ",
            Text.c_str ());
  if (ResetType == EfiResetShutdown) {
    MachineExit (ExitSuccess);
  }
  if (MachineOptions ().NoReboot) {
    MachineExit (ExitReset);
  }
  MachineRestart ();
}

// ---- Host services ---------------------------------------------------------------------------

UINT64 EFIAPI
HostMmioRead (UINT64 Address, UINT32 Width)
{
  return MmioRead (Address, Width);
}

VOID EFIAPI
HostMmioWrite (UINT64 Address, UINT32 Width, UINT64 Value)
{
  MmioWrite (Address, Width, Value);
}

EFI_STATUS EFIAPI
HostServiceMemoryAccess (BOOLEAN Write, UINT32 Width, UINT64 Address, UINTN Count, VOID *Buffer)
{
  return AddressSpaceTransfer (ADDRESS_SPACE::Memory, Write, Width, Address, Count, Buffer);
}

VOID EFIAPI
HostDeadLoop (EFI_HANDLE ImageHandle)
{
  std::string Name = ImageName (ImageHandle);
  FatalNamed (Name.empty () ? ImageName (CurrentImage ()) : Name, "dead loop");
}

// ---- After ExitBootServices ------------------------------------------------------------------

// Every boot service entry becomes a fatal report: the image kept a pointer it must not use.
template <typename Pointer> struct AfterExit;

template <typename Result, typename... Arguments>
struct AfterExit<Result (EFIAPI *) (Arguments...)> {
  static Result EFIAPI Call (Arguments...)
  {
    Fatal ("a boot service was called after ExitBootServices");
  }
};

template <typename Result, typename... Arguments>
struct AfterExit<Result (EFIAPI *) (Arguments..., ...)> {
  static Result EFIAPI Call (Arguments..., ...)
  {
    Fatal ("a boot service was called after ExitBootServices");
  }
};

#define HOSTFW_BOOT_SERVICE_ENTRIES(Entry)                                                        \
  Entry (RaiseTPL) Entry (RestoreTPL) Entry (AllocatePages) Entry (FreePages) Entry (GetMemoryMap)  \
  Entry (AllocatePool) Entry (FreePool) Entry (CreateEvent) Entry (SetTimer) Entry (WaitForEvent)   \
  Entry (SignalEvent) Entry (CloseEvent) Entry (CheckEvent) Entry (InstallProtocolInterface)        \
  Entry (ReinstallProtocolInterface) Entry (UninstallProtocolInterface) Entry (HandleProtocol)      \
  Entry (RegisterProtocolNotify) Entry (LocateHandle) Entry (LocateDevicePath)                      \
  Entry (InstallConfigurationTable) Entry (LoadImage) Entry (StartImage) Entry (Exit)               \
  Entry (UnloadImage) Entry (ExitBootServices) Entry (GetNextMonotonicCount) Entry (Stall)          \
  Entry (SetWatchdogTimer) Entry (ConnectController) Entry (DisconnectController)                   \
  Entry (OpenProtocol) Entry (CloseProtocol) Entry (OpenProtocolInformation)                        \
  Entry (ProtocolsPerHandle) Entry (LocateHandleBuffer) Entry (LocateProtocol)                      \
  Entry (InstallMultipleProtocolInterfaces) Entry (UninstallMultipleProtocolInterfaces)             \
  Entry (CalculateCrc32) Entry (CopyMem) Entry (SetMem) Entry (CreateEventEx)

void
BootServicesRetire (EFI_BOOT_SERVICES &Boot)
{
#define HOSTFW_RETIRE(Member) Boot.Member = &AfterExit<decltype (Boot.Member)>::Call;
  HOSTFW_BOOT_SERVICE_ENTRIES (HOSTFW_RETIRE)
#undef HOSTFW_RETIRE
}

void
BootServicesWire (EFI_BOOT_SERVICES &Boot)
{
  SetHeader (Boot.Hdr, EFI_BOOT_SERVICES_SIGNATURE, EFI_BOOT_SERVICES_REVISION, sizeof (EFI_BOOT_SERVICES));
  Boot.RaiseTPL                            = CoreRaiseTpl;
  Boot.RestoreTPL                          = CoreRestoreTpl;
  Boot.AllocatePages                       = CoreAllocatePages;
  Boot.FreePages                           = CoreFreePages;
  Boot.GetMemoryMap                        = CoreGetMemoryMap;
  Boot.AllocatePool                        = CoreAllocatePool;
  Boot.FreePool                            = CoreFreePool;
  Boot.CreateEvent                         = CoreCreateEvent;
  Boot.SetTimer                            = CoreSetTimer;
  Boot.WaitForEvent                        = CoreWaitForEvent;
  Boot.SignalEvent                         = CoreSignalEvent;
  Boot.CloseEvent                          = CoreCloseEvent;
  Boot.CheckEvent                          = CoreCheckEvent;
  Boot.InstallProtocolInterface            = CoreInstallProtocolInterface;
  Boot.ReinstallProtocolInterface          = CoreReinstallProtocolInterface;
  Boot.UninstallProtocolInterface          = CoreUninstallProtocolInterface;
  Boot.HandleProtocol                      = CoreHandleProtocol;
  Boot.Reserved                            = nullptr;
  Boot.RegisterProtocolNotify              = CoreRegisterProtocolNotify;
  Boot.LocateHandle                        = CoreLocateHandle;
  Boot.LocateDevicePath                    = CoreLocateDevicePath;
  Boot.InstallConfigurationTable           = CoreInstallConfigurationTable;
  Boot.LoadImage                           = CoreLoadImage;
  Boot.StartImage                          = CoreStartImage;
  Boot.Exit                                = CoreExit;
  Boot.UnloadImage                         = CoreUnloadImage;
  Boot.ExitBootServices                    = CoreExitBootServices;
  Boot.GetNextMonotonicCount               = CoreGetNextMonotonicCount;
  Boot.Stall                               = CoreStall;
  Boot.SetWatchdogTimer                    = CoreSetWatchdogTimer;
  Boot.ConnectController                   = CoreConnectController;
  Boot.DisconnectController                = CoreDisconnectController;
  Boot.OpenProtocol                        = CoreOpenProtocol;
  Boot.CloseProtocol                       = CoreCloseProtocol;
  Boot.OpenProtocolInformation             = CoreOpenProtocolInformation;
  Boot.ProtocolsPerHandle                  = CoreProtocolsPerHandle;
  Boot.LocateHandleBuffer                  = CoreLocateHandleBuffer;
  Boot.LocateProtocol                      = CoreLocateProtocol;
  Boot.InstallMultipleProtocolInterfaces   = CoreInstallMultipleProtocolInterfaces;
  Boot.UninstallMultipleProtocolInterfaces = CoreUninstallMultipleProtocolInterfaces;
  Boot.CalculateCrc32                      = CoreCalculateCrc32;
  Boot.CopyMem                             = CoreCopyMem;
  Boot.SetMem                              = CoreSetMem;
  Boot.CreateEventEx                       = CoreCreateEventEx;
}

void
RuntimeServicesWire (EFI_RUNTIME_SERVICES &Runtime)
{
  SetHeader (Runtime.Hdr, EFI_RUNTIME_SERVICES_SIGNATURE, EFI_RUNTIME_SERVICES_REVISION,
             sizeof (EFI_RUNTIME_SERVICES));
  Runtime.GetTime                   = DefaultGetTime;
  Runtime.SetTime                   = DefaultSetTime;
  Runtime.GetWakeupTime             = DefaultGetWakeupTime;
  Runtime.SetWakeupTime             = DefaultSetWakeupTime;
  Runtime.SetVirtualAddressMap      = DefaultSetVirtualAddressMap;
  Runtime.ConvertPointer            = DefaultConvertPointer;
  Runtime.GetVariable               = DefaultGetVariable;
  Runtime.GetNextVariableName       = DefaultGetNextVariableName;
  Runtime.SetVariable               = DefaultSetVariable;
  Runtime.GetNextHighMonotonicCount = CoreGetNextHighMonotonicCount;
  Runtime.ResetSystem               = DefaultResetSystem;
  Runtime.UpdateCapsule             = DefaultUpdateCapsule;
  Runtime.QueryCapsuleCapabilities  = DefaultQueryCapsuleCapabilities;
  Runtime.QueryVariableInfo         = DefaultQueryVariableInfo;
}

}  // namespace

void
SystemTableInitialize ()
{
  mTables             = TABLES ();
  mBootServicesExited = false;
  memcpy (mTables.Vendor, u"hostfw", sizeof (u"hostfw"));

  BootServicesWire (mTables.Boot);
  RuntimeServicesWire (mTables.Runtime);

  EFI_SYSTEM_TABLE &System = mTables.System;
  SetHeader (System.Hdr, EFI_SYSTEM_TABLE_SIGNATURE, EFI_SYSTEM_TABLE_REVISION, sizeof (EFI_SYSTEM_TABLE));
  System.FirmwareVendor       = mTables.Vendor;
  System.FirmwareRevision     = kFirmwareRevision;
  System.RuntimeServices      = &mTables.Runtime;
  System.BootServices         = &mTables.Boot;
  System.NumberOfTableEntries = 0;
  System.ConfigurationTable   = mTables.Configuration;

  mTables.Host.Signature = HOST_SERVICES_TABLE_SIGNATURE;
  mTables.Host.Revision  = HOST_SERVICES_TABLE_REVISION;
  mTables.Host.MmioRead  = HostMmioRead;
  mTables.Host.MmioWrite = HostMmioWrite;
  mTables.Host.DeadLoop  = HostDeadLoop;
  mTables.Host.MemoryAccess = HostServiceMemoryAccess;

  MemoryAddRange ((UINT64)(uintptr_t)&mTables, sizeof (mTables), EfiRuntimeServicesData,
                  EFI_MEMORY_WB | EFI_MEMORY_RUNTIME);
  mRangeAdded = true;
  CoreInstallConfigurationTable (&gHostServicesTableGuid, &mTables.Host);
  UpdateTableCrcs ();
}

void
SystemTableTeardown ()
{
  if (mRangeAdded) {
    MemoryRemoveRange ((UINT64)(uintptr_t)&mTables);
    mRangeAdded = false;
  }
  mTables             = TABLES ();
  mBootServicesExited = false;
}

EFI_SYSTEM_TABLE *
SystemTable ()
{
  return &mTables.System;
}

EFI_BOOT_SERVICES *
BootServices ()
{
  return &mTables.Boot;
}

EFI_RUNTIME_SERVICES *
RuntimeServices ()
{
  return &mTables.Runtime;
}

void
UpdateTableCrcs ()
{
  mTables.Boot.Hdr.CRC32    = TableCrc (mTables.Boot.Hdr);
  mTables.Runtime.Hdr.CRC32 = TableCrc (mTables.Runtime.Hdr);
  mTables.System.Hdr.CRC32  = TableCrc (mTables.System.Hdr);
}

EFI_STATUS EFIAPI
CoreInstallConfigurationTable (EFI_GUID *Guid, VOID *Table)
{
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SYSTEM_TABLE &System = mTables.System;
  UINTN             Index  = 0;
  while (Index < System.NumberOfTableEntries && !SameGuid (mTables.Configuration[Index].VendorGuid, *Guid)) {
    Index++;
  }
  if (Index < System.NumberOfTableEntries) {
    if (Table != nullptr) {
      mTables.Configuration[Index].VendorTable = Table;
    } else {
      memmove (&mTables.Configuration[Index], &mTables.Configuration[Index + 1],
               (System.NumberOfTableEntries - Index - 1) * sizeof (EFI_CONFIGURATION_TABLE));
      System.NumberOfTableEntries--;
      mTables.Configuration[System.NumberOfTableEntries] = EFI_CONFIGURATION_TABLE ();
    }
  } else {
    if (Table == nullptr) {
      return EFI_NOT_FOUND;
    }
    if (System.NumberOfTableEntries == kMaxConfigurationTables) {
      return EFI_OUT_OF_RESOURCES;
    }
    mTables.Configuration[Index].VendorGuid  = *Guid;
    mTables.Configuration[Index].VendorTable = Table;
    System.NumberOfTableEntries++;
  }
  UpdateTableCrcs ();
  // Whoever waits for this table hears of it through the event group of its GUID.
  EFI_GUID Group = *Guid;
  SignalEventGroup (Group);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
CoreExitBootServices (EFI_HANDLE ImageHandle, UINTN MapKey)
{
  if (ImageName (ImageHandle).empty ()) {
    return EFI_INVALID_PARAMETER;
  }
  if (MapKey != MemoryMapKey ()) {
    return EFI_INVALID_PARAMETER;
  }
  SignalEventGroup (gEfiEventExitBootServicesGuid);
  DebugLog ("ExitBootServices by %s", ImageName (ImageHandle).c_str ());
  mBootServicesExited = true;
  BootServicesRetire (mTables.Boot);
  EFI_SYSTEM_TABLE &System   = mTables.System;
  System.ConsoleInHandle     = nullptr;
  System.ConIn               = nullptr;
  System.ConsoleOutHandle    = nullptr;
  System.ConOut              = nullptr;
  System.StandardErrorHandle = nullptr;
  System.StdErr              = nullptr;
  System.BootServices        = nullptr;
  UpdateTableCrcs ();
  return EFI_SUCCESS;
}

bool
BootServicesExited ()
{
  return mBootServicesExited;
}

}  // namespace hostfw
