// Device path from text protocol (UEFI specification 10.6.3): text back to nodes and paths.
#pragma once

#include <Protocol/DevicePath.h>

inline EFI_GUID gEfiDevicePathFromTextProtocolGuid = { 0x05C99A21, 0xC70F, 0x4AD2, { 0x8A, 0x5F, 0x35, 0xDF, 0x33, 0x43, 0xF5, 0x1E } };

// Both return new pool memory that the caller frees, or NULL (NULL or empty text, a node that
// cannot be built, or no memory).
typedef EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *EFI_DEVICE_PATH_FROM_TEXT_NODE) (const CHAR16 *TextDeviceNode);
typedef EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *EFI_DEVICE_PATH_FROM_TEXT_PATH) (const CHAR16 *TextDevicePath);

struct EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL {
  EFI_DEVICE_PATH_FROM_TEXT_NODE  ConvertTextToDeviceNode;
  EFI_DEVICE_PATH_FROM_TEXT_PATH  ConvertTextToDevicePath;
};

static_assert (sizeof (EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL) == 2 * sizeof (VOID *));
