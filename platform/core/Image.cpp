// Image services: the image records, StartImage and Exit, UnloadImage, the running image and
// hostfw's own firmware image.
#include "ImageInternal.h"

#include <Host/HostAbi.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace hostfw {

namespace {

// One StartImage in progress: Exit jumps back to it from any depth of the image's code.
struct START_FRAME {
  IMAGE_RECORD  *Image;
  size_t         CallDepth;   // mCallStack's size before the image was pushed
  jmp_buf        Jump;
  EFI_STATUS     ExitStatus;
  UINTN          ExitDataSize;
  CHAR16        *ExitData;
};

struct UNLOADED_RANGE {
  uintptr_t    Base;
  uintptr_t    Size;
  std::string  Name;
};

constexpr size_t kUnloadedRangesKept = 64;

std::map<EFI_HANDLE, std::unique_ptr<IMAGE_RECORD>> mImages;
std::map<uintptr_t, IMAGE_RECORD *>                  mByAddress;   // by ImageBase
std::vector<std::unique_ptr<IMAGE_RECORD>>           mOrphans;     // records whose protocols could not go
std::deque<UNLOADED_RANGE>                           mUnloaded;
std::vector<START_FRAME *>                           mStartFrames;
std::vector<EFI_HANDLE>                              mCallStack;   // StartImage and callbacks, innermost last
std::vector<IMAGE_HOOKS>                             mHooks;
EFI_HANDLE                                           mFirmwareImage = nullptr;

IMAGE_RECORD *
RecordOfAddress (uintptr_t Address)
{
  auto Next = mByAddress.upper_bound (Address);
  if (Next == mByAddress.begin ()) {
    return nullptr;
  }
  IMAGE_RECORD *Record = std::prev (Next)->second;
  uintptr_t     Base   = (uintptr_t)Record->Info.ImageBase;
  return Address - Base < Record->Info.ImageSize ? Record : nullptr;
}

bool
OnCallStack (EFI_HANDLE Handle)
{
  for (EFI_HANDLE Entry : mCallStack) {
    if (Entry == Handle) {
      return true;
    }
  }
  return false;
}

EFI_MEMORY_TYPE
CodeTypeOf (UINT32 Subsystem)
{
  switch (Subsystem) {
    case HOST_IMAGE_SUBSYSTEM_BOOT_SERVICE_DRIVER: return EfiBootServicesCode;
    case HOST_IMAGE_SUBSYSTEM_RUNTIME_DRIVER:      return EfiRuntimeServicesCode;
    default:                                       return EfiLoaderCode;
  }
}

EFI_MEMORY_TYPE
DataTypeOf (UINT32 Subsystem)
{
  switch (Subsystem) {
    case HOST_IMAGE_SUBSYSTEM_BOOT_SERVICE_DRIVER: return EfiBootServicesData;
    case HOST_IMAGE_SUBSYSTEM_RUNTIME_DRIVER:      return EfiRuntimeServicesData;
    default:                                       return EfiLoaderData;
  }
}

// The object that holds this code, hostfw's own executable: the code of its platform drivers
// counts as the firmware image's. (Programs of the sanitizer tree have the core in a shared
// library: that one.)
void
FirmwareImageRange (IMAGE_RECORD &Record)
{
  struct SEARCH {
    IMAGE_RECORD *Firmware;
    uintptr_t     Code;
  } Search = { &Record, (uintptr_t)&FirmwareImageRange };
  auto Visit = [] (struct dl_phdr_info *Info, size_t, void *Context) -> int {
    SEARCH   *Wanted = (SEARCH *)Context;
    uintptr_t Low    = UINTPTR_MAX;
    uintptr_t High   = 0;
    for (int Index = 0; Index < Info->dlpi_phnum; Index++) {
      const ElfW (Phdr) &Segment = Info->dlpi_phdr[Index];
      if (Segment.p_type == PT_LOAD) {
        Low  = std::min (Low, (uintptr_t)(Info->dlpi_addr + Segment.p_vaddr));
        High = std::max (High, (uintptr_t)(Info->dlpi_addr + Segment.p_vaddr + Segment.p_memsz));
      }
    }
    if (Low < High && Wanted->Code - Low < High - Low) {
      Wanted->Firmware->Info.ImageBase = (VOID *)Low;
      Wanted->Firmware->Info.ImageSize = High - Low;
      return 1;
    }
    return 0;
  };
  dl_iterate_phdr (Visit, &Search);
}

void
RangesRemove (IMAGE_RECORD &Record)
{
  for (const IMAGE_RANGE &Range : Record.Ranges) {
    MemoryRemoveRange (Range.Base);
  }
  Record.Ranges.clear ();
}

void
LibraryClose (IMAGE_RECORD &Record)
{
  if (Record.Library != nullptr) {
    UNLOADED_RANGE Range = { (uintptr_t)Record.Info.ImageBase, (uintptr_t)Record.Info.ImageSize, Record.Name };
    mUnloaded.push_front (Range);
    if (mUnloaded.size () > kUnloadedRangesKept) {
      mUnloaded.pop_back ();
    }
    dlclose (Record.Library);
    Record.Library = nullptr;
  }
  if (Record.File >= 0) {
    close (Record.File);
    Record.File = -1;
  }
}

// Ends an image: its open-protocol records, its protocols, its leaks, its code.
void
ImageUnloadAndClose (EFI_HANDLE Handle)
{
  auto Found = mImages.find (Handle);
  if (Found == mImages.end ()) {
    return;
  }
  IMAGE_RECORD &Record = *Found->second;
  CloseProtocolsOfAgent (Handle);
  for (const IMAGE_HOOKS &Hooks : ImageHooks ()) {
    if (Hooks.Unloading != nullptr) {
      Hooks.Unloading (Handle);
    }
  }
  EFI_STATUS PathStatus = CoreUninstallProtocolInterface (
    Handle, &gEfiLoadedImageDevicePathProtocolGuid, Record.DevicePath.empty () ? nullptr : Record.DevicePath.data ());
  EFI_STATUS InfoStatus = CoreUninstallProtocolInterface (Handle, &gEfiLoadedImageProtocolGuid, &Record.Info);
  MemoryReportLeaks (Handle);
  mByAddress.erase ((uintptr_t)Record.Info.ImageBase);
  RangesRemove (Record);
  LibraryClose (Record);
  std::unique_ptr<IMAGE_RECORD> Owned = std::move (Found->second);
  mImages.erase (Found);
  if (EFI_ERROR (PathStatus) || EFI_ERROR (InfoStatus)) {
    // Someone holds the loaded-image protocols open: the interfaces must stay readable.
    DebugLog ("image %s unloaded, but its loaded-image protocols could not be removed", Owned->Name.c_str ());
    mOrphans.push_back (std::move (Owned));
  }
}

__attribute__ ((noinline)) EFI_STATUS
RunEntry (START_FRAME *Frame, EFI_HANDLE Handle)
{
  // Nothing with a destructor lives in this frame: Exit returns here through longjmp.
  if (setjmp (Frame->Jump) != 0) {
    return Frame->ExitStatus;
  }
  return Frame->Image->Entry (Handle, SystemTable ());
}

// Exit data must be pool memory the caller can free: memory of the arena that is allocated.
bool
ExitDataValid (UINTN Size, const CHAR16 *Data)
{
  UINT64 Address = (UINT64)(uintptr_t)Data;
  return Address >= kArenaBase && Address < kArenaBase + kArenaSize && Size <= kArenaBase + kArenaSize - Address &&
         MemoryRangeAccessible (Address, Size);
}

}  // namespace

