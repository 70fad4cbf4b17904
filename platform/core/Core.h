// hostfw's core: the boot services, the handle database, events and timers, images, the system
// table and the machine's lifetime. Ordinary host C++; every EFIAPI routine here is an entry of
// the boot-services table and follows the UEFI specification's rules and status codes.
//
// One machine per process. Components:
//   Log.cpp, Machine.cpp, Mmio.cpp, SystemTable.cpp, Image*.cpp    machine, images, tables
//   AddressSpace.cpp (AddressSpace.h)                               checked access by address
//   Memory.cpp                                                      pool, pages, memory map
//   Event.cpp, Clock.cpp, Misc.cpp                                  events, timers, TPL, misc
//   Handle.cpp, OpenProtocol.cpp, Locate.cpp, DriverModel.cpp       handle database, driver model
#pragma once

#include <Uefi.h>

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace hostfw {

// ---- Options and the machine's lifetime (Machine.cpp) ------------------------------------------

enum class ClockMode { Real, Virtual };

// The options of the devices, each device's in a struct of its own folder, kept here by its type
// without the core knowing it: Opts.Device<StorageOptions> ().Disks. A copy copies them.
class DeviceOptionSet {
public:
  DeviceOptionSet () = default;
  DeviceOptionSet (const DeviceOptionSet &Other) { *this = Other; }
  DeviceOptionSet &operator= (const DeviceOptionSet &Other)
  {
    if (this != &Other) {
      mSlots.clear ();
      for (const auto &[Key, Slot] : Other.mSlots) {
        mSlots[Key] = SLOT { Slot.Clone (Slot.Value.get ()), Slot.Clone };
      }
    }
    return *this;
  }

  template <class T> T &Get ()
  {
    SLOT &Slot = mSlots[Key<T> ()];
    if (!Slot.Value) {
      Slot.Value = std::make_shared<T> ();
      Slot.Clone = [] (const void *Value) -> std::shared_ptr<void> { return std::make_shared<T> (*static_cast<const T *> (Value)); };
    }
    return *static_cast<T *> (Slot.Value.get ());
  }

  // The device's options, or its defaults when none was given.
  template <class T> const T &Get () const
  {
    static const T Defaults {};
    auto           Found = mSlots.find (Key<T> ());
    return Found == mSlots.end () ? Defaults : *static_cast<const T *> (Found->second.Value.get ());
  }

private:
  struct SLOT {
    std::shared_ptr<void> Value;
    std::shared_ptr<void> (*Clone) (const void *) = nullptr;
  };
  template <class T> static const void *Key ()
  {
    static const char Tag = 0;
    return &Tag;
  }
  std::map<const void *, SLOT> mSlots;
};

struct Options {
  std::vector<std::string> Drivers;           // --driver IMG
  bool                     DefaultDrivers = true;  // false with --no-drivers or any --driver
  ClockMode                Clock = ClockMode::Real;
  std::string              DebugLogFile = "-";  // --debug-log FILE; "-" is standard error
  bool                     NoReboot = false;  // --no-reboot
  bool                     Strict   = false;  // --strict
  bool                     Verbose  = false;  // --verbose
  // Each device's options in its own struct (devices/<folder>/), and those without a struct by
  // name (devices/Devices.h), each value in order.
  DeviceOptionSet          Devices;
  std::map<std::string, std::vector<std::string>> DeviceValues;
  template <class T> T       &Device () { return Devices.Get<T> (); }
  template <class T> const T &Device () const { return Devices.Get<T> (); }
  std::string              Image;             // IMAGE; empty: the boot manager path
  std::vector<std::string> ImageArgs;         // ARGS
};

// Exit status of hostfw.
enum ExitCode : int {
  ExitSuccess    = 0,   // the started image returned success, or the machine shut down
  ExitImageError = 1,   // the started image returned an error
  ExitUsage      = 2,   // a usage error
  ExitFatal      = 3,   // a fatal report: failed assertion, dead loop, pool misuse, fault
  ExitReset      = 4,   // with --no-reboot: a cold, warm or platform reset
};

const Options &MachineOptions ();

// True in a machine started again by a reset: files the run writes as it goes (the debug log, the
// frame capture) continue instead of starting over.
bool MachineRestarted ();

// Brings the core up: memory, events, handle database, system table. Unit tests call this
// directly (with default Options plus Strict) and get a machine without devices or images.
void CoreInitialize (const Options &Opts);

// Tears the core down again so that a test can start a fresh machine in the same process.
void CoreTeardown ();

// Called once at exit, in reverse order of registration (console restore, screen file, leaks).
void RegisterExitHook (std::function<void ()> Hook);

// Ends hostfw: runs the exit hooks and exits with Code. Never returns. When output was lost (see
// OutputWriteFailed), it says so on standard error and a success becomes ExitImageError.
[[noreturn]] void MachineExit (int Code);

// Notes that writing What (standard output, the debug log) failed with Errno; the first failure
// is reported at exit.
void OutputWriteFailed (const char *What, int Errno);

// Unit tests: MachineExit and Fatal throw this instead of exiting when the test asked for it,
// so a test can check that a misuse is fatal.
struct MachineExitException {
  int         Code;
  std::string Message;
};
void SetExitThrows (bool Throws);

// ---- Log and fatal reports (Log.cpp) -----------------------------------------------------------

// Bytes of the debug port (the PL011 model and hostfw's own lines) go here.
void DebugLogWrite (const void *Bytes, size_t Size);
// One line of hostfw's own on the debug log ("hostfw: " prefix, newline added).
void DebugLog (const char *Format, ...) __attribute__ ((format (printf, 1, 2)));
// The same for a routine line (an image loaded): only a debug log file (--debug-log FILE) gets
// it; on standard error it would be in every run's output.
void DebugTrace (const char *Format, ...) __attribute__ ((format (printf, 1, 2)));
// A detected misuse of a service: a debug-log line naming the running image; fatal with --strict.
void Misuse (const char *Format, ...) __attribute__ ((format (printf, 1, 2)));
// A fatal report: a line naming the running image on standard error and the debug log, exit 3.
[[noreturn]] void Fatal (const char *Format, ...) __attribute__ ((format (printf, 1, 2)));

// ---- Memory (Memory.cpp) -------------------------------------------------------------------

// The arena: one fixed mapping below 4 GiB that all pool and page memory comes from.
constexpr UINT64 kArenaBase = 0x40000000ULL;
constexpr UINT64 kArenaSize = 0x20000000ULL;   // 512 MiB

void MemoryInitialize ();
void MemoryTeardown ();
EFI_STATUS EFIAPI CoreAllocatePages (EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                     EFI_PHYSICAL_ADDRESS *Memory);
EFI_STATUS EFIAPI CoreFreePages (EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
EFI_STATUS EFIAPI CoreGetMemoryMap (UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                                    UINTN *DescriptorSize, UINT32 *DescriptorVersion);
EFI_STATUS EFIAPI CoreAllocatePool (EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
EFI_STATUS EFIAPI CoreFreePool (VOID *Buffer);
// The current memory map key (ExitBootServices compares against it).
UINTN MemoryMapKey ();
// Lists (on the debug log) the pool and pages still owned by Image and not listed before;
// returns their count.
size_t MemoryReportLeaks (EFI_HANDLE Image);
// Lists every leak of every image (at exit); with --verbose also what images still loaded (resident
// drivers) hold, which is no leak.
size_t MemoryReportAllLeaks ();
// TRUE when [Address, Address + Size) lies in memory the map describes as usable by firmware
// (allocated pool or pages, or a registered range such as an image or a table).
bool MemoryRangeAccessible (UINT64 Address, UINT64 Size);
// Adds a range outside the arena to the memory map (image code and data, MMIO windows).
void MemoryAddRange (UINT64 Address, UINT64 Size, EFI_MEMORY_TYPE Type, UINT64 Attribute);
void MemoryRemoveRange (UINT64 Address);

// ---- Events, timers and TPL (Event.cpp, Clock.cpp) ------------------------------------------

void EventInitialize ();
void EventTeardown ();
EFI_TPL EFIAPI CoreRaiseTpl (EFI_TPL NewTpl);
VOID EFIAPI CoreRestoreTpl (EFI_TPL OldTpl);
EFI_STATUS EFIAPI CoreCreateEvent (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                   VOID *NotifyContext, EFI_EVENT *Event);
EFI_STATUS EFIAPI CoreCreateEventEx (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                     const VOID *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event);
EFI_STATUS EFIAPI CoreSetTimer (EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
EFI_STATUS EFIAPI CoreSignalEvent (EFI_EVENT Event);
EFI_STATUS EFIAPI CoreWaitForEvent (UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index);
EFI_STATUS EFIAPI CoreCloseEvent (EFI_EVENT Event);
EFI_STATUS EFIAPI CoreCheckEvent (EFI_EVENT Event);
EFI_TPL CurrentTpl ();
bool EventIsValid (EFI_EVENT Event);
// Signals every event of the group (ready-to-boot, exit-boot-services, ...).
void SignalEventGroup (const EFI_GUID &Group);
// Fires expired timers and runs the poll hooks; called at the entry of services that may let
// time pass (check, wait, stall, TPL changes).
void PollTimers ();

// Poll hooks: devices read pending input here (key strokes, network frames). A hook returns
// true while it may still produce input some day; when every hook says false, nothing is
// pending and an image waits, the machine can never wake and hostfw ends.
void RegisterPollHook (std::function<bool ()> Hook);

void ClockInitialize (ClockMode Mode);
// Monotonic time in 100 ns units since the machine started (virtual or real).
UINT64 ClockNow ();
// Lets time pass until Deadline (100 ns units): the virtual clock jumps, the real one sleeps,
// running the poll hooks meanwhile.
void ClockAdvanceTo (UINT64 Deadline);

EFI_STATUS EFIAPI CoreStall (UINTN Microseconds);
EFI_STATUS EFIAPI CoreSetWatchdogTimer (UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize, CHAR16 *WatchdogData);
EFI_STATUS EFIAPI CoreGetNextMonotonicCount (UINT64 *Count);
EFI_STATUS EFIAPI CoreGetNextHighMonotonicCount (UINT32 *HighCount);
EFI_STATUS EFIAPI CoreCalculateCrc32 (VOID *Data, UINTN DataSize, UINT32 *Crc32);
VOID EFIAPI CoreCopyMem (VOID *Destination, VOID *Source, UINTN Length);
VOID EFIAPI CoreSetMem (VOID *Buffer, UINTN Size, UINT8 Value);
UINT32 Crc32 (const void *Data, size_t Size);

// ---- Handle database and driver model (Handle.cpp, OpenProtocol.cpp, Locate.cpp, DriverModel.cpp)

void HandleInitialize ();
void HandleTeardown ();
EFI_STATUS EFIAPI CoreInstallProtocolInterface (EFI_HANDLE *Handle, EFI_GUID *Protocol,
                                                EFI_INTERFACE_TYPE InterfaceType, VOID *Interface);
EFI_STATUS EFIAPI CoreReinstallProtocolInterface (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *OldInterface,
                                                  VOID *NewInterface);
EFI_STATUS EFIAPI CoreUninstallProtocolInterface (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface);
EFI_STATUS EFIAPI CoreHandleProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface);
EFI_STATUS EFIAPI CoreRegisterProtocolNotify (EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration);
EFI_STATUS EFIAPI CoreLocateHandle (EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                                    UINTN *BufferSize, EFI_HANDLE *Buffer);
EFI_STATUS EFIAPI CoreLocateDevicePath (EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                        EFI_HANDLE *Device);
EFI_STATUS EFIAPI CoreConnectController (EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                         EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive);
EFI_STATUS EFIAPI CoreDisconnectController (EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                            EFI_HANDLE ChildHandle);
EFI_STATUS EFIAPI CoreOpenProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface,
                                    EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle, UINT32 Attributes);
EFI_STATUS EFIAPI CoreCloseProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                     EFI_HANDLE ControllerHandle);
EFI_STATUS EFIAPI CoreOpenProtocolInformation (EFI_HANDLE Handle, EFI_GUID *Protocol,
                                               EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                               UINTN *EntryCount);
EFI_STATUS EFIAPI CoreProtocolsPerHandle (EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer,
                                          UINTN *ProtocolBufferCount);
EFI_STATUS EFIAPI CoreLocateHandleBuffer (EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol,
                                          VOID *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer);
EFI_STATUS EFIAPI CoreLocateProtocol (EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
EFI_STATUS EFIAPI CoreInstallMultipleProtocolInterfaces (EFI_HANDLE *Handle, ...);
EFI_STATUS EFIAPI CoreUninstallMultipleProtocolInterfaces (EFI_HANDLE Handle, ...);
bool HandleIsValid (EFI_HANDLE Handle);
// Every handle, in the order of creation (the order LocateHandle (AllHandles) returns).
std::vector<EFI_HANDLE> AllHandles ();
// Closes every open-protocol record whose agent is Image (an image that exits or unloads).
void CloseProtocolsOfAgent (EFI_HANDLE Image);
// ConnectController on every handle, recursively, until nothing new starts.
void ConnectAll ();
// Forgets every protocol notify registration of Event; CoreCloseEvent calls it.
void UnregisterProtocolNotifies (EFI_EVENT Event);

// ---- Images (Image.cpp) and the system table (SystemTable.cpp) -----------------------------

void ImageInitialize ();
void ImageTeardown ();
EFI_STATUS EFIAPI CoreLoadImage (BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                 EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer, UINTN SourceSize,
                                 EFI_HANDLE *ImageHandle);
EFI_STATUS EFIAPI CoreStartImage (EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData);
EFI_STATUS EFIAPI CoreExit (EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize, CHAR16 *ExitData);
EFI_STATUS EFIAPI CoreUnloadImage (EFI_HANDLE ImageHandle);
EFI_STATUS EFIAPI CoreExitBootServices (EFI_HANDLE ImageHandle, UINTN MapKey);
// The image whose code runs now (innermost StartImage), else hostfw's own firmware image handle.
EFI_HANDLE CurrentImage ();
// hostfw's own image handle: the agent of the platform's drivers and the parent of IMAGE.
EFI_HANDLE FirmwareImage ();
// The image's base name ("ProbeApp"), or "hostfw" for hostfw's own handle, or "" if not an image.
std::string ImageName (EFI_HANDLE Image);
// Registers a driver built into hostfw (a platform driver) as an image of its own: a new handle
// with the loaded-image protocol (parent: the firmware image; FilePath: a copy of FilePath, a whole
// device path; image base and size: hostfw's own, where its code lies) and the loaded-image
// device path. ImageName gives Name. It counts as started and has no Unload: StartImage and Exit
// refuse it, UnloadImage answers EFI_UNSUPPORTED.
EFI_STATUS ImageRegisterBuiltIn (const std::string &Name, const std::vector<UINT8> &FilePath, EFI_HANDLE *ImageHandle);
// Loads a host image file from the host file system (hostfw's --driver and IMAGE).
EFI_STATUS LoadImageFromHostFile (const std::string &Path, EFI_HANDLE Parent, EFI_HANDLE *ImageHandle);
// Starts trying the host images at Paths in a child process now, so that their loads (of the same
// bytes) later need not wait as long; nothing happens for a file that is no host image.
void ImageProbeAhead (const std::vector<std::string> &Paths);
// The bytes of the image tried ahead from Path, once they have passed the checks and the child's
// try: the copy a load of them maps, valid until the process ends. Empty when Path was not tried
// ahead, is already taken, or failed (its load then reads the file and says why).
std::span<const UINT8> ImageAheadBytes (const std::string &Path);
// The image handle whose loaded code contains Address, or NULL.
EFI_HANDLE ImageFromAddress (const void *Address);
// Text as one file-path node, then the end node.
std::vector<UINT8> FilePathOfText (const std::u16string &Text);

// What a device does when an image loads or unloads (the HII device: the image's package list).
// Hooks are machine state: CoreInitialize starts without any, a device adds its own at install.
struct IMAGE_HOOKS {
  // The image is on ImageHandle; File is the image file's bytes. An error unloads the image
  // again and its load fails with EFI_LOAD_ERROR. nullptr: nothing to do.
  EFI_STATUS (*Loaded) (EFI_HANDLE ImageHandle, const void *File, size_t FileSize) = nullptr;
  // The image is unloading; its protocols are still installed. nullptr: nothing to do.
  void (*Unloading) (EFI_HANDLE ImageHandle) = nullptr;
};
void ImageHooksAdd (const IMAGE_HOOKS &Hooks);

// Marks a call from the core into code of an image (a driver binding member, a notify function,
// an Unload routine): while the scope lives, CurrentImage () is the image holding Code (hostfw's
// own code: FirmwareImage ()). Pool allocated and misuse detected meanwhile are that image's.
class ImageCallScope {
public:
  explicit ImageCallScope (const void *Code);
  ~ImageCallScope ();
  ImageCallScope (const ImageCallScope &)            = delete;
  ImageCallScope &operator= (const ImageCallScope &) = delete;

private:
  size_t Depth;
};

void SystemTableInitialize ();
void SystemTableTeardown ();
EFI_SYSTEM_TABLE     *SystemTable ();
EFI_BOOT_SERVICES    *BootServices ();
EFI_RUNTIME_SERVICES *RuntimeServices ();
// Recomputes the CRC-32 of the three tables (after any entry or field changed).
void UpdateTableCrcs ();
EFI_STATUS EFIAPI CoreInstallConfigurationTable (EFI_GUID *Guid, VOID *Table);
bool BootServicesExited ();

// ---- Device registers (Mmio.cpp) -----------------------------------------------------------

struct MmioDevice {
  std::function<UINT64 (UINT64 Offset, UINT32 Width)>             Read;
  std::function<void (UINT64 Offset, UINT32 Width, UINT64 Value)> Write;
};
// A device model answering [Base, Base + Size). An access nobody claims is a fatal report.
void MmioRegister (UINT64 Base, UINT64 Size, MmioDevice Device);
void MmioUnregister (UINT64 Base);
// TRUE when a device model answers reads and writes of all of [Address, Address + Width), Width
// being 1, 2, 4 or 8.
bool MmioClaimed (UINT64 Address, UINT32 Width);
UINT64 MmioRead (UINT64 Address, UINT32 Width);
void MmioWrite (UINT64 Address, UINT32 Width, UINT64 Value);

}  // namespace hostfw
