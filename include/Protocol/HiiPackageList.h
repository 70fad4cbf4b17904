// HII package list protocol (UEFI specification 7.4, LoadImage): installed on the handle of a
// loaded image whose image carries HII packages; the interface is the package list itself.
#pragma once

#include <Uefi/UefiInternalFormRepresentation.h>

inline EFI_GUID gEfiHiiPackageListProtocolGuid = { 0x6A1EE763, 0xD47A, 0x43B4, { 0xAA, 0xBE, 0xEF, 0x1D, 0xE2, 0xAB, 0x56, 0xFC } };

typedef EFI_HII_PACKAGE_LIST_HEADER *EFI_HII_PACKAGE_LIST_PROTOCOL;