// ---- Records --------------------------------------------------------------------------------

void
ImageCheckTpl (const char *Service)
{
  EFI_TPL Tpl = CurrentTpl ();
  if (Tpl > TPL_CALLBACK) {
    Misuse ("%s at TPL %llu, above TPL %u", Service, (unsigned long long)Tpl, TPL_CALLBACK);
  }
}

IMAGE_RECORD *
ImageRecord (EFI_HANDLE Handle)
{
  if (Handle == nullptr) {
    return nullptr;
  }
  auto Found = mImages.find (Handle);
  return Found != mImages.end () ? Found->second.get () : nullptr;
}

EFI_STATUS
ImageInstall (MAPPED_IMAGE &&Mapped, EFI_HANDLE Parent, EFI_HANDLE Device, const std::vector<UINT8> &FilePath,
              const std::vector<UINT8> &DevicePath, const std::string &FileName, EFI_HANDLE *ImageHandle)
{
  auto Record        = std::make_unique<IMAGE_RECORD> ();
  Record->Name       = !Mapped.Name.empty () ? Mapped.Name : !FileName.empty () ? FileName : "Image";
  Record->Subsystem  = Mapped.Subsystem;
  Record->FilePath   = FilePath;
  Record->DevicePath = DevicePath;
  Record->Library    = Mapped.Library;
  Record->File       = Mapped.File;
  Record->Entry      = Mapped.Entry;
  Mapped.Library     = nullptr;
  Mapped.File        = -1;

  EFI_LOADED_IMAGE_PROTOCOL &Info = Record->Info;
  Info.Revision        = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  Info.ParentHandle    = Parent;
  Info.SystemTable     = SystemTable ();
  Info.DeviceHandle    = Device;
  Info.FilePath        = Record->FilePath.empty () ? nullptr : (EFI_DEVICE_PATH_PROTOCOL *)Record->FilePath.data ();
  Info.ImageBase       = (VOID *)(uintptr_t)Mapped.Base;
  Info.ImageSize       = Mapped.Size;
  Info.ImageCodeType   = CodeTypeOf (Record->Subsystem);
  Info.ImageDataType   = DataTypeOf (Record->Subsystem);

  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = CoreInstallProtocolInterface (&Handle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE, &Info);
  if (!EFI_ERROR (Status)) {
    Status = CoreInstallProtocolInterface (&Handle, &gEfiLoadedImageDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                           Record->DevicePath.empty () ? nullptr : Record->DevicePath.data ());
    if (EFI_ERROR (Status)) {
      CoreUninstallProtocolInterface (Handle, &gEfiLoadedImageProtocolGuid, &Info);
    }
  }
  if (EFI_ERROR (Status) || Handle == nullptr) {
    LibraryClose (*Record);
    return EFI_ERROR (Status) ? Status : EFI_OUT_OF_RESOURCES;
  }
  Record->Handle = Handle;
  for (const IMAGE_RANGE &Segment : Mapped.Segments) {
    IMAGE_RANGE Range = Segment;
    Range.Type = Segment.Type == EfiLoaderCode ? Info.ImageCodeType : Info.ImageDataType;
    MemoryAddRange (Range.Base, Range.Size, Range.Type, EFI_MEMORY_WB);
    Record->Ranges.push_back (Range);
  }
  mByAddress[(uintptr_t)Info.ImageBase] = Record.get ();
  // Addresses of unloaded images that this one now occupies are no longer theirs.
  uintptr_t Base = (uintptr_t)Info.ImageBase;
  for (auto Range = mUnloaded.begin (); Range != mUnloaded.end ();) {
    bool Overlaps = Range->Base < Base + Info.ImageSize && Base < Range->Base + Range->Size;
    Range         = Overlaps ? mUnloaded.erase (Range) : std::next (Range);
  }
  DebugTrace ("loaded %s at 0x%llx, %llu bytes", Record->Name.c_str (), (unsigned long long)Mapped.Base,
            (unsigned long long)Mapped.Size);
  mImages[Handle] = std::move (Record);
  *ImageHandle    = Handle;
  return EFI_SUCCESS;
}

