// hostfw booting as a firmware when no IMAGE is named: the shell in the firmware volume as the
// boot option "UEFI Shell", then BootNext, the boot menu application (the front page) and the
// options of BootOrder, round after round.
#pragma once

#include "core/Core.h"

#include <string>

namespace hostfw {

// The file GUIDs of the shell and the front page in hostfw's firmware volume.
extern const EFI_GUID kShellFileGuid;
extern const EFI_GUID kFrontPageFileGuid;

struct FIRMWARE_IMAGES {
  std::string Shell;      // a host image path, or empty
  std::string FrontPage;  // the boot menu application, or empty
};

// Puts the images into the firmware volume and adds the "UEFI Shell" option (active, at the end
// of BootOrder) unless an option already boots the shell's file.
void FirmwareBootPrepare (const FIRMWARE_IMAGES &Images);

// BootNext once (when it returns success, that is the boot); then the front page and BootOrder's
// options in turn, again after an option
// returns, until a round in which no key was read (nothing would change in the next) or no
// option can be loaded. False when nothing at all was started; *Result is the status of the
// last image started.
bool FirmwareBoot (const FIRMWARE_IMAGES &Images, EFI_STATUS *Result);

}  // namespace hostfw
