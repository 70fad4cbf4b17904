// hostfw's HII services: the HII database, string, configuration-routing, font and image
// protocols on one handle (HiiInstall ()), and the HII package list protocol of a loaded image
// whose host image carries a package list.
//
// Components:
//   HiiPackages.cpp       bounded checks of package lists and of every package kind
//   HiiDatabase.cpp       package lists, notifications, export, the database protocol
//   HiiKeyboard.cpp       keyboard layouts of the keyboard packages
//   HiiStringBlocks.cpp   string blocks read and rewritten; HiiString.cpp the string protocol
//   HiiConfigString.cpp   configuration strings: headers, block names, BlockToConfig, ConfigToBlock,
//                         GetAltConfig; HiiConfigRouting.cpp routing to configuration access
//   HiiFont.cpp, HiiImage.cpp   the font and image protocols
//   HiiImagePackageList.cpp     the package list of a host image
#pragma once

#include "devices/Devices.h"

#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiConfigKeyword.h>
#include <Protocol/HiiConfigRouting.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiFont.h>
#include <Protocol/HiiImage.h>
#include <Protocol/HiiPackageList.h>
#include <Protocol/HiiString.h>

#include <cstddef>

namespace hostfw {

// The instances HiiInstall () puts on its handle (tests call them directly).
EFI_HII_DATABASE_PROTOCOL       *HiiDatabaseProtocol ();
EFI_HII_STRING_PROTOCOL         *HiiStringProtocol ();
EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRoutingProtocol ();
EFI_HII_FONT_PROTOCOL           *HiiFontProtocol ();
EFI_HII_IMAGE_PROTOCOL          *HiiImageProtocol ();
EFI_CONFIG_KEYWORD_HANDLER_PROTOCOL *HiiConfigKeywordProtocol ();

// Starts an empty database and installs the five protocols on a new handle, managed by
// gHiiDriver; from then on loaded images get their package lists (below).
void HiiInstall ();
extern const PLATFORM_DRIVER gHiiDriver;
// The handle HiiInstall () created, or NULL before.
EFI_HANDLE HiiHandle ();

// ---- The package list of a loaded image ------------------------------------------------------
//
// A host image carries its package list (header, packages, end package, as NewPackageList takes
// it) in an ELF section named HII_IMAGE_SECTION_NAME. The image loader, holding the image file's
// bytes, calls the image hooks HiiInstall added: HiiImageLoaded finds the section with
// HiiFindImagePackageList and installs the protocol with HiiInstallImagePackageList on the new
// image handle; at unload HiiUninstallImagePackageList takes it away. Installing does not register the list: the image (or whoever
// opens the protocol) passes it to NewPackageList as it chooses.

constexpr const char HII_IMAGE_SECTION_NAME[] = ".hostfw.hii";

// Finds the section in a 64-bit little-endian ELF file. On success *List and *Size describe the
// section's bytes inside File. FALSE for a file that is not such an ELF file, a damaged section
// table, or no such section; never reads outside [File, File + FileSize).
bool HiiFindImagePackageList (const void *File, size_t FileSize, const UINT8 **List, size_t *Size);

// Installs EFI_HII_PACKAGE_LIST_PROTOCOL on ImageHandle; the interface is hostfw's own copy of
// the list, which lives until HiiUninstallImagePackageList. EFI_INVALID_PARAMETER for a list that
// NewPackageList would refuse or whose PackageLength exceeds Size; the installation's status
// otherwise (EFI_INVALID_PARAMETER when the handle has the protocol already).
EFI_STATUS HiiInstallImagePackageList (EFI_HANDLE ImageHandle, const void *List, size_t Size);

// Removes the protocol that HiiInstallImagePackageList put on ImageHandle and frees the copy;
// nothing for a handle without one.
void HiiUninstallImagePackageList (EFI_HANDLE ImageHandle);

// The load hook: installs the package list File carries, if any; an error for a list that is
// not valid (the image does not load).
EFI_STATUS HiiImageLoaded (EFI_HANDLE ImageHandle, const void *File, size_t FileSize);

}  // namespace hostfw