EFI_STATUS
ImageRegisterBuiltIn (const std::string &Name, const std::vector<UINT8> &FilePath, EFI_HANDLE *ImageHandle)
{
  IMAGE_RECORD *Firmware = ImageRecord (mFirmwareImage);
  if (ImageHandle == nullptr || Firmware == nullptr || Name.empty () ||
      (!FilePath.empty () && DevicePathSize ((const EFI_DEVICE_PATH_PROTOCOL *)FilePath.data ()) != FilePath.size ())) {
    return EFI_INVALID_PARAMETER;
  }
  auto Record        = std::make_unique<IMAGE_RECORD> ();
  Record->Name       = Name;
  Record->Subsystem  = HOST_IMAGE_SUBSYSTEM_BOOT_SERVICE_DRIVER;
  Record->Started    = true;   // its entry ran as part of hostfw
  Record->FilePath   = FilePath;
  Record->DevicePath = FilePath;
  EFI_LOADED_IMAGE_PROTOCOL &Info = Record->Info;
  Info                 = Firmware->Info;   // hostfw's code, system table and memory types
  Info.ParentHandle    = mFirmwareImage;
  Info.DeviceHandle    = nullptr;
  Info.FilePath        = Record->FilePath.empty () ? nullptr : (EFI_DEVICE_PATH_PROTOCOL *)Record->FilePath.data ();
  Info.LoadOptionsSize = 0;
  Info.LoadOptions     = nullptr;
  Info.Unload          = nullptr;

  // Not in mByAddress: addresses in hostfw's code stay the firmware image's.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = CoreInstallProtocolInterface (&Handle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE, &Info);
  if (!EFI_ERROR (Status)) {
    Status = CoreInstallProtocolInterface (&Handle, &gEfiLoadedImageDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                           Record->DevicePath.empty () ? nullptr : Record->DevicePath.data ());
    if (EFI_ERROR (Status)) {
      CoreUninstallProtocolInterface (Handle, &gEfiLoadedImageProtocolGuid, &Info);
    }
  }
  if (EFI_ERROR (Status) || Handle == nullptr) {
    return EFI_ERROR (Status) ? Status : EFI_OUT_OF_RESOURCES;
  }
  Record->Handle  = Handle;
  mImages[Handle] = std::move (Record);
  *ImageHandle    = Handle;
  return EFI_SUCCESS;
}

