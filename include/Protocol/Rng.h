// Random number generator protocol (UEFI specification 37.5): random bytes from the platform's
// generator, by algorithm (NULL: the platform's default).
#pragma once

#include <Uefi/UefiSpec.h>

inline EFI_GUID gEfiRngProtocolGuid = { 0x3152BCA5, 0xEADE, 0x433D, { 0x86, 0x2E, 0xC0, 0x1C, 0xDC, 0x29, 0x1F, 0x44 } };

typedef EFI_GUID EFI_RNG_ALGORITHM;

struct EFI_RNG_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_RNG_GET_INFO) (EFI_RNG_PROTOCOL *This, UINTN *RNGAlgorithmListSize,
                                               EFI_RNG_ALGORITHM *RNGAlgorithmList);
typedef EFI_STATUS (EFIAPI *EFI_RNG_GET_RNG) (EFI_RNG_PROTOCOL *This, EFI_RNG_ALGORITHM *RNGAlgorithm,
                                              UINTN RNGValueLength, UINT8 *RNGValue);

struct EFI_RNG_PROTOCOL {
  EFI_RNG_GET_INFO  GetInfo;
  EFI_RNG_GET_RNG   GetRNG;
};
