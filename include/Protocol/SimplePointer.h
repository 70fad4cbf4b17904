// Simple pointer protocol (UEFI specification 12.5).
#pragma once

#include <Uefi/UefiBaseType.h>

inline EFI_GUID gEfiSimplePointerProtocolGuid = { 0x31878C87, 0x0B75, 0x11D5, { 0x9A, 0x4F, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } };

// Movement since the last GetState, in counts; Resolution counts make one millimetre.
typedef struct {
  INT32   RelativeMovementX;
  INT32   RelativeMovementY;
  INT32   RelativeMovementZ;
  BOOLEAN LeftButton;
  BOOLEAN RightButton;
} EFI_SIMPLE_POINTER_STATE;

static_assert (sizeof (EFI_SIMPLE_POINTER_STATE) == 16 && offsetof (EFI_SIMPLE_POINTER_STATE, LeftButton) == 12);

// A resolution of 0: the device has no such axis.
typedef struct {
  UINT64  ResolutionX;
  UINT64  ResolutionY;
  UINT64  ResolutionZ;
  BOOLEAN LeftButton;
  BOOLEAN RightButton;
} EFI_SIMPLE_POINTER_MODE;

static_assert (sizeof (EFI_SIMPLE_POINTER_MODE) == 32 && offsetof (EFI_SIMPLE_POINTER_MODE, LeftButton) == 24);

struct EFI_SIMPLE_POINTER_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_POINTER_RESET) (EFI_SIMPLE_POINTER_PROTOCOL *This, BOOLEAN ExtendedVerification);
// EFI_NOT_READY when nothing changed since the last call.
typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_POINTER_GET_STATE) (EFI_SIMPLE_POINTER_PROTOCOL *This,
                                                           EFI_SIMPLE_POINTER_STATE *State);

struct EFI_SIMPLE_POINTER_PROTOCOL {
  EFI_SIMPLE_POINTER_RESET     Reset;
  EFI_SIMPLE_POINTER_GET_STATE GetState;
  EFI_EVENT                    WaitForInput;
  EFI_SIMPLE_POINTER_MODE     *Mode;
};