// ---- Lifetime -------------------------------------------------------------------------------

void
ImageInitialize ()
{
  auto Record       = std::make_unique<IMAGE_RECORD> ();
  Record->Name      = "hostfw";
  Record->Subsystem = HOST_IMAGE_SUBSYSTEM_BOOT_SERVICE_DRIVER;
  Record->Started   = true;   // never started, never unloaded
  EFI_LOADED_IMAGE_PROTOCOL &Info = Record->Info;
  Info.Revision      = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  Info.SystemTable   = SystemTable ();
  Info.ImageCodeType = EfiBootServicesCode;
  Info.ImageDataType = EfiBootServicesData;
  FirmwareImageRange (*Record);
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = CoreInstallProtocolInterface (&Handle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE, &Info);
  if (EFI_ERROR (Status) || Handle == nullptr) {
    DebugLog ("no handle for the firmware image: 0x%llx", (unsigned long long)Status);
    return;
  }
  Record->Handle = Handle;
  mFirmwareImage = Handle;
  if (Info.ImageSize != 0) {
    mByAddress[(uintptr_t)Info.ImageBase] = Record.get ();
  }
  mImages[Handle] = std::move (Record);
}

void
ImageTeardown ()
{
  // The handle database goes next: only the code and the memory-map ranges need undoing.
  for (auto &Entry : mImages) {
    RangesRemove (*Entry.second);
    LibraryClose (*Entry.second);
  }
  mImages.clear ();
  mByAddress.clear ();
  mOrphans.clear ();
  mUnloaded.clear ();
  mHooks.clear ();
  mStartFrames.clear ();
  mCallStack.clear ();
  mFirmwareImage = nullptr;
}

// ---- Running image --------------------------------------------------------------------------

EFI_HANDLE
CurrentImage ()
{
  return mCallStack.empty () ? mFirmwareImage : mCallStack.back ();
}

EFI_HANDLE
FirmwareImage ()
{
  return mFirmwareImage;
}

void
ImageHooksAdd (const IMAGE_HOOKS &Hooks)
{
  mHooks.push_back (Hooks);
}

const std::vector<IMAGE_HOOKS> &
ImageHooks ()
{
  return mHooks;
}

std::string
ImageName (EFI_HANDLE Image)
{
  IMAGE_RECORD *Record = ImageRecord (Image);
  return Record != nullptr ? Record->Name : std::string ();
}

EFI_HANDLE
ImageFromAddress (const void *Address)
{
  IMAGE_RECORD *Record = RecordOfAddress ((uintptr_t)Address);
  return Record != nullptr ? Record->Handle : nullptr;
}

const char *
ImageNameOfCode (uintptr_t Pc, bool *Unloaded)
{
  *Unloaded = false;
  IMAGE_RECORD *Record = RecordOfAddress (Pc);
  if (Record != nullptr) {
    return Record->Name.c_str ();
  }
  for (const UNLOADED_RANGE &Range : mUnloaded) {
    if (Pc - Range.Base < Range.Size) {
      *Unloaded = true;
      return Range.Name.c_str ();
    }
  }
  return nullptr;
}

const char *
ImageNameOf (EFI_HANDLE Image)
{
  IMAGE_RECORD *Record = ImageRecord (Image);
  return Record != nullptr ? Record->Name.c_str () : nullptr;
}

ImageCallScope::ImageCallScope (const void *Code) : Depth (mCallStack.size ())
{
  EFI_HANDLE Image = ImageFromAddress (Code);
  mCallStack.push_back (Image != nullptr ? Image : mFirmwareImage);
}

ImageCallScope::~ImageCallScope ()
{
  // An Exit may already have unwound past this scope's entry.
  if (mCallStack.size () > Depth) {
    mCallStack.resize (Depth);
  }
}

// ---- StartImage, Exit, UnloadImage ----------------------------------------------------------

