// hostfw's boot manager path through the load-option variables.
#pragma once

#include "core/Core.h"

namespace hostfw {

// Boots BootNext (deleting it first), else each active option of BootOrder in turn until one
// returns success. False when no option's image could be loaded; *Result is the status of the
// last image started.
bool BootFromOptions (EFI_STATUS *Result);

// BootNext alone (deleted first): true when its image was started.
bool BootNextOption (EFI_STATUS *Result);
// BootOrder's active options in turn until one returns success; true when any was started.
bool BootOrderOptions (EFI_STATUS *Result);

}  // namespace hostfw
