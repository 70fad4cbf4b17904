// The image records shared by Image.cpp (start, exit, unload, current image) and ImageLoad.cpp
// (reading, checking and mapping host images).
#pragma once

#include "MachineInternal.h"

#include <Protocol/LoadedImage.h>

#include <csetjmp>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace hostfw {

struct IMAGE_RANGE {
  UINT64           Base;
  UINT64           Size;
  EFI_MEMORY_TYPE  Type;
};

struct IMAGE_RECORD {
  EFI_HANDLE                 Handle = nullptr;
  std::string                Name;
  UINT32                     Subsystem = 0;      // HOST_IMAGE_SUBSYSTEM_*
  EFI_LOADED_IMAGE_PROTOCOL  Info = {};          // the installed interface
  std::vector<UINT8>         FilePath;           // Info.FilePath points here (may be empty)
  std::vector<UINT8>         DevicePath;         // the loaded-image device path (may be empty)
  void                      *Library = nullptr;  // dlopen handle; nullptr for hostfw itself
  int                        File    = -1;       // the memfd copy, open while loaded
  EFI_IMAGE_ENTRY_POINT      Entry   = nullptr;
  bool                       Started = false;
  std::vector<IMAGE_RANGE>   Ranges;             // added to the memory map
};

// A host image read, checked and mapped, not yet installed on a handle.
struct MAPPED_IMAGE {
  std::string               Name;       // from the image's note, else empty
  UINT32                    Subsystem = 0;
  void                     *Library   = nullptr;
  int                       File      = -1;
  EFI_IMAGE_ENTRY_POINT     Entry     = nullptr;
  UINT64                    Base      = 0;
  UINT64                    Size      = 0;
  std::vector<IMAGE_RANGE>  Segments;   // page ranges, code and data, not yet typed by kind
};

// ---- ImageCheck.cpp ----
// EFI_SUCCESS when Bytes are a host image hostfw can map (fills Mapped's kind and name from the
// image's note); EFI_UNSUPPORTED for a PE/COFF image, EFI_LOAD_ERROR for anything else.
EFI_STATUS HostImageCheck (std::span<const UINT8> Bytes, MAPPED_IMAGE *Mapped);
// Mapped's segment ranges and span, for an image checked above and mapped at Bias.
void SegmentRanges (std::span<const UINT8> Bytes, UINT64 Bias, MAPPED_IMAGE *Mapped);

// ---- ImageMap.cpp ----
constexpr size_t kMaxImageSize = 256u << 20;   // an image file, debug information included
// Maps the image file at Path in a child process, finds EfiMain and unmaps it again, within ten
// seconds: why the image cannot be used, or an empty text.
std::string ImageProbeInChild (const std::string &Path);
// Checks Bytes and maps them as a host image. EFI_UNSUPPORTED for a PE/COFF image, EFI_LOAD_ERROR
// for anything that is not a loadable host image.
EFI_STATUS ImageMap (std::span<const UINT8> Bytes, const std::string &FileName, MAPPED_IMAGE *Mapped);
void ImageUnmap (MAPPED_IMAGE &Mapped);

// Installs a mapped image on a new handle (Image.cpp); takes ownership of the mapping.
EFI_STATUS ImageInstall (MAPPED_IMAGE &&Mapped, EFI_HANDLE Parent, EFI_HANDLE Device,
                         const std::vector<UINT8> &FilePath, const std::vector<UINT8> &DevicePath,
                         const std::string &FileName, EFI_HANDLE *ImageHandle);

IMAGE_RECORD *ImageRecord (EFI_HANDLE Handle);

// The image services run at TPL_CALLBACK at most; above it a call is a misuse.
void ImageCheckTpl (const char *Service);

// The hooks devices added (ImageHooksAdd), in the order they were added.
const std::vector<IMAGE_HOOKS> &ImageHooks ();

// Device path helpers over possibly malformed input: 0 when the path is not well formed.
size_t DevicePathSize (const EFI_DEVICE_PATH_PROTOCOL *Path);

}  // namespace hostfw