EFI_STATUS EFIAPI
CoreStartImage (EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData)
{
  ImageCheckTpl ("StartImage");
  IMAGE_RECORD *Record = ImageRecord (ImageHandle);
  if (Record == nullptr || Record->Started || Record->Entry == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Record->Started = true;

  START_FRAME Frame  = {};
  Frame.Image        = Record;
  Frame.CallDepth    = mCallStack.size ();
  size_t FrameDepth  = mStartFrames.size ();
  mStartFrames.push_back (&Frame);
  mCallStack.push_back (ImageHandle);
  // Back from the entry, from an Exit at any depth, or unwinding (a fatal report that throws in
  // unit tests): forget everything above this frame.
  struct FRAME_POP {
    size_t Frames, Calls;
    ~FRAME_POP ()
    {
      mStartFrames.resize (std::min (Frames, mStartFrames.size ()));
      mCallStack.resize (std::min (Calls, mCallStack.size ()));
    }
  };
  EFI_STATUS Status;
  {
    FRAME_POP Pop = { FrameDepth, Frame.CallDepth };
    Status        = RunEntry (&Frame, ImageHandle);
  }

  UINTN   DataSize = 0;
  CHAR16 *Data     = nullptr;
  if (Frame.ExitData != nullptr && Frame.ExitDataSize != 0) {
    // The exit data becomes the caller's pool: the exiting image may be unloaded just below.
    VOID *Copy = nullptr;
    if (ExitData != nullptr && ExitDataSize != nullptr &&
        !EFI_ERROR (CoreAllocatePool (EfiBootServicesData, Frame.ExitDataSize, &Copy))) {
      memcpy (Copy, Frame.ExitData, Frame.ExitDataSize);
      DataSize = Frame.ExitDataSize;
      Data     = (CHAR16 *)Copy;
    }
    CoreFreePool (Frame.ExitData);
  }
  if (ExitDataSize != nullptr) {
    *ExitDataSize = DataSize;
  }
  if (ExitData != nullptr) {
    *ExitData = Data;
  }

  // An application ends with its entry; a driver stays unless it failed.
  if (Record->Subsystem == HOST_IMAGE_SUBSYSTEM_APPLICATION || EFI_ERROR (Status)) {
    ImageUnloadAndClose (ImageHandle);
  }
  return Status;
}

EFI_STATUS EFIAPI
CoreExit (EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize, CHAR16 *ExitData)
{
  ImageCheckTpl ("Exit");
  IMAGE_RECORD *Record = ImageRecord (ImageHandle);
  if (Record == nullptr || ImageHandle == mFirmwareImage) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Record->Started) {
    // Loaded, never started: Exit unloads it.
    ImageUnloadAndClose (ImageHandle);
    return EFI_SUCCESS;
  }
  if (mStartFrames.empty () || mStartFrames.back ()->Image != Record) {
    return EFI_INVALID_PARAMETER;
  }
  START_FRAME *Frame = mStartFrames.back ();
  if (mCallStack.size () != Frame->CallDepth + 1) {
    // A callback of the core is running above the image's own code: jumping out of it would
    // leave the core's state behind.
    Misuse ("Exit called from a callback");
    return EFI_INVALID_PARAMETER;
  }
  if (ExitDataSize != 0 && (ExitData == nullptr || !ExitDataValid (ExitDataSize, ExitData))) {
    Misuse ("Exit data at %p (%llu bytes) is not pool memory", (void *)ExitData, (unsigned long long)ExitDataSize);
    ExitDataSize = 0;
    ExitData     = nullptr;
  }
  Frame->ExitStatus   = ExitStatus;
  Frame->ExitDataSize = ExitData != nullptr ? ExitDataSize : 0;
  Frame->ExitData     = ExitDataSize != 0 ? ExitData : nullptr;
  longjmp (Frame->Jump, 1);
}

EFI_STATUS EFIAPI
CoreUnloadImage (EFI_HANDLE ImageHandle)
{
  ImageCheckTpl ("UnloadImage");
  IMAGE_RECORD *Record = ImageRecord (ImageHandle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (ImageHandle == mFirmwareImage) {
    return EFI_UNSUPPORTED;
  }
  if (OnCallStack (ImageHandle)) {
    // Its code is running below us: unmapping it would pull the floor from under the caller.
    DebugLog ("UnloadImage of %s while it runs", Record->Name.c_str ());
    return EFI_ACCESS_DENIED;
  }
  if (Record->Started) {
    if (Record->Info.Unload == nullptr) {
      return EFI_UNSUPPORTED;
    }
    EFI_IMAGE_UNLOAD Unload = Record->Info.Unload;
    EFI_STATUS       Status;
    {
      ImageCallScope Scope ((const void *)Unload);
      Status = Unload (ImageHandle);
    }
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  ImageUnloadAndClose (ImageHandle);
  return EFI_SUCCESS;
}

}  // namespace hostfw
