// The PCD information protocols: a token's type, size and name, and the current SKU.
// GET_PCD_INFO_PROTOCOL addresses a token by number or by token space; EFI_GET_PCD_INFO_PROTOCOL
// (PI specification volume 3) only by token space.
#pragma once

#include <Uefi/UefiBaseType.h>

inline EFI_GUID gGetPcdInfoProtocolGuid    = { 0x5BE40F57, 0xFA68, 0x4610, { 0xBB, 0xBF, 0xE9, 0xC5, 0xFC, 0xDA, 0xD3, 0x65 } };
inline EFI_GUID gEfiGetPcdInfoProtocolGuid = { 0xFD0F4478, 0x0EFD, 0x461D, { 0xBA, 0x2D, 0xE5, 0x8C, 0x45, 0xFD, 0x5F, 0x5E } };

typedef enum {
  EFI_PCD_TYPE_8,
  EFI_PCD_TYPE_16,
  EFI_PCD_TYPE_32,
  EFI_PCD_TYPE_64,
  EFI_PCD_TYPE_BOOL,
  EFI_PCD_TYPE_PTR,
} EFI_PCD_TYPE;

typedef struct {
  EFI_PCD_TYPE  PcdType;
  UINTN         PcdSize;
  CHAR8        *PcdName;   // new pool for the caller, or NULL
} EFI_PCD_INFO;

typedef EFI_STATUS (EFIAPI *GET_PCD_INFO_PROTOCOL_GET_INFO) (UINTN TokenNumber, EFI_PCD_INFO *PcdInfo);
typedef EFI_STATUS (EFIAPI *GET_PCD_INFO_PROTOCOL_GET_INFO_EX) (const EFI_GUID *Guid, UINTN TokenNumber,
                                                              EFI_PCD_INFO *PcdInfo);
typedef UINTN (EFIAPI *GET_PCD_INFO_PROTOCOL_GET_SKU) ();

typedef struct {
  GET_PCD_INFO_PROTOCOL_GET_INFO     TokenGetInfo;
  GET_PCD_INFO_PROTOCOL_GET_INFO_EX  GetInfo;
  GET_PCD_INFO_PROTOCOL_GET_SKU      GetSku;
} GET_PCD_INFO_PROTOCOL;

typedef struct {
  GET_PCD_INFO_PROTOCOL_GET_INFO_EX  GetInfo;
  GET_PCD_INFO_PROTOCOL_GET_SKU      GetSku;
} EFI_GET_PCD_INFO_PROTOCOL;

static_assert (sizeof (GET_PCD_INFO_PROTOCOL) == 3 * sizeof (VOID *) &&
               sizeof (EFI_GET_PCD_INFO_PROTOCOL) == 2 * sizeof (VOID *));
static_assert (sizeof (EFI_PCD_TYPE) == 4);
