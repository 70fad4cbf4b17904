// Weak stand-ins for core routines, so that each part of the core links and runs its tests
// before the others exist. Every real definition overrides its stand-in.
#include "Core.h"

#include <cstdlib>

namespace hostfw {

__attribute__ ((weak)) const Options &MachineOptions ()
{
  // Built on the first call and shared by later ones, so the returned reference stays valid after
  // the function returns.
  static Options O; return O;
}

// Opts is not kept: MachineOptions still returns its own default object after this call.
__attribute__ ((weak)) void CoreInitialize (const Options &Opts)
{
}

__attribute__ ((weak)) void CoreTeardown ()
{
}

// The hook is taken by value and destroyed on return without being run, so anything it captured is
// released here.
__attribute__ ((weak)) void RegisterExitHook (std::function<void ()> Hook)
{
}

__attribute__ ((weak)) void SetExitThrows (bool Throws)
{
}

__attribute__ ((weak)) void DebugLogWrite (const void *Bytes, size_t Size)
{
}

__attribute__ ((weak)) void DebugLog (const char *Format, ...)
{
}

__attribute__ ((weak)) void Misuse (const char *Format, ...)
{
}

__attribute__ ((weak)) void MemoryInitialize ()
{
}

__attribute__ ((weak)) void MemoryTeardown ()
{
}

// Memory is not written: a caller that ignores the status goes on with whatever address it had
// there before.
__attribute__ ((weak)) EFI_STATUS EFIAPI CoreAllocatePages (EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreFreePages (EFI_PHYSICAL_ADDRESS Memory, UINTN Pages)
{
  return EFI_UNSUPPORTED;
}

// A caller that first asks for the size expects EFI_BUFFER_TOO_SMALL; here it gets EFI_UNSUPPORTED
// and MemoryMapSize is unchanged, so it must not allocate from that value.
__attribute__ ((weak)) EFI_STATUS EFIAPI CoreGetMemoryMap (UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey, UINTN *DescriptorSize, UINT32 *DescriptorVersion)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreAllocatePool (EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreFreePool (VOID *Buffer)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) UINTN MemoryMapKey ()
{
  return 0;
}

__attribute__ ((weak)) size_t MemoryReportLeaks (EFI_HANDLE Image)
{
  return 0;
}

__attribute__ ((weak)) size_t MemoryReportAllLeaks ()
{
  return 0;
}

// False for any range, even one of size zero, so code that asks before it reads memory takes its
// refusing path.
__attribute__ ((weak)) bool MemoryRangeAccessible (UINT64 Address, UINT64 Size)
{
  return false;
}

__attribute__ ((weak)) void MemoryAddRange (UINT64 Address, UINT64 Size, EFI_MEMORY_TYPE Type, UINT64 Attribute)
{
}

__attribute__ ((weak)) void MemoryRemoveRange (UINT64 Address)
{
}

__attribute__ ((weak)) void EventInitialize ()
{
}

__attribute__ ((weak)) void EventTeardown ()
{
}

// Reports TPL_APPLICATION as the previous level whatever NewTpl is, which agrees with CurrentTpl
// below. Nothing is raised, so a raise to TPL_NOTIFY followed by CurrentTpl still gives
// TPL_APPLICATION.
__attribute__ ((weak)) EFI_TPL EFIAPI CoreRaiseTpl (EFI_TPL NewTpl)
{
  return TPL_APPLICATION;
}

__attribute__ ((weak)) VOID EFIAPI CoreRestoreTpl (EFI_TPL OldTpl)
{
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreCreateEvent (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext, EFI_EVENT *Event)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreCreateEventEx (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, const VOID *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreSetTimer (EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreSignalEvent (EFI_EVENT Event)
{
  return EFI_UNSUPPORTED;
}

// Returns at once instead of waiting, and Index is not set.
__attribute__ ((weak)) EFI_STATUS EFIAPI CoreWaitForEvent (UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreCloseEvent (EFI_EVENT Event)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreCheckEvent (EFI_EVENT Event)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_TPL CurrentTpl ()
{
  return TPL_APPLICATION;
}

__attribute__ ((weak)) bool EventIsValid (EFI_EVENT Event)
{
  return false;
}

__attribute__ ((weak)) void SignalEventGroup (const EFI_GUID &Group)
{
}

__attribute__ ((weak)) void PollTimers ()
{
}

// Dropped like the exit hook above: PollTimers has no list to run it from.
__attribute__ ((weak)) void RegisterPollHook (std::function<bool ()> Hook)
{
}

__attribute__ ((weak)) void ClockInitialize (ClockMode Mode)
{
}

// Time stands still at zero, and ClockAdvanceTo does not move it. A loop that waits for ClockNow
// to reach a deadline of 100, say, would not end with these two linked.
__attribute__ ((weak)) UINT64 ClockNow ()
{
  return 0;
}

__attribute__ ((weak)) void ClockAdvanceTo (UINT64 Deadline)
{
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreStall (UINTN Microseconds)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreSetWatchdogTimer (UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize, CHAR16 *WatchdogData)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreGetNextMonotonicCount (UINT64 *Count)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreGetNextHighMonotonicCount (UINT32 *HighCount)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreCalculateCrc32 (VOID *Data, UINTN DataSize, UINT32 *Crc32)
{
  return EFI_UNSUPPORTED;
}

// Destination keeps its old bytes, and with no return value the caller cannot tell that nothing
// was copied. The same holds for CoreSetMem below.
__attribute__ ((weak)) VOID EFIAPI CoreCopyMem (VOID *Destination, VOID *Source, UINTN Length)
{
}

__attribute__ ((weak)) VOID EFIAPI CoreSetMem (VOID *Buffer, UINTN Size, UINT8 Value)
{
}

// Zero for any data, so two different buffers compare equal by checksum here.
__attribute__ ((weak)) UINT32 Crc32 (const void *Data, size_t Size)
{
  return 0;
}

__attribute__ ((weak)) void HandleInitialize ()
{
}

__attribute__ ((weak)) void HandleTeardown ()
{
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreInstallProtocolInterface (EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType, VOID *Interface)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreReinstallProtocolInterface (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *OldInterface, VOID *NewInterface)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreUninstallProtocolInterface (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreHandleProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreRegisterProtocolNotify (EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration)
{
  return EFI_UNSUPPORTED;
}

// BufferSize is left alone, so the usual two calls, one for the size and one for the handles, end
// at the first.
__attribute__ ((weak)) EFI_STATUS EFIAPI CoreLocateHandle (EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey, UINTN *BufferSize, EFI_HANDLE *Buffer)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreLocateDevicePath (EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *Device)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreConnectController (EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle, EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreDisconnectController (EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle, EFI_HANDLE ChildHandle)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreOpenProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle, UINT32 Attributes)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreCloseProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreOpenProtocolInformation (EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer, UINTN *EntryCount)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreProtocolsPerHandle (EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer, UINTN *ProtocolBufferCount)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreLocateHandleBuffer (EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreLocateProtocol (EFI_GUID *Protocol, VOID *Registration, VOID **Interface)
{
  return EFI_UNSUPPORTED;
}

// The argument list is not walked, so a missing null terminator has no effect here, though a
// definition that reads the pairs depends on it.
__attribute__ ((weak)) EFI_STATUS EFIAPI CoreInstallMultipleProtocolInterfaces (EFI_HANDLE *Handle, ...)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreUninstallMultipleProtocolInterfaces (EFI_HANDLE Handle, ...)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) bool HandleIsValid (EFI_HANDLE Handle)
{
  return false;
}

// An empty vector by value: a loop over the handles has no rounds and needs no special case.
__attribute__ ((weak)) std::vector<EFI_HANDLE> AllHandles ()
{
  return {};
}

__attribute__ ((weak)) void CloseProtocolsOfAgent (EFI_HANDLE Image)
{
}

__attribute__ ((weak)) void ConnectAll ()
{
}

__attribute__ ((weak)) void ImageInitialize ()
{
}

__attribute__ ((weak)) void ImageTeardown ()
{
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreLoadImage (BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreStartImage (EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData)
{
  return EFI_UNSUPPORTED;
}

// Control comes back to the caller, whereas the UEFI service does not return when a started image
// exits itself.
__attribute__ ((weak)) EFI_STATUS EFIAPI CoreExit (EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize, CHAR16 *ExitData)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreUnloadImage (EFI_HANDLE ImageHandle)
{
  return EFI_UNSUPPORTED;
}

// The refusal fits BootServicesExited below, which stays false.
__attribute__ ((weak)) EFI_STATUS EFIAPI CoreExitBootServices (EFI_HANDLE ImageHandle, UINTN MapKey)
{
  return EFI_UNSUPPORTED;
}

// Null stands for no running image; ImageName gives an empty string for that as for any other
// handle.
__attribute__ ((weak)) EFI_HANDLE CurrentImage ()
{
  return nullptr;
}

__attribute__ ((weak)) EFI_HANDLE FirmwareImage ()
{
  return nullptr;
}

__attribute__ ((weak)) std::string ImageName (EFI_HANDLE Image)
{
  return {};
}

__attribute__ ((weak)) EFI_STATUS LoadImageFromHostFile (const std::string &Path, EFI_HANDLE Parent, EFI_HANDLE *ImageHandle)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) EFI_HANDLE ImageFromAddress (const void *Address)
{
  return nullptr;
}

__attribute__ ((weak)) void SystemTableInitialize ()
{
}

__attribute__ ((weak)) void SystemTableTeardown ()
{
}

// Null, like the two service tables below, so a call made through one of these pointers, such as
// BootServices ()->LoadImage, needs the real definition linked.
__attribute__ ((weak)) EFI_SYSTEM_TABLE *SystemTable ()
{
  return nullptr;
}

__attribute__ ((weak)) EFI_BOOT_SERVICES *BootServices ()
{
  return nullptr;
}

__attribute__ ((weak)) EFI_RUNTIME_SERVICES *RuntimeServices ()
{
  return nullptr;
}

__attribute__ ((weak)) void UpdateTableCrcs ()
{
}

__attribute__ ((weak)) EFI_STATUS EFIAPI CoreInstallConfigurationTable (EFI_GUID *Guid, VOID *Table)
{
  return EFI_UNSUPPORTED;
}

__attribute__ ((weak)) bool BootServicesExited ()
{
  return false;
}

// Device is taken by value and destroyed on return, so its handlers are not called by the two
// access functions below.
__attribute__ ((weak)) void MmioRegister (UINT64 Base, UINT64 Size, MmioDevice Device)
{
}

__attribute__ ((weak)) void MmioUnregister (UINT64 Base)
{
}

// Zero for any address and width. A value passed to MmioWrite is not kept: after writing 5, a read
// of the same address still gives 0.
__attribute__ ((weak)) UINT64 MmioRead (UINT64 Address, UINT32 Width)
{
  return 0;
}

__attribute__ ((weak)) void MmioWrite (UINT64 Address, UINT32 Width, UINT64 Value)
{
}

}  // namespace hostfw
