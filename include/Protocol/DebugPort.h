// Debug port protocol: its GUID, which also names the debug-port messaging vendor node.
#pragma once

#include <Uefi/UefiBaseType.h>

inline EFI_GUID gEfiDebugPortProtocolGuid = { 0xEBA4E8D2, 0x3858, 0x41EC, { 0xA2, 0x81, 0x26, 0x47, 0xBA, 0x96, 0x60, 0xD0 } };
