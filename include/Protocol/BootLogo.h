// Boot logo protocol: the firmware is told where a logo is drawn, or (NULL) that none is.
#pragma once

#include <Protocol/GraphicsOutput.h>

inline EFI_GUID gEfiBootLogoProtocolGuid = { 0xCDEA2BD3, 0xFC25, 0x4C1C, { 0xB9, 0x7C, 0xB3, 0x11, 0x86, 0x06, 0x49, 0x90 } };

struct EFI_BOOT_LOGO_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_SET_BOOT_LOGO) (EFI_BOOT_LOGO_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                                                UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height);

struct EFI_BOOT_LOGO_PROTOCOL {
  EFI_SET_BOOT_LOGO  SetBootLogo;
};
