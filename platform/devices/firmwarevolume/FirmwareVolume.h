// hostfw's firmware volume: files with typed sections behind the firmware volume 2 protocol, on a
// handle with a firmware-volume device path. The suite's drivers are loaded from it (so that a
// driver finds its own file through its loaded image's device handle), and other platform parts
// and tests put files into it before the images that read them load.
#pragma once

#include "core/Core.h"

#include <Protocol/FirmwareVolume2.h>

#include <span>
#include <string>
#include <vector>

namespace hostfw {

struct FvSection {
  EFI_SECTION_TYPE       Type;
  std::vector<UINT8>     Data;     // the section's contents, without its header
  std::span<const UINT8> Shared;   // or bytes held elsewhere for the whole run (Data empty)

  std::span<const UINT8> Bytes () const { return Shared.empty () ? std::span<const UINT8> (Data) : Shared; }
};

// The name of hostfw's volume (its device path node).
extern const EFI_GUID kFirmwareVolumeName;

// A file of the volume of every boot of this process; a file of the same name is replaced.
void FirmwareVolumeAddFile (const EFI_GUID &Name, EFI_FV_FILETYPE Type, std::vector<FvSection> Sections);
// Forgets every file (tests).
void FirmwareVolumeForget ();
// Installs the volume's handle: the firmware volume 2 protocol and the device path Fv(name).
void FirmwareVolumeInstall ();
// The volume's handle on this machine, or NULL before FirmwareVolumeInstall.
EFI_HANDLE FirmwareVolumeHandle ();
// Fv(name)/FvFile(File)/End: the whole device path of a file of the volume.
std::vector<UINT8> FirmwareVolumeFilePath (const EFI_GUID &File);

// Loads the driver host image at Path as a driver file of the volume: the image as its PE32
// section, and the file Path with ".raw" for ".efi" (when there is one) as its raw section. The
// file's name is the driver's known file GUID, else one made from the file's base name. A file
// Path with ".pei" for ".efi" is a PEI PCD database handed over in HOBs, as a PEI phase would.
EFI_STATUS FirmwareVolumeLoadDriver (const std::string &Path, EFI_HANDLE Parent, EFI_HANDLE *ImageHandle);

}  // namespace hostfw
